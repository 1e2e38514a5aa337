// winsock2.h goes before windows.h, which would otherwise bring the old winsock.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <bcrypt.h>
#include <shellapi.h>
#include <wincrypt.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <vector>

#include "base/command_line_quoting.h"
#include "base/strformat.h"
#include "os/os.h"
#include "os/utf16_windows.h"

namespace tolvaren::os {
namespace {

// A path for the system's calls: '\' between elements, and the extended-length form ("\\?\",
// which also leaves names as they are) for a path too long for the classic limit.
std::wstring widePath(const std::string& path) {
  // Callers use '/' throughout, while the extended form takes '/' as an ordinary character, so the
  // separators are changed before anything else.
  std::wstring out = wide(path);
  std::replace(out.begin(), out.end(), L'/', L'\\');
  // MAX_PATH is 260, so a path of up to 247 UTF-16 units goes out as it is. From 248 on, the
  // classic limit for creating a folder, the extended form is built, unless the path already has
  // it.
  if (out.size() < MAX_PATH - 12 || out.rfind(L"\\\\?\\", 0) == 0) return out;
  // The extended form takes no "." or ".." elements and no relative paths: resolve first.
  const DWORD n = ::GetFullPathNameW(out.c_str(), 0, nullptr, nullptr);
  // A path that cannot be resolved goes on in its ordinary form, so that the call it was meant for
  // reports the error.
  if (n == 0) return out;
  std::wstring full(n, L'\0');
  const DWORD written = ::GetFullPathNameW(out.c_str(), n, full.data(), nullptr);
  // The first call counts the terminator and the second does not, so success means written < n. A
  // larger value means the answer grew in between, for instance after a change of the current
  // folder.
  if (written == 0 || written >= n) return out;
  full.resize(written);
  // A share needs its own prefix in place of the two backslashes: "\\server\share\a" becomes
  // "\\?\UNC\server\share\a", while "C:\a" becomes "\\?\C:\a".
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::string narrow(const wchar_t* text, size_t size) {
  return os::narrow(std::wstring_view(text, size));
}

// The system's own text for an error code, in UTF-8, without its trailing line break.
std::string reason(DWORD code) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address through the cast
  // argument, so it must go back through LocalFree. IGNORE_INSERTS leaves placeholders such as %1
  // alone, since no arguments are passed for them.
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out = n ? narrow(text, n) : "error " + std::to_string(code);
  if (text) ::LocalFree(text);
  // The full stop goes as well, because the text ends up as the tail of a longer message such as
  // "mkdir path: reason".
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.'))
    out.pop_back();
  return out;
}

// The code is a parameter so that callers can save it before a clean-up call, such as FindClose,
// overwrites the thread's last error.
Error failure(const char* op, const std::string& path, DWORD code) {
  return errorf("%s %s: %s", op, path.c_str(), reason(code).c_str());
}

// The errno value closest to a system error, for callers that speak errno.
int errnoFor(DWORD code) {
  // Several system codes share one errno value, so the way back is not exact. A name the system
  // rejects counts as missing, a file locked by another program as access denied, and a code not
  // listed here becomes EIO.
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    default:
      return EIO;
  }
}

// Paths go back to callers with '/'; widePath turns them round again on the way into the system.
std::string slashes(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// Owns one system handle and closes it at the end of the scope. Both null and INVALID_HANDLE_VALUE
// count as empty, because Windows calls differ in which one they return on failure.
struct Handle {
  HANDLE h = INVALID_HANDLE_VALUE;
  explicit Handle(HANDLE handle) : h(handle) {}
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE && h != nullptr) ::CloseHandle(h);
  }
  // A copy would close the same handle twice, and by then its value could belong to another
  // object.
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  explicit operator bool() const { return h != INVALID_HANDLE_VALUE && h != nullptr; }
};

// Opens what a path names, following links, for asking about it only (folders too).
HANDLE openForQuery(const std::string& path) {
  // BACKUP_SEMANTICS is what lets CreateFile open a folder. Asking for attributes only, with full
  // sharing, lets the query work while others have the file open. Without OPEN_REPARSE_POINT the
  // system follows links.
  return ::CreateFileW(widePath(path).c_str(), FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

bool isSeparator(char c) {
  return c == '/' || c == '\\';
}

// Returns how many leading characters form the root, 0 for a relative path. "C:/a" gives 3, but
// "C:" and "C:a" give 0, since without the separator they depend on that drive's current folder.
size_t rootLength(std::string_view path) {
  if (path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
      isSeparator(path[2]))
    return 3;
  // "//server/share/": the server and the share belong to the root.
  if (path.size() >= 3 && isSeparator(path[0]) && isSeparator(path[1]) && !isSeparator(path[2])) {
    // For "//server/share/x", i stops at 8 after the server, steps to 9, stops at 14 after the
    // share and steps to 15, which is the result. A path that ends early, such as "//server", is
    // root in full.
    size_t i = 2, parts = 0;
    while (i < path.size() && parts < 2) {
      while (i < path.size() && !isSeparator(path[i])) ++i;
      ++parts;
      if (i < path.size()) ++i;
    }
    return i;
  }
  // "\x": rooted at the current drive.
  if (!path.empty() && isSeparator(path[0])) return 1;
  return 0;
}

std::string nativePath(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

bool namesIgnoreCase() {
  return true;
}

// Makes a key for comparing names, not a path to show. Lower-casing works on UTF-16 in place and
// unit by unit, so the length stays the same and non-ASCII letters are covered too.
std::string nameKey(const std::string& path, NameCase names) {
  if (names == NameCase::Exact) return path;
  std::wstring text = wide(path);
  ::CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
  return narrow(text.data(), text.size());
}

Result<std::string> currentDir() {
  const DWORD n = ::GetCurrentDirectoryW(0, nullptr);
  std::wstring buf(n, L'\0');
  const DWORD written = ::GetCurrentDirectoryW(n, buf.data());
  // Here too the first count includes the terminator and the second does not, so written >= n
  // means the folder changed to a longer one between the calls.
  if (written == 0 || written >= n) return failure("GetCurrentDirectory", "", ::GetLastError());
  return slashes(narrow(buf.data(), written));
}

std::optional<std::string> environment(const char* name) {
  const std::wstring key = wide(name);
  // 64 units are a first guess. A value of 100 units makes the first call return 101, the buffer
  // grows to 101, and the second call returns 100 and ends the loop.
  std::wstring value(64, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD n =
        ::GetEnvironmentVariableW(key.c_str(), value.data(), static_cast<DWORD>(value.size()));
    // A variable that is set but empty also returns 0. Only the last error tells the two apart,
    // which is why it is cleared before each call; the empty one comes back as an empty string.
    if (n == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    if (n < value.size()) return narrow(std::wstring_view(value.data(), n));
    value.resize(n);  // n counts the terminator when the buffer was too small
  }
}

// GetFullPathName also removes "." and ".." elements; the caller's clean-up leaves such a path
// as it is, and "a/../.." climbs the same way in both.
Result<std::string> absolutePath(const std::string& path) {
  // Such a path comes back untouched, with any ".." still in it. A path like "\x" has a root of
  // length 1 and goes on, because it still lacks its drive.
  if (rootLength(path) > 1) return path;  // a drive's or a share's root
  const std::wstring relative = wide(path);
  const DWORD n = ::GetFullPathNameW(relative.c_str(), 0, nullptr, nullptr);
  if (n == 0) return failure("GetFullPathName", path, ::GetLastError());
  std::wstring full(n, L'\0');
  const DWORD written = ::GetFullPathNameW(relative.c_str(), n, full.data(), nullptr);
  if (written == 0 || written >= n) return failure("GetFullPathName", path, ::GetLastError());
  return slashes(narrow(full.data(), written));
}

Result<std::string> realPath(const std::string& path) {
  // The path must exist, because the answer comes from an open handle: the system follows the
  // links while opening and then names what it reached.
  Handle file(openForQuery(path));
  if (!file) return failure("resolve", path, ::GetLastError());
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetFinalPathNameByHandleW(file.h, buf.data(), static_cast<DWORD>(buf.size()),
                                                FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return failure("resolve", path, ::GetLastError());
    if (n < buf.size()) {
      buf.resize(n);
      break;
    }
    // A result not below the buffer's size is the size needed, so the next round has room unless
    // the name grew meanwhile.
    buf.resize(n + 1);
  }
  // Back from the extended form to the ordinary one where it is only a prefix.
  if (buf.rfind(L"\\\\?\\UNC\\", 0) == 0)
    buf = L"\\\\" + buf.substr(8);
  else if (buf.rfind(L"\\\\?\\", 0) == 0)
    buf = buf.substr(4);
  // The prefixes cut above are 8 and 4 units long: "\\?\UNC\server\share" comes out as
  // "//server/share" and "\\?\C:\a" as "C:/a".
  return slashes(narrow(buf.data(), buf.size()));
}

void borrowParentConsole() {
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  // Output that already leads to a file, a pipe or a console stays where it is; attaching would
  // divert it from where the user sent it.
  if (out && out != INVALID_HANDLE_VALUE && ::GetFileType(out) != FILE_TYPE_UNKNOWN) return;
  // This fails when the parent has no console, as after a start from the desktop; the streams then
  // stay as they were.
  if (!::AttachConsole(ATTACH_PARENT_PROCESS)) return;
  // Reopening gives the stream text mode again, in which the C runtime writes "\r\n" for each
  // "\n", so binary mode is set after it.
  if (std::freopen("CONOUT$", "w", stdout)) ::_setmode(1, _O_BINARY);
  if (std::freopen("CONOUT$", "w", stderr)) ::_setmode(2, _O_BINARY);
}

bool launcherPassesOverUnknownArguments() {
  return true;
}

// The arguments passed in are ignored: the C runtime converts them to the ANSI code page, which
// loses characters. The wide command line is split again and converted to UTF-8.
std::vector<std::string> programArguments(int, char**) {
  // Text mode would change line ends in both directions and take Ctrl-Z in the input as its end.
  for (int fd : {0, 1, 2}) ::_setmode(fd, _O_BINARY);
  DWORD mode = 0;
  const HANDLE console = ::GetStdHandle(STD_ERROR_HANDLE);
  // GetConsoleMode fails when stderr is not a console, so a redirected stream is left alone. The
  // existing mode bits are kept and only escape sequence handling is added.
  if (::GetConsoleMode(console, &mode))
    ::SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  int count = 0;
  wchar_t** words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(narrow(words[i], std::wcslen(words[i])));
  // One block holds both the pointers and the words, so a single call frees it once the words are
  // copied.
  if (words) ::LocalFree(words);
  return out;
}

Result<std::string> executablePath() {
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return failure("GetModuleFileName", "", ::GetLastError());
    // When the buffer is too small this call returns the buffer's size and not the size needed, so
    // the buffer can only be doubled: 260, 520, 1040 and so on.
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
  // An environment value has at most 32767 characters, so this buffer takes any value with its
  // terminator and one call is enough.
  std::vector<wchar_t> buf(32768);
  const DWORD n =
      ::GetEnvironmentVariableW(L"USERPROFILE", buf.data(), static_cast<DWORD>(buf.size()));
  // An empty USERPROFILE also gives n == 0 and is treated as not set.
  if (n == 0 || n >= buf.size())
    return Error("cannot tell this user's home folder: USERPROFILE is not set");
  std::string path = narrow(buf.data(), n);
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

// Reports on the name itself and does not follow links, unlike examine: a link whose target is
// gone is not Missing here. Any failure counts as Missing, including denied access.
Kind kindOf(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(widePath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return Kind::Missing;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Kind::Directory;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return Kind::Other;
  return Kind::File;
}

Entry examine(const std::string& path) {
  Entry entry;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(widePath(path).c_str(), GetFileExInfoStandard, &data)) {
    // On failure only the error is filled in, as an errno value; callers must look at it before
    // they rely on kind or size.
    entry.error = errnoFor(::GetLastError());
    return entry;
  }
  DWORD attributes = data.dwFileAttributes;
  // The size comes in two 32-bit halves: high 1 and low 5 make 4294967301. The high half is
  // widened before the shift, which would otherwise push it out of 32 bits.
  uint64_t size = (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    // A link or a junction: what it leads to counts.
    entry.link = true;
    // The first query described the link, so attributes and size are read again from the target.
    // If that fails, entry.link is already set, and openOwnFileToContinue relies on this to refuse
    // a dangling link.
    Handle target(openForQuery(path));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!target || !::GetFileInformationByHandle(target.h, &info)) {
      entry.error = errnoFor(::GetLastError());
      return entry;
    }
    attributes = info.dwFileAttributes;
    size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  }
  entry.kind = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? Kind::Directory
               : (attributes & FILE_ATTRIBUTE_DEVICE)  ? Kind::Other
                                                       : Kind::File;
  entry.size = static_cast<int64_t>(size);
  return entry;
}

Result<std::vector<std::string>> listDir(const std::string& dir) {
  WIN32_FIND_DATAW found{};
  // FindExInfoBasic leaves out the short 8.3 names, which are not used here, and LARGE_FETCH reads
  // more entries per request.
  HANDLE search = ::FindFirstFileExW(widePath(dir + "/*").c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  std::vector<std::string> names;
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    // The root of an empty drive has no "." or ".." entry, so the search finds nothing although
    // the folder exists. That is an empty list and not an error.
    if (code == ERROR_FILE_NOT_FOUND && kindOf(dir) == Kind::Directory) return names;
    return failure("open folder", dir, code);
  }
  do {
    const std::wstring_view name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(narrow(name.data(), name.size()));
  } while (::FindNextFileW(search, &found));
  // FindNextFile returns false both at the end and on an error, and only the last error tells
  // which. It is read before FindClose can change it; after a real error the partial list is
  // dropped.
  const DWORD code = ::GetLastError();
  ::FindClose(search);
  if (code != ERROR_NO_MORE_FILES) return failure("read folder", dir, code);
  return names;
}

// Returns 0 or an errno value directly; errno itself is not set.
int removeFile(const std::string& path) {
  return ::DeleteFileW(widePath(path).c_str()) ? 0 : errnoFor(::GetLastError());
}

Status makeDir(const std::string& dir, unsigned) {
  if (::CreateDirectoryW(widePath(dir).c_str(), nullptr)) return {};
  const DWORD code = ::GetLastError();
  // A folder that is already there counts as success, so repeated calls do no harm; a file of that
  // name is still an error. The code is saved first because kindOf makes system calls of its own.
  if (code == ERROR_ALREADY_EXISTS && kindOf(dir) == Kind::Directory) return {};
  return failure("mkdir", dir, code);
}

Status replace(const std::string& from, const std::string& to) {
  const std::wstring source = widePath(from), target = widePath(to);
  // WRITE_THROUGH makes the call return only once the move is on disk. Without COPY_ALLOWED a move
  // to another volume fails instead of turning into a copy that could be seen half done.
  constexpr DWORD kFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
  if (::MoveFileExW(source.c_str(), target.c_str(), kFlags)) return {};
  DWORD code = ::GetLastError();
  // MoveFileEx does not replace a folder, while a POSIX rename replaces an empty one.
  // RemoveDirectory removes only an empty folder, so one with contents stays and the first error
  // is reported.
  if (code == ERROR_ACCESS_DENIED && kindOf(to) == Kind::Directory &&
      ::RemoveDirectoryW(target.c_str())) {
    if (::MoveFileExW(source.c_str(), target.c_str(), kFlags)) return {};
    code = ::GetLastError();
  }
  return failure("rename", to, code);
}

// Nothing to do here: replace already asks for its renames to be written through.
void syncDir(const std::string&) {}

Result<int64_t> freeBytes(const std::string& path) {
  ULARGE_INTEGER available{};
  if (!::GetDiskFreeSpaceExW(widePath(path).c_str(), &available, nullptr, nullptr))
    return failure("GetDiskFreeSpaceEx", path, ::GetLastError());
  // This is the space available to the calling user, which a quota can make smaller than the free
  // space of the volume.
  return static_cast<int64_t>(available.QuadPart);
}

// _wopen: the CRT's descriptors over Windows handles; binary, not inherited. No link is
// followed at a new name (O_EXCL fails on anything there), as on POSIX.
int createFresh(const std::string& path) {
  return ::_wopen(widePath(path).c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                  _S_IREAD | _S_IWRITE);
}

int openRead(const std::string& path) {
  return ::_wopen(widePath(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

int openOwnFile(const std::string& path) {
  // Files here carry no owner the launcher could compare, and a link the C runtime opens
  // leads on to its target: what can be checked is that the target is a regular file.
  const int fd = openRead(path);
  // A failed open passes straight through with the errno it set. The check runs on the open
  // descriptor, so it concerns the very file that will be read, whatever happens to the name
  // meanwhile.
  if (fd < 0 || kindOf(fd) == Kind::File) return fd;
  ::_close(fd);
  // Set after the close, which could change errno itself.
  errno = EINVAL;
  return -1;
}

int openOwnFileToContinue(const std::string& path) {
  // The C runtime would write through a link to wherever it leads: a name that is one (any
  // reparse point) is refused before the open.
  if (examine(path).link) {
    errno = ELOOP;
    return -1;
  }
  // Without _O_CREAT the file must exist already, and _O_APPEND moves each write to the end.
  // Reading is allowed too, so the caller can look at what is there.
  const int fd = ::_wopen(widePath(path).c_str(), _O_RDWR | _O_APPEND | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) return fd;
  BY_HANDLE_FILE_INFORMATION info{};
  // This handle still belongs to fd: closing fd closes it, and it must not be closed on its own.
  const HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (kindOf(fd) != Kind::File || !::GetFileInformationByHandle(h, &info)) {
    ::_close(fd);
    errno = EINVAL;
    return -1;
  }
  // A count above 1 means the file has another name as well, through a hard link, and appending
  // here would change the file under that name too.
  if (info.nNumberOfLinks != 1) {
    ::_close(fd);
    errno = EMLINK;
    return -1;
  }
  return fd;
}

int openAppend(const std::string& path) {
  return ::_wopen(widePath(path).c_str(),
                  _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT,
                  _S_IREAD | _S_IWRITE);
}

// Neither creates nor truncates: the file must exist, and bytes that are not overwritten stay.
int openWrite(const std::string& path) {
  return ::_wopen(widePath(path).c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT);
}

// On success prefix holds the full name of the new file, for example "a.3f07bc" for "a"; on
// failure it is unchanged, errno tells why and the result is -1.
int createTemporary(std::string& prefix) {
  static const char kHex[] = "0123456789abcdef";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[6];
    if (!BCRYPT_SUCCESS(
            ::BCryptGenRandom(nullptr, random, sizeof random, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
      errno = EIO;
      return -1;
    }
    std::string name = prefix + ".";
    // Only the low four bits of each byte count, so 0x3a gives 'a'. Six bytes make six digits, or
    // 16777216 possible names.
    for (unsigned char byte : random) name += kHex[byte & 15];
    const int fd = createFresh(name);
    if (fd >= 0) {
      prefix = std::move(name);
      return fd;
    }
    // Only a name already taken is worth another try; other errors, such as a missing folder,
    // would come back each time. After 100 taken names errno is still EEXIST.
    if (errno != EEXIST) return -1;
  }
  return -1;
}

int64_t fileSize(int fd) {
  return ::_filelengthi64(fd);
}

Kind kindOf(int fd) {
  const HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE) return Kind::Missing;
  // Pipes, consoles and the null device end here, before the file query, which is meant for files
  // on disk.
  if (::GetFileType(h) != FILE_TYPE_DISK) return Kind::Other;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h, &info)) return Kind::Missing;
  return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? Kind::Directory : Kind::File;
}

namespace {

// A file index is unique only within its volume, so the volume's serial number is part of the
// identity. A handle that is invalid or cannot be queried gives a default FileId.
FileId fileIdOfHandle(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (h == INVALID_HANDLE_VALUE || !::GetFileInformationByHandle(h, &info)) return {};
  return {info.dwVolumeSerialNumber,
          (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

}  // namespace

FileId fileIdOf(int fd) {
  return fileIdOfHandle(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)));
}

// Identifies the entry at the path itself: OPEN_REPARSE_POINT stops at a link, so a link and its
// target give different ids.
FileId fileIdAt(const std::string& path) {
  // No access asked, every sharing allowed: a look that disturbs no one who has the file open.
  Handle file(::CreateFileW(
      widePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return fileIdOfHandle(file.h);
}

// ReadFile at an offset (it moves the handle's position as well; no caller relies on it).
int64_t readAt(int fd, void* buf, size_t size, int64_t offset) {
  const HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  // On a handle opened for synchronous use this structure only carries the offset; ReadFile still
  // waits for the data.
  OVERLAPPED at{};
  // The offset is split into 32-bit halves: 5368709120 (5 GiB) gives OffsetHigh 1 and Offset
  // 1073741824.
  at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset));
  at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
  DWORD n = 0;
  // ReadFile takes a 32-bit count, so one call asks for at most 1 GiB. Callers must allow for
  // fewer bytes than they asked for and go on from there.
  const DWORD want = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
  if (!::ReadFile(h, buf, want, &n, &at)) {
    const DWORD code = ::GetLastError();
    // With an offset given, a read at or past the end is reported as an error; it becomes 0 here,
    // as pread does it.
    if (code == ERROR_HANDLE_EOF) return 0;
    errno = errnoFor(code);
    return -1;
  }
  return n;
}

uint64_t fileSystemOf(int fd) {
  const HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  BY_HANDLE_FILE_INFORMATION info{};
  // 0 stands for "could not tell", so two results of 0 do not show that two files share a volume.
  if (h == INVALID_HANDLE_VALUE || !::GetFileInformationByHandle(h, &info)) return 0;
  return info.dwVolumeSerialNumber;
}

uint64_t fileSystemOf(const std::string& path) {
  // An empty path means the current folder. Links are followed, so the answer is the volume of the
  // target.
  Handle file(openForQuery(path.empty() ? "." : path));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!file || !::GetFileInformationByHandle(file.h, &info)) return 0;
  return info.dwVolumeSerialNumber;
}

// Windows has no sync of a whole volume for an unprivileged program: each file is flushed on
// its own (the renames after it are written through).
int syncFileSystemOf(int fd, bool& wholeFileSystem) {
  // Tells the caller that only this file was flushed, so the other files it wrote need a call of
  // their own.
  wholeFileSystem = false;
  return syncFile(fd);
}

// Returns 0 or the errno value itself, not -1.
int syncFile(int fd) {
  return ::_commit(fd) == 0 ? 0 : errno;
}

void adviseSequential(int) {}

// Writing is not started early here; the data is flushed when syncFile is called.
void startWriteback(int, int64_t, int64_t) {}

// Returns the address family as 4 or 6, or 0 for text that is neither, such as a host name. An
// IPv4 address fills only the first 4 of the 16 bytes.
int parseAddress(const std::string& text, std::array<unsigned char, 16>& bytes) {
  if (::inet_pton(AF_INET, text.c_str(), bytes.data()) == 1) return 4;
  if (::inet_pton(AF_INET6, text.c_str(), bytes.data()) == 1) return 6;
  return 0;
}

bool peerConnected(std::intptr_t socket) {
  sockaddr_storage peer{};
  int len = sizeof peer;
  // getpeername fails on a socket without a peer, so its success is the answer and the address is
  // dropped.
  return ::getpeername(static_cast<SOCKET>(socket), reinterpret_cast<sockaddr*>(&peer), &len) == 0;
}

namespace {

// Whether a root may vouch for servers: the store may restrict a root to other uses (code
// signing, mail) through its properties, which Schannel's own check honours.
bool trustedForServers(const CERT_CONTEXT* root) {
  DWORD size = 0;
  if (!::CertGetEnhancedKeyUsage(root, CERT_FIND_PROP_ONLY_ENHKEY_USAGE_FLAG, nullptr, &size))
    return ::GetLastError() == static_cast<DWORD>(CRYPT_E_NOT_FOUND);  // no restriction
  std::vector<BYTE> buf(size);
  // The structure's pointers lead to strings stored in the same buffer, so usage is valid only as
  // long as buf is.
  auto* usage = reinterpret_cast<CERT_ENHKEY_USAGE*>(buf.data());
  if (!::CertGetEnhancedKeyUsage(root, CERT_FIND_PROP_ONLY_ENHKEY_USAGE_FLAG, usage, &size))
    return false;
  // None listed: valid for every use when no property is set, else for none.
  if (usage->cUsageIdentifier == 0)
    return ::GetLastError() == static_cast<DWORD>(CRYPT_E_NOT_FOUND);
  // With a list of uses set, the root counts only if server authentication is among them.
  return std::any_of(
      usage->rgpszUsageIdentifier, usage->rgpszUsageIdentifier + usage->cUsageIdentifier,
      [](const char* oid) { return std::strcmp(oid, szOID_PKIX_KP_SERVER_AUTH) == 0; });
}

// Converts one certificate to PEM text. A failure gives an empty string, which adds nothing when
// readServerRoots joins the results.
std::string pem(const CERT_CONTEXT* cert) {
  DWORD size = 0;
  if (!::CryptBinaryToStringA(cert->pbCertEncoded, cert->cbCertEncoded, CRYPT_STRING_BASE64HEADER,
                              nullptr, &size))
    return {};
  std::string out(size, '\0');
  if (!::CryptBinaryToStringA(cert->pbCertEncoded, cert->cbCertEncoded, CRYPT_STRING_BASE64HEADER,
                              out.data(), &size))
    return {};
  // The first call's size includes the terminator and the second's does not; without this cut a
  // zero byte would stand between the joined certificates.
  out.resize(size);
  return out;
}

std::string readServerRoots() {
  HCERTSTORE store = ::CertOpenSystemStoreW(0, L"ROOT");
  if (!store) return {};
  std::string out;
  const CERT_CONTEXT* root = nullptr;
  // Each call frees the context passed to it and returns the next, so nothing is left to free when
  // the loop runs out. Leaving the loop early would require freeing root by hand.
  while ((root = ::CertEnumCertificatesInStore(store, root)) != nullptr) {
    if (trustedForServers(root)) out += pem(root);
  }
  ::CertCloseStore(store, 0);
  return out;
}

}  // namespace

const std::optional<std::string>& serverRootsPEM() {
  // The store is read once, on the first call, and initialization of a local static is
  // thread-safe. Roots added later are seen only after a restart. The optional holds a value even
  // if the store could not be opened: an empty string.
  static const std::optional<std::string> roots = readServerRoots();
  return roots;
}

bool runsWindowsPrograms() {
  return true;
}

// Windows has no execute bit to set on a file.
void makeExecutable(const std::string&) {}

std::string findOnPath(const std::string& name) {
  const std::wstring file = wide(name);
  // ".exe" is added only to a name without an extension. The null path selects the system's own
  // search order, which takes in more folders than PATH lists.
  const DWORD n = ::SearchPathW(nullptr, file.c_str(), L".exe", 0, nullptr, nullptr);
  if (n == 0) return {};
  std::wstring buf(n, L'\0');
  const DWORD written = ::SearchPathW(nullptr, file.c_str(), L".exe", n, buf.data(), nullptr);
  if (written == 0 || written >= n) return {};
  return slashes(narrow(buf.data(), written));
}

// Starts the program and does not wait for it; success means only that the process was created.
// The command must have at least one element, the program, which is used as a path and not
// searched for on PATH.
Status startDetached(const std::vector<std::string>& command) {
  const std::string program = nativePath(command.front());
  std::vector<std::string> args = command;
  args.front() = program;
  // Kept in a variable because CreateProcessW may write into the command line it is given.
  std::wstring line = wide(quoteCommandLine(args));

  // The standard streams on the null device: the only handle the child inherits.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle null(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0,
                            nullptr));
  if (!null) return failure("open", "NUL", ::GetLastError());
  // The sizing call is expected to fail; it only stores the number of bytes that a list with one
  // attribute needs.
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> storage(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &size))
    return failure("start", program, ::GetLastError());
  // The attribute list keeps a pointer to this array and not a copy, so the array must live until
  // the process has been created.
  HANDLE inherited[] = {null.h};
  const bool listed = ::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                                  inherited, sizeof inherited, nullptr, nullptr);
  // Saved at once, since deleting the list may change the last error.
  const DWORD listError = ::GetLastError();
  if (!listed) {
    ::DeleteProcThreadAttributeList(attributes);
    return failure("start", program, listError);
  }
  STARTUPINFOEXW startup{};
  // The size of the extended structure, which tells the system, along with
  // EXTENDED_STARTUPINFO_PRESENT, that an attribute list follows the ordinary fields.
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = null.h;
  startup.StartupInfo.hStdOutput = null.h;
  startup.StartupInfo.hStdError = null.h;
  startup.lpAttributeList = attributes;
  PROCESS_INFORMATION child{};
  // No working directory and no environment of its own: the launcher's are inherited.
  const BOOL started = ::CreateProcessW(wide(program).c_str(), line.data(), nullptr, nullptr, TRUE,
                                        EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                                        &startup.StartupInfo, &child);
  const DWORD code = ::GetLastError();
  ::DeleteProcThreadAttributeList(attributes);
  if (!started) return failure("start", program, code);
  ::CloseHandle(child.hThread);
  ::CloseHandle(child.hProcess);
  // Closing the two handles does not end the child; it only gives up this process's hold on it.
  return {};
}

bool openInBrowser(const std::string& address) {
  const std::wstring target = wide(address);
  const auto opened = reinterpret_cast<INT_PTR>(
      ::ShellExecuteW(nullptr, nullptr, target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecute returns a number dressed up as a handle: values above 32 mean success, lower ones
  // are error codes.
  if (opened > 32) return true;
  // Rooted paths: on the current drive.
  static const char* const kBrowsers[] = {
      "\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe",
      "\\Program Files\\Google\\Chrome\\Application\\chrome.exe",
      "\\Program Files (x86)\\Google\\Chrome\\Application\\chrome.exe",
      "\\Program Files\\Mozilla Firefox\\firefox.exe",
  };
  // The browsers are tried in the order listed, and the first that starts ends the search; one
  // that is not installed just fails to start.
  for (const char* browser : kBrowsers)
    if (startDetached({browser, address})) return true;
  std::fputs("Unable to open default system browser\n", stderr);
  return false;
}

struct tm localTime(long long unixSeconds) {
  const time_t t = static_cast<time_t>(unixSeconds);
  // The Microsoft localtime_s takes the result first and the time second, the reverse of the C11
  // function of that name. It fills the caller's structure, so no shared buffer is involved.
  struct tm local {};
  ::localtime_s(&local, &t);
  return local;
}

}  // namespace tolvaren::os
