// The update's hold on a folder, on POSIX: an flock on a file in a folder only this user can
// reach, named by the held folder's identity. A file in the held folder itself will not do:
// FAT and exFAT ignore its mode and show every file as the mount's owner, so any user could
// open it, lock it and stop the player's updates and game.
//
// The identity is the folder's device and inode, not its path: a folder reached by two paths
// (links, bind mounts, /proc/self/root) has one device and inode but several real paths. FAT
// and exFAT make up inode numbers when they load a folder, so the holder keeps the folder open:
// its number then stays the same for everyone until the hold ends. A disk mounted again may
// come back as another device with new numbers, but a hold does not outlive its mount: the
// holder's open folder keeps the disk from being unmounted while the hold lasts.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <utility>

#include "base/unique_fd.h"
#include "os/os.h"

namespace tolvaren::os {
namespace {

// Whether an open folder is this user's and no one else's.
bool ownPrivateFolder(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 077) == 0;
}

// `dir`, made 0700 when missing, open when it is a folder of this user's (not a link to one)
// that no one else can enter; one of ours that others could enter is closed to them first.
UniqueFd privateFolder(const std::string& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0 || st.st_uid != ::geteuid()) return {};
  if (!ownPrivateFolder(fd.get()) && ::fchmod(fd.get(), 0700) != 0) return {};
  return fd;
}

// Whether an open file is a regular file of this user's with no other name: one another user
// planted (while the holds folder was open to others) could be locked by them for ever, and
// one with a second name elsewhere is not the holds folder's alone.
bool ownSingleFile(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
         st.st_nlink == 1;
}

}  // namespace

// Where this user's holds live: one place for every process of the user, whatever its
// environment. A window the desktop starts has XDG_RUNTIME_DIR and a shell reached through su,
// sudo or cron may not, and two places would let two updates of one folder overlap. So: a
// folder of the user's in /tmp named by the user's number, else (another user made that name
// first) one in the home folder the user database gives. Both keep the holds on this machine,
// as the devices and inodes that name them are.
int openHoldsFolder() {
  if (UniqueFd holds = privateFolder("/tmp/tolvaren-" + std::to_string(::geteuid())))
    return holds.release();
  const std::string home = databaseHome();
  if (home.empty()) return -1;
  if (::mkdir((home + "/.cache").c_str(), 0700) != 0 && errno != EEXIST) return -1;
  return privateFolder(home + "/.cache/tolvaren-holds").release();
}

namespace {

UniqueFd holdsFolder() {
  return UniqueFd(openHoldsFolder());
}

// The hold file's name for an open folder: its device and inode.
std::string holdFileName(int folder) {
  struct stat st {};
  if (::fstat(folder, &st) != 0) return {};
  char name[64];
  std::snprintf(name, sizeof name, "update-%" PRIx64 "-%" PRIx64 ".lock",
                static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino));
  return name;
}

int lockWithoutWaiting(int fd, int how) {
  int rc;
  do rc = ::flock(fd, how | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : errno;
}

// Whether `name` in `holds` still names the open file: a holder removes the file as it lets
// go, so a lock taken on a file that lost its name holds nothing.
bool stillNamed(int fd, int holds, const std::string& name) {
  struct stat held {};
  struct stat named {};
  return ::fstat(fd, &held) == 0 &&
         ::fstatat(holds, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

void closeIfOpen(std::intptr_t& fd) {
  if (fd >= 0) ::close(static_cast<int>(fd));
  fd = -1;
}

}  // namespace

FolderHold::FolderHold(FolderHold&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)),
      folder_(std::exchange(other.folder_, -1)),
      holds_(std::exchange(other.holds_, -1)) {}

FolderHold& FolderHold::operator=(FolderHold&& other) noexcept {
  if (this != &other) {
    FolderHold released(std::move(*this));  // what this held goes with it
    handle_ = std::exchange(other.handle_, -1);
    folder_ = std::exchange(other.folder_, -1);
    holds_ = std::exchange(other.holds_, -1);
  }
  return *this;
}

FolderHold::~FolderHold() {
  if (handle_ >= 0 && holds_ >= 0 && folder_ >= 0) {
    // Removed while still locked: a later taker that opened it meanwhile sees it lost its name.
    // The folder is still open, so its inode, and with it the name, is the one taken.
    const std::string name = holdFileName(static_cast<int>(folder_));
    if (!name.empty()) ::unlinkat(static_cast<int>(holds_), name.c_str(), 0);
  }
  closeIfOpen(handle_);
  closeIfOpen(folder_);
  closeIfOpen(holds_);
}

FolderHold::Outcome FolderHold::take(const std::string& dir, FolderHold& hold) {
  UniqueFd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return Outcome::Unavailable;
  UniqueFd holds = holdsFolder();
  const std::string name = holdFileName(folder.get());
  if (!holds || name.empty()) return Outcome::Unavailable;
  // A holder letting go between the open and the lock leaves a file without a name: open again.
  for (int attempt = 0; attempt < 8; ++attempt) {
    UniqueFd fd(::openat(holds.get(), name.c_str(),
                         O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (!fd) return Outcome::Unavailable;
    if (!ownSingleFile(fd.get())) {
      // Not the player's to trust: replaced by one that is.
      if (::unlinkat(holds.get(), name.c_str(), 0) != 0 && errno != ENOENT)
        return Outcome::Unavailable;
      continue;
    }
    const int err = lockWithoutWaiting(fd.get(), LOCK_EX);
    if (err == EWOULDBLOCK) return Outcome::Busy;
    if (err != 0) return Outcome::Unavailable;
    if (!stillNamed(fd.get(), holds.get(), name)) continue;
    FolderHold taken;
    taken.handle_ = fd.release();
    taken.folder_ = folder.release();
    taken.holds_ = holds.release();
    hold = std::move(taken);
    return Outcome::Held;
  }
  return Outcome::Unavailable;
}

bool FolderHold::heldElsewhere(const std::string& dir) {
  UniqueFd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return false;
  UniqueFd holds = holdsFolder();
  const std::string name = holdFileName(folder.get());
  if (!holds || name.empty()) return false;
  UniqueFd fd(::openat(holds.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  // A shared lock is refused only while a holder has the exclusive one; it goes with fd. A file
  // that is not the player's own holds nothing: the next take replaces it.
  return fd && ownSingleFile(fd.get()) && lockWithoutWaiting(fd.get(), LOCK_SH) == EWOULDBLOCK;
}

}  // namespace tolvaren::os
