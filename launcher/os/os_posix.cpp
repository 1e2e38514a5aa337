/*
 * Wraps the Linux calls for paths, files, network addresses and child processes so that callers
 * see plain values instead of errno conventions where that helps. Depending on the function, a
 * failure comes back as text mostly built by failure(), as an errno number, or as -1. The opens
 * that check what they got keep the descriptor in a UniqueFd, so that an early return closes it,
 * and release it to the caller once the checks pass. Between calls nothing is kept here but a
 * locale for folding names and an empty constant; the working directory, environment and umask
 * belong to the whole process.
 */
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wctype.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "base/strformat.h"
#include "base/unique_fd.h"
#include "base/utf8.h"
#include "os/os.h"

// POSIX has the program declare this itself; startDetached passes it on so that the child gets the
// launcher's environment.
extern char** environ;

namespace tolvaren::os {
namespace {

// The error number is an argument because it is not always in errno: posix_spawnp returns its own,
// and other callers save theirs before a further call can overwrite it.
Error failure(const char* op, const std::string& path, int err) {
  return errorf("%s %s: %s", op, path.c_str(), std::strerror(err));
}

}  // namespace

bool isSeparator(char c) {
  return c == '/';
}

size_t rootLength(std::string_view path) {
  return !path.empty() && path.front() == '/' ? 1 : 0;
}

std::string nativePath(std::string path) {
  return path;
}

bool namesIgnoreCase() {
  return false;
}

// Folded names are lower-cased by the Unicode tables of the C.UTF-8 locale, letter by letter,
// as the folding file systems do; without that locale, ASCII letters only. Bytes that are not
// UTF-8 stay as they are.
std::string nameKey(const std::string& path, NameCase names) {
  if (names == NameCase::Exact) return path;
  // Made once, at the first folded comparison, and kept for the life of the process; a null locale
  // means that C.UTF-8 is not installed.
  static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  std::string key;
  key.reserve(path.size());
  for (size_t i = 0; i < path.size();) {
    const auto lead = static_cast<unsigned char>(path[i]);
    if (lead < 0x80) {
      key += static_cast<char>(lead >= 'A' && lead <= 'Z' ? lead - 'A' + 'a' : lead);
      ++i;
      continue;
    }
    const size_t n = validUtf8SequenceLength(std::string_view(path).substr(i));
    // A byte that starts no valid sequence is copied alone, so decoding resumes at the next byte.
    // Without the locale a valid sequence is copied whole and unfolded.
    if (n == 0 || !utf8) {
      key.append(path, i, n == 0 ? 1 : n);
      i += n == 0 ? 1 : n;
      continue;
    }
    // The mask drops the length bits of the lead byte: for n = 2 it is 0xFF >> 3 = 0x1F. "É" is C3
    // 89, so c starts as 3, becomes (3 << 6) | 9 = 0xC9, is lowered to 0xE9 and written back as C3
    // A9.
    char32_t c = lead & (0xFFu >> (n + 1));
    for (size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(path[i + k]) & 0x3Fu);
    appendUtf8(key, static_cast<char32_t>(::towlower_l(static_cast<wint_t>(c), utf8)));
    i += n;
  }
  return key;
}

Result<std::string> currentDir() {
  // Given a null buffer, glibc allocates one as long as the path needs, which must go back through
  // free.
  std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
  if (!cwd) return errorf("getcwd: %s", std::strerror(errno));
  return std::string(cwd.get());
}

void borrowParentConsole() {}

bool launcherPassesOverUnknownArguments() {
  return false;
}

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

Result<std::string> absolutePath(const std::string& path) {
  // An absolute path is returned untouched, so this succeeds even when the working directory
  // cannot be read. "a/../b" in /home becomes "/home/a/../b"; use realPath to resolve it.
  if (rootLength(path) > 0) return path;
  auto cwd = currentDir();
  if (!cwd) return cwd.error();
  return *cwd + "/" + path;
}

Result<std::string> realPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) return failure("resolve", path, errno);
  return std::string(resolved.get());
}

std::vector<std::string> programArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

Result<std::string> executablePath() {
  std::vector<char> buf(4096);
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return failure("readlink", "/proc/self/exe", errno);
    // readlink cuts a long target short without an error and adds no terminator. A count below the
    // buffer's size proves that the whole path fitted; a full buffer may hold a cut one, so it
    // doubles, 4096 to 8192 and so on, and asks again.
    if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
    buf.resize(buf.size() * 2);
  }
}

std::string databaseHome() {
  std::vector<char> buf(16384);
  passwd entry{};
  passwd* found = nullptr;
  // A user without an entry gives a return of 0 with `found` null, so both are checked. pw_dir
  // points into `buf`, and the returned string copies it before the buffer goes.
  if (::getpwuid_r(::getuid(), &entry, buf.data(), buf.size(), &found) == 0 && found &&
      found->pw_dir && found->pw_dir[0] == '/')
    return found->pw_dir;
  return {};
}

Result<std::string> homeFolder() {
  // An empty or relative HOME is passed over like an unset one, since a path built on it would
  // depend on the working directory.
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') return std::string(home);
  if (std::string home = databaseHome(); !home.empty()) return home;
  return Error("cannot tell this user's home folder: HOME is not set to an absolute path");
}

Kind kindOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Kind::Missing;
  if (S_ISDIR(st.st_mode)) return Kind::Directory;
  if (S_ISREG(st.st_mode)) return Kind::File;
  return Kind::Other;
}

Entry examine(const std::string& path) {
  Entry entry;
  struct stat st {};
  // lstat looks at the name itself, which is the only way to notice a link; the second stat below
  // then overwrites `st` with what the link leads to.
  if (::lstat(path.c_str(), &st) != 0) {
    entry.error = errno;
    return entry;
  }
  if (S_ISLNK(st.st_mode)) {
    entry.link = true;
    if (::stat(path.c_str(), &st) != 0) {
      // A dangling link ends here with link true, kind Missing and error ENOENT, which tells it
      // apart from a name where nothing stands at all.
      entry.error = errno;
      return entry;
    }
  }
  entry.kind = S_ISDIR(st.st_mode)   ? Kind::Directory
               : S_ISREG(st.st_mode) ? Kind::File
                                     : Kind::Other;
  entry.size = static_cast<int64_t>(st.st_size);
  return entry;
}

Result<std::vector<std::string>> listDir(const std::string& dir) {
  struct Closer {
    void operator()(DIR* d) const { ::closedir(d); }
  };
  std::unique_ptr<DIR, Closer> stream(::opendir(dir.c_str()));
  if (!stream) return failure("open folder", dir, errno);
  std::vector<std::string> names;
  // readdir returns null both at the end and on an error, and leaves errno alone at the end. It is
  // cleared before each call, because storing a name may set it, and a stale value would look like
  // a failed read.
  errno = 0;
  while (const dirent* e = ::readdir(stream.get())) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
    errno = 0;
  }
  if (errno != 0) return failure("read folder", dir, errno);
  return names;
}

int removeFile(const std::string& path) {
  return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

Status makeDir(const std::string& dir, unsigned mode) {
  if (::mkdir(dir.c_str(), static_cast<mode_t>(mode)) == 0) return {};
  // Saved first, because the stat inside kindOf may overwrite errno. EEXIST is also what a file at
  // the name gives, so that case stays an error; a link to a folder passes, since kindOf follows
  // links.
  const int err = errno;
  if (err == EEXIST && kindOf(dir) == Kind::Directory) return {};
  return failure("mkdir", dir, err);
}

Status replace(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return {};
  int err = errno;
  // Only a folder in the target's place defeats the rename; an empty one may go.
  if ((err == EISDIR || err == ENOTEMPTY || err == EEXIST) && ::rmdir(to.c_str()) == 0) {
    // Reached only once rmdir has succeeded, which it does for an empty folder alone. With a full
    // one, `err` still holds the first rename's reason, and that is what gets reported.
    if (::rename(from.c_str(), to.c_str()) == 0) return {};
    err = errno;
  }
  return failure("rename", to, err);
}

void syncDir(const std::string& dir) {
  UniqueFd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) ::fsync(fd.get());
}

Result<int64_t> freeBytes(const std::string& path) {
  struct statvfs fs {};
  if (::statvfs(path.c_str(), &fs) != 0) return failure("statvfs", path, errno);
  // f_bavail leaves out the blocks reserved for root, unlike f_bfree, and is counted in units of
  // f_frsize. The factors are widened before multiplying so that large disks do not overflow a
  // 32-bit type.
  return static_cast<int64_t>(fs.f_bavail) * static_cast<int64_t>(fs.f_frsize);
}

int createFresh(const std::string& path) {
  // O_EXCL makes the call fail with EEXIST when anything stands at the name, even a dangling link.
  // The mode is 0666 less the umask.
  return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

int openRead(const std::string& path) {
  return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

namespace {

// `path` opened with `flags` and O_NOFOLLOW, kept only when it is a regular file of this user's.
int openOwn(const std::string& path, int flags) {
  // The checks below run on the open descriptor, not on the path, so the file cannot be swapped
  // between check and use. O_NOFOLLOW guards the last element only; links in the folders before it
  // are still followed.
  UniqueFd fd(::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return -1;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return -1;
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return -1;
  }
  if (st.st_uid != ::geteuid()) {
    errno = EPERM;
    return -1;
  }
  return fd.release();
}

}  // namespace

int openOwnFile(const std::string& path) {
  return openOwn(path, O_RDONLY);
}

int openOwnFileToContinue(const std::string& path) {
  UniqueFd fd(openOwn(path, O_RDWR | O_APPEND));
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0) return -1;
  // The count is 0 when the file was removed after the open, and that is refused as well: data
  // added to it would vanish with the descriptor.
  if (st.st_nlink != 1) {
    errno = EMLINK;
    return -1;
  }
  return fd.release();
}

int openAppend(const std::string& path) {
  // Never through a link (another user's link in a shared working folder would have the log
  // written wherever it points), and only into a regular file: no FIFO, no terminal.
  UniqueFd fd(::open(path.c_str(),
                     O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                     0666));
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return fd.release();
}

int openWrite(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
}

int createTemporary(std::string& prefix) {
  prefix += ".XXXXXX";
  // mkostemp writes the chosen letters over the X's in the caller's string, which is how the name
  // gets back.
  const int fd = ::mkostemp(prefix.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  // mkstemp makes the file 0600; a plain creation would give 0666 less the umask.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // With a umask of 022 this gives 0666 & ~022 = 0644.
  if (::fchmod(fd, 0666 & ~mask) != 0) {
    // close and unlink may change errno, so the reason fchmod failed is kept across them and put
    // back for the caller.
    const int err = errno;
    ::close(fd);
    ::unlink(prefix.c_str());
    errno = err;
    return -1;
  }
  return fd;
}

int64_t fileSize(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

Kind kindOf(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Kind::Missing;
  if (S_ISDIR(st.st_mode)) return Kind::Directory;
  if (S_ISREG(st.st_mode)) return Kind::File;
  return Kind::Other;
}

FileId fileIdOf(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return {};
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

FileId fileIdAt(const std::string& path) {
  struct stat st {};
  // lstat gives a link its own inode, so a link and its target have different identities here,
  // whereas fileIdOf on a descriptor opened through the link gives the target's.
  if (::lstat(path.c_str(), &st) != 0) return {};
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

int64_t readAt(int fd, void* buf, size_t size, int64_t offset) {
  // pread leaves the descriptor's offset alone, so several threads can read one file at once. It
  // may return fewer bytes than asked before the end, so callers must go by the count.
  return ::pread(fd, buf, size, static_cast<off_t>(offset));
}

uint64_t fileSystemOf(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_dev) : 0;
}

uint64_t fileSystemOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.empty() ? "." : path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_dev) : 0;
}

int syncFileSystemOf(int fd, bool& wholeFileSystem) {
  wholeFileSystem = true;
  return ::syncfs(fd) == 0 ? 0 : errno;
}

int syncFile(int fd) {
  return ::fsync(fd) == 0 ? 0 : errno;
}

void adviseSequential(int fd) {
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

void startWriteback(int fd, int64_t offset, int64_t count) {
  ::sync_file_range(fd, offset, count, SYNC_FILE_RANGE_WRITE);
}

int parseAddress(const std::string& text, std::array<unsigned char, 16>& bytes) {
  // An IPv4 address fills the first 4 bytes and leaves the other 12 as they were, so the result
  // says how much of `bytes` to read: 4 bytes for 4, all 16 for 6.
  if (::inet_pton(AF_INET, text.c_str(), bytes.data()) == 1) return 4;
  if (::inet_pton(AF_INET6, text.c_str(), bytes.data()) == 1) return 6;
  return 0;
}

bool peerConnected(std::intptr_t socket) {
  sockaddr_storage peer{};
  socklen_t len = sizeof peer;
  // getpeername fails with ENOTCONN until the connection is made, so success is the answer and the
  // address itself is dropped.
  return ::getpeername(static_cast<int>(socket), reinterpret_cast<sockaddr*>(&peer), &len) == 0;
}

const std::optional<std::string>& serverRootsPEM() {
  static const std::optional<std::string> none;  // OpenSSL reads the system's bundle itself
  return none;
}

bool runsWindowsPrograms() {
  return false;
}

void makeExecutable(const std::string& path) {
  struct stat st {};
  // A file its owner may already run is left alone. Otherwise each read bit, shifted right by two,
  // becomes the execute bit of the same class: 0644 gives 0111 and so 0755, and 0640 gives 0750,
  // so nobody who cannot read the file may run it.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IXUSR)) return;
  ::chmod(path.c_str(), (st.st_mode & 07777) | ((st.st_mode & 0444) >> 2));
}

std::string findOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  // An unset PATH acts as one empty entry, so the working directory alone is searched.
  std::string_view dirs = path ? path : "";
  while (true) {
    const size_t colon = dirs.find(':');
    // Without a colon, substr takes the rest, the last entry. "/a::/b" is tried as "/a", "." and
    // "/b".
    std::string dir(dirs.substr(0, colon));
    // An empty entry is the working directory. (Appended: GCC 12 warns falsely on assigning a
    // one-character literal in optimised builds, its bug 105329.)
    if (dir.empty()) dir.append(".");
    const std::string candidate = dir + "/" + name;
    struct stat st {};
    // The regular-file test is needed because a folder that may be entered also passes access with
    // X_OK.
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
    if (colon == std::string_view::npos) return {};
    dirs.remove_prefix(colon + 1);
  }
}

namespace {

// Owns a list of steps that posix_spawn carries out in the child, in the order they were added,
// before the program starts. Copying is barred because two owners would destroy the same list.
class SpawnActions {
 public:
  SpawnActions() { ::posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

}  // namespace

Status startDetached(const std::vector<std::string>& command) {
  SpawnActions actions;
  ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // The child gets its three standard streams and none of the launcher's sockets or files.
  ::posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);
#endif
  // The argument array wants writable char pointers, so the words are copied. argv points into
  // these strings, which must not change or go before the spawn returns. `command` must hold at
  // least one word, since its first is the program.
  std::vector<std::string> words = command;
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // A program named without a folder is looked up on PATH.
  const int err = ::posix_spawnp(&pid, argv[0], actions.get(), nullptr, argv.data(), environ);
  // posix_spawnp returns the error number itself rather than setting errno.
  if (err != 0) return failure("start", command.front(), err);
  // Nobody waits for the child, but its exit must not leave a zombie behind.
  std::thread([pid] {
    int status = 0;
    // A signal can break the wait off, so EINTR starts it again; any other failure ends the
    // thread. The thread holds its own copy of pid, because it outlives this function.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

struct tm localTime(long long unixSeconds) {
  const time_t t = static_cast<time_t>(unixSeconds);
  // localtime_r fills this caller-owned value, where localtime would share one static buffer
  // between threads.
  struct tm local {};
  ::localtime_r(&t, &local);
  return local;
}

}  // namespace tolvaren::os
