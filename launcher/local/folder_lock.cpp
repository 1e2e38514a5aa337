/*
 * Makes the folder, then asks os::FolderHold for the hold on it, turning only a Busy outcome into
 * an error.
 */
#include "local/folder_lock.h"

#include "local/files.h"

namespace tolvaren {

Result<FolderLock> FolderLock::take(const std::string& dir) {
  FolderLock lock;
  if (Status made = makeDirs(dir); !made) return lock;
  if (os::FolderHold::take(dir, lock.hold_) == os::FolderHold::Outcome::Busy)
    return Error(kUpdateRunning);
  return lock;
}

bool FolderLock::heldElsewhere(const std::string& dir) {
  return os::FolderHold::heldElsewhere(dir);
}

}  // namespace tolvaren
