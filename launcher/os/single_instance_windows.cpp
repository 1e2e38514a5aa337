// One launcher per client folder on Windows: a named pipe per user and folder, created as the
// first instance with a descriptor that admits the user alone. A later start connects (giving the
// server no more than its identity), checks that the server runs as the same user, lets the
// first launcher take the foreground, asks for the window and ends.
#include <windows.h>
// (after windows.h)
#include <sddl.h>

#include <string>

#include "base/sha256.h"
#include "os/os.h"
#include "os/single_instance.h"
#include "os/user_windows.h"
#include "os/utf16_windows.h"

namespace tolvaren {
namespace {

constexpr DWORD kAnswerWaitMs = 5000;  // a first launcher busy in its loop still answers by then
constexpr DWORD kRequestWaitMs = 200;  // a later start writes its line as soon as it connects

// The listening end: the pipe, and the overlapped connection it waits for.
struct Listener {
  HANDLE pipe = INVALID_HANDLE_VALUE;
  HANDLE event = nullptr;
  OVERLAPPED overlapped{};
  bool connected = false;

  ~Listener() {
    if (pipe != INVALID_HANDLE_VALUE) {
      CancelIo(pipe);
      CloseHandle(pipe);
    }
    if (event) CloseHandle(event);
  }
  // Waits for the next start, without blocking.
  void listen() {
    ResetEvent(event);
    overlapped = OVERLAPPED{};
    overlapped.hEvent = event;
    connected = false;
    if (ConnectNamedPipe(pipe, &overlapped)) {
      connected = true;
    } else if (GetLastError() == ERROR_PIPE_CONNECTED) {
      connected = true;
    }
  }
  bool waiting() {
    if (connected) return true;
    DWORD ignored = 0;
    connected = GetOverlappedResult(pipe, &overlapped, &ignored, FALSE) != 0;
    return connected;
  }
};

bool transfer(HANDLE pipe, bool write, char* buf, DWORD size, DWORD& done, DWORD ms) {
  OVERLAPPED o{};
  o.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  BOOL ok =
      write ? WriteFile(pipe, buf, size, nullptr, &o) : ReadFile(pipe, buf, size, nullptr, &o);
  if (!ok && GetLastError() == ERROR_IO_PENDING) {
    if (WaitForSingleObject(o.hEvent, ms) != WAIT_OBJECT_0) CancelIo(pipe);
    ok = TRUE;
  }
  ok = ok && GetOverlappedResult(pipe, &o, &done, TRUE);
  CloseHandle(o.hEvent);
  return ok;
}

// A later start: asks the launcher behind the pipe `name` to show its window. The name can be
// made by anyone who knows the user and the folder, so the server may only learn who we are
// (never act as us), and it counts as the first launcher only when it runs as this user (`sid`).
// What went wrong, or empty once the first launcher answered.
std::string askToShow(const std::wstring& name, const std::wstring& sid) {
  WaitNamedPipeW(name.c_str(), kAnswerWaitMs);
  HANDLE pipe =
      CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                  FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
  if (pipe == INVALID_HANDLE_VALUE)
    return "another program holds the launcher's pipe for this folder";
  if (os::pipeServerUserSid(pipe) != sid) {
    CloseHandle(pipe);
    return "a program of another user holds the launcher's pipe for this folder";
  }
  ULONG server = 0;
  if (GetNamedPipeServerProcessId(pipe, &server)) AllowSetForegroundWindow(server);
  char request[] = "show\n";
  char answer[8] = {};
  DWORD done = 0;
  const bool asked = transfer(pipe, true, request, sizeof request - 1, done, kAnswerWaitMs) &&
                     transfer(pipe, false, answer, sizeof answer - 1, done, kAnswerWaitMs) &&
                     std::string(answer, done).rfind("ok", 0) == 0;
  CloseHandle(pipe);
  return asked ? std::string() : "the launcher holding this folder did not answer";
}

}  // namespace

std::string InstanceChannel::socketName(unsigned, const std::string& clientDir) {
  Sha256 digest;
  const std::string key = os::nameKey(clientDir, os::NameCase::Folded);
  digest.update(key.data(), key.size());
  return digest.hex();
}

InstanceChannel InstanceChannel::claim(const std::string& clientDir, const std::string&) {
  InstanceChannel channel;
  const std::wstring sid = os::currentUserSid();
  if (sid.empty()) {
    channel.problem_ = "cannot read the user's identity";
    return channel;
  }
  Result<std::string> real = os::realPath(clientDir);
  const std::wstring name = L"\\\\.\\pipe\\tolvaren-launcher-" + sid + L"-" +
                            os::wide(socketName(0, real.ok() ? *real : clientDir));
  // The user alone, full access; nobody else may connect or create the name.
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const std::wstring sddl = L"D:P(A;;GA;;;" + sid + L")";
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    channel.problem_ = "cannot describe the pipe's access";
    return channel;
  }
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  auto listener = std::make_shared<Listener>();
  listener->pipe = CreateNamedPipeW(
      name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_REJECT_REMOTE_CLIENTS, 1, 512, 512, 0,
      &attributes);
  LocalFree(descriptor);
  if (listener->pipe != INVALID_HANDLE_VALUE) {
    listener->event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    listener->listen();
    channel.pipe_ = listener;
    channel.role_ = Role::First;
    return channel;
  }
  // Taken: ask its owner to show the window.
  channel.problem_ = askToShow(name, sid);
  if (channel.problem_.empty()) channel.role_ = Role::Second;
  return channel;
}

InstanceChannel::Request InstanceChannel::takeRequests() {
  Request request;
  auto* listener = static_cast<Listener*>(pipe_.get());
  if (!listener) return request;
  while (listener->waiting()) {
    char line[64] = {};
    DWORD done = 0;
    if (transfer(listener->pipe, false, line, sizeof line - 1, done, kRequestWaitMs) &&
        std::string(line, done).rfind("show", 0) == 0) {
      request.show = true;
      char ok[] = "ok\n";
      transfer(listener->pipe, true, ok, sizeof ok - 1, done, kRequestWaitMs);
      FlushFileBuffers(listener->pipe);
    }
    DisconnectNamedPipe(listener->pipe);
    listener->listen();
  }
  return request;
}

}  // namespace tolvaren
