#include "os/user_windows.h"
// (after windows.h)
#include <sddl.h>

#include <vector>

namespace tolvaren::os {
namespace {

// The user of the process behind `process`, as text.
std::wstring tokenUserSid(HANDLE process) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(process, TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buf(size ? size : 1);
  std::wstring sid;
  if (size && ::GetTokenInformation(token, TokenUser, buf.data(), size, &size)) {
    LPWSTR text = nullptr;
    if (::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid, &text)) {
      sid = text;
      ::LocalFree(text);
    }
  }
  ::CloseHandle(token);
  return sid;
}

}  // namespace

std::wstring currentUserSid() {
  return tokenUserSid(::GetCurrentProcess());
}

std::wstring pipeServerUserSid(HANDLE pipe) {
  ULONG id = 0;
  if (!::GetNamedPipeServerProcessId(pipe, &id) || id == 0) return {};
  // Limited information is all a token query needs. A process this user may not ask (most of
  // another user's) gives no answer, and is not ours either.
  const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
  if (!process) return {};
  std::wstring sid = tokenUserSid(process);
  ::CloseHandle(process);
  return sid;
}

}  // namespace tolvaren::os
