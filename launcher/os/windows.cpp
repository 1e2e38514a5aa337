// winsock2.h goes before windows.h, which would otherwise bring the old winsock.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "os.h"
#include "strformat.h"

namespace tolvaren::os {
namespace {

// UTF-8 to UTF-16 in two calls, the first to measure and the second to fill. The explicit length
// keeps a terminator out of the count, and empty text returns early because the API rejects a
// length of zero.
std::wstring wide(const std::string& text) {
  if (text.empty()) return {};
  const int n =
      ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string narrow(const wchar_t* text, size_t size) {
  if (size == 0) return {};
  const int n =
      ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), out.data(), n, nullptr, nullptr);
  return out;
}

// The system's own text for an error code, in UTF-8, without its trailing line break.
std::string reason(DWORD code) {
  wchar_t* text = nullptr;
  // Some system messages hold placeholders such as %1; ignoring inserts keeps the call from
  // looking for arguments that are not passed. The system allocates the text, hence the LocalFree
  // below.
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out = n ? narrow(text, n) : "error " + std::to_string(code);
  if (text) ::LocalFree(text);
  // The full stop goes too, so "Access is denied.\r\n" becomes "Access is denied".
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.'))
    out.pop_back();
  return out;
}

Error failure(const char* op, const std::string& path, DWORD code) {
  return errorf("%s %s: %s", op, path.c_str(), reason(code).c_str());
}

}  // namespace

Result<std::string> executablePath() {
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return failure("GetModuleFileName", "", ::GetLastError());
    // A path that does not fit is cut and n equals the buffer size, so only a smaller n is
    // complete. The buffer grows from 260 to 520 characters and onwards.
    if (n < buf.size()) {
      std::string path = narrow(buf.data(), n);
      for (char& c : path)
        if (c == '\\') c = '/';
      return path;
    }
    buf.resize(buf.size() * 2);
  }
}

Result<std::string> homeFolder() {
  std::vector<wchar_t> buf(32768);
  const DWORD n =
      ::GetEnvironmentVariableW(L"USERPROFILE", buf.data(), static_cast<DWORD>(buf.size()));
  // A value too long for the buffer returns the size it needs, so n at or above the buffer size
  // means nothing usable was read. Zero covers a variable that is unset or empty.
  if (n == 0 || n >= buf.size())
    return Error("cannot tell this user's home folder: USERPROFILE is not set");
  std::string path = narrow(buf.data(), n);
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

Kind kindOf(const std::string& path) {
  // These are the attributes of the name itself, not of a link's target: a dangling link is not
  // Missing here, unlike with stat on POSIX.
  const DWORD attributes = ::GetFileAttributesW(wide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return Kind::Missing;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Kind::Directory;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return Kind::Other;
  return Kind::File;
}

// The mode is ignored; the new folder takes its access rights from its parent. A folder that
// already exists counts as success, so repeated calls are harmless.
Status makeDir(const std::string& dir, unsigned) {
  if (::CreateDirectoryW(wide(dir).c_str(), nullptr)) return {};
  const DWORD code = ::GetLastError();
  if (code == ERROR_ALREADY_EXISTS && kindOf(dir) == Kind::Directory) return {};
  return failure("mkdir", dir, code);
}

Status replace(const std::string& from, const std::string& to) {
  const std::wstring source = wide(from), target = wide(to);
  // Write-through makes the call return only once the move has reached the disk. Copying is not
  // allowed, so a move to another volume fails rather than becoming a copy that could stop
  // halfway.
  constexpr DWORD kFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
  if (::MoveFileExW(source.c_str(), target.c_str(), kFlags)) return {};
  DWORD code = ::GetLastError();
  // A folder at the target shows up as access denied. RemoveDirectoryW takes only an empty one; if
  // it refuses, code still holds the first move's error and that is what gets reported.
  if (code == ERROR_ACCESS_DENIED && kindOf(to) == Kind::Directory &&
      ::RemoveDirectoryW(target.c_str())) {
    if (::MoveFileExW(source.c_str(), target.c_str(), kFlags)) return {};
    code = ::GetLastError();
  }
  return failure("rename", to, code);
}

// Nothing is flushed here; for renames, replace already asks for write-through itself.
void syncDir(const std::string&) {}

Result<int64_t> freeBytes(const std::string& path) {
  ULARGE_INTEGER available{};
  if (!::GetDiskFreeSpaceExW(wide(path).c_str(), &available, nullptr, nullptr))
    return failure("GetDiskFreeSpaceEx", path, ::GetLastError());
  // The first output is what this user may still use, quotas included, which can be less than the
  // volume's free space.
  return static_cast<int64_t>(available.QuadPart);
}

// _wopen: the CRT's descriptors over Windows handles; binary, not inherited. No link is
// followed at a new name (O_EXCL fails on anything there), as on POSIX.
int createFresh(const std::string& path) {
  return ::_wopen(wide(path).c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                  _S_IREAD | _S_IWRITE);
}

int openRead(const std::string& path) {
  // Without _O_BINARY the CRT would turn CRLF into LF and take a Ctrl-Z byte as the end, so byte
  // counts would not match the file.
  return ::_wopen(wide(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

int openAppend(const std::string& path) {
  // Appending moves to the end before each write. The write permission matters only on creation:
  // without it the new file would be marked read-only.
  return ::_wopen(wide(path).c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT,
                  _S_IREAD | _S_IWRITE);
}

int syncFile(int fd) {
  return ::_commit(fd) == 0 ? 0 : errno;
}

void adviseSequential(int) {}

// Like adviseSequential, only a hint on POSIX, so doing nothing loses speed at most; syncFile is
// what makes data durable.
void startWriteback(int, int64_t, int64_t) {}

int parseAddress(const std::string& text, std::array<unsigned char, 16>& bytes) {
  if (::inet_pton(AF_INET, text.c_str(), bytes.data()) == 1) return 4;
  if (::inet_pton(AF_INET6, text.c_str(), bytes.data()) == 1) return 6;
  return 0;
}

bool peerConnected(std::intptr_t socket) {
  sockaddr_storage peer{};
  int len = sizeof peer;
  // Asking for the peer's address fails while a socket is unconnected, so this tells whether a
  // connection was made without sending anything.
  return ::getpeername(static_cast<SOCKET>(socket), reinterpret_cast<sockaddr*>(&peer), &len) == 0;
}

// The CRT's localtime_s takes the result first and the time second, the reverse of localtime_r.
// Both fill the caller's struct, not a shared one.
struct tm localTime(long long unixSeconds) {
  const time_t t = static_cast<time_t>(unixSeconds);
  struct tm local {};
  ::localtime_s(&local, &t);
  return local;
}

}  // namespace tolvaren::os
