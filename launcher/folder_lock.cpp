#include "folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "files.h"

namespace tolvaren {
namespace {

UniqueFd openFolder(const std::string& dir) {
  return UniqueFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

int lockWithoutWaiting(int fd, int how) {
  int rc;
  do rc = ::flock(fd, how | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : errno;
}

}  // namespace

Result<FolderLock> FolderLock::take(const std::string& dir) {
  if (Status made = makeDirs(dir); !made) return FolderLock(UniqueFd());
  UniqueFd fd = openFolder(dir);
  if (!fd) return FolderLock(UniqueFd());
  const int err = lockWithoutWaiting(fd.get(), LOCK_EX);
  if (err == EWOULDBLOCK) return Error(kUpdateRunning);
  return FolderLock(err == 0 ? std::move(fd) : UniqueFd());
}

bool FolderLock::heldElsewhere(const std::string& dir) {
  UniqueFd fd = openFolder(dir);
  // A shared lock is refused only while an update holds the exclusive one; it goes with fd.
  return fd && lockWithoutWaiting(fd.get(), LOCK_SH) == EWOULDBLOCK;
}

}  // namespace tolvaren
