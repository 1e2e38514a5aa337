/*
 * Wraps Linux system calls for paths, files, sockets and time behind plain functions that keep no
 * state between calls. Functions returning Result or Status turn a failed call's errno into text
 * through failure. The open functions instead hand back the raw descriptor, or -1 with errno left
 * for the caller, who owns and closes it. Writing a file durably takes several of them in order:
 * createFresh, syncFile, replace, then syncDir on the folder.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "os.h"
#include "strformat.h"
#include "unique_fd.h"

namespace tolvaren::os {
namespace {

Error failure(const char* op, const std::string& path, int err) {
  return errorf("%s %s: %s", op, path.c_str(), std::strerror(err));
}

}  // namespace

Result<std::string> executablePath() {
  std::vector<char> buf(4096);
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return failure("readlink", "/proc/self/exe", errno);
    // readlink cuts a long path silently and adds no terminator, so a completely filled buffer
    // counts as cut: 4096 bytes in a 4096-byte buffer leads to another try with 8192.
    if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
    buf.resize(buf.size() * 2);
  }
}

Result<std::string> homeFolder() {
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') return std::string(home);
  std::vector<char> buf(16384);
  passwd entry{};
  passwd* found = nullptr;
  // The entry's strings live in buf, so the folder is copied out before returning.
  if (::getpwuid_r(::getuid(), &entry, buf.data(), buf.size(), &found) == 0 && found &&
      found->pw_dir && found->pw_dir[0] == '/')
    return std::string(found->pw_dir);
  return Error("cannot tell this user's home folder: HOME is not set to an absolute path");
}

Kind kindOf(const std::string& path) {
  struct stat st {};
  // stat follows links: a link to a folder is a Directory, a dangling one is Missing, as is a path
  // that cannot be examined.
  if (::stat(path.c_str(), &st) != 0) return Kind::Missing;
  if (S_ISDIR(st.st_mode)) return Kind::Directory;
  if (S_ISREG(st.st_mode)) return Kind::File;
  return Kind::Other;
}

Status makeDir(const std::string& dir, unsigned mode) {
  if (::mkdir(dir.c_str(), static_cast<mode_t>(mode)) == 0) return {};
  // Saved first, because the stat inside kindOf may overwrite errno.
  const int err = errno;
  if (err == EEXIST && kindOf(dir) == Kind::Directory) return {};
  return failure("mkdir", dir, err);
}

Status replace(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return {};
  int err = errno;
  // Only a folder in the target's place defeats the rename; an empty one may go.
  if ((err == EISDIR || err == ENOTEMPTY || err == EEXIST) && ::rmdir(to.c_str()) == 0) {
    if (::rename(from.c_str(), to.c_str()) == 0) return {};
    err = errno;
  }
  return failure("rename", to, err);
}

void syncDir(const std::string& dir) {
  // Best effort: a folder that cannot be opened or synced is passed over silently.
  UniqueFd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) ::fsync(fd.get());
}

Result<int64_t> freeBytes(const std::string& path) {
  struct statvfs fs {};
  if (::statvfs(path.c_str(), &fs) != 0) return failure("statvfs", path, errno);
  // f_bavail counts blocks open to unprivileged users, in units of f_frsize: 1000 blocks of 4096
  // give 4096000 bytes.
  return static_cast<int64_t>(fs.f_bavail) * static_cast<int64_t>(fs.f_frsize);
}

int createFresh(const std::string& path) {
  return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

int openRead(const std::string& path) {
  // Without O_NONBLOCK, opening a FIFO that has no writer would hang.
  return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

int openAppend(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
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
  // The result also says how much of bytes is filled: 4 means the first four, 6 all sixteen.
  if (::inet_pton(AF_INET, text.c_str(), bytes.data()) == 1) return 4;
  if (::inet_pton(AF_INET6, text.c_str(), bytes.data()) == 1) return 6;
  return 0;
}

bool peerConnected(std::intptr_t socket) {
  sockaddr_storage peer{};
  socklen_t len = sizeof peer;
  return ::getpeername(static_cast<int>(socket), reinterpret_cast<sockaddr*>(&peer), &len) == 0;
}

struct tm localTime(long long unixSeconds) {
  const time_t t = static_cast<time_t>(unixSeconds);
  struct tm local {};
  ::localtime_r(&t, &local);
  return local;
}

}  // namespace tolvaren::os
