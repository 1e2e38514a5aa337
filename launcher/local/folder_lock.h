// An update's hold on its client folder, across processes (os::FolderHold: a private lock file
// that no other user can open, and a hold that ends with its holder however that ends: a crash,
// a kill).
#pragma once

#include <string>

#include "base/result.h"
#include "os/os.h"

namespace tolvaren {

inline constexpr const char* kUpdateRunning = "an update is already running";

class FolderLock {
 public:
  // Makes the folder when missing and takes its lock without waiting: the error
  // kUpdateRunning when another holder has it. A folder that cannot be opened or locked (a
  // file system without locks) gives a lock that holds nothing: the update itself then meets
  // and reports what is wrong with the folder.
  static Result<FolderLock> take(const std::string& dir);

  // Whether an update elsewhere holds the folder's lock now.
  static bool heldElsewhere(const std::string& dir);

 private:
  FolderLock() = default;
  os::FolderHold hold_;
};

}  // namespace tolvaren
