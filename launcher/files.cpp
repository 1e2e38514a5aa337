/*
 * Makes folders, swaps finished files into place and makes those changes durable. atomicReplace is
 * replaceUnsynced followed by a sync of the target's folder; callers with many files can use the
 * two halves themselves. The contents of the part file must already be synced by the caller, since
 * nothing here does it.
 */
#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "strformat.h"
#include "unique_fd.h"

namespace tolvaren {
namespace {

bool isDir(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void pause() {
  std::this_thread::sleep_for(std::chrono::milliseconds(kReplacePauseMs));
}

}  // namespace

// A trailing slash counts as a separator: "a/b/" gives "a/b", not "a".
std::string parentOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {};
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Best effort: a folder that cannot be opened or synced is passed over silently.
void syncDir(const std::string& dir) {
  UniqueFd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) ::fsync(fd.get());
}

Error pathError(const char* op, const std::string& path, int err) {
  return errorf("%s %s: %s", op, path.c_str(), std::strerror(err));
}

// Missing parents are made first and get the same mode, which the process's umask still narrows:
// 0777 under umask 022 gives 0755.
Status makeDirs(const std::string& dir, unsigned mode) {
  if (dir.empty() || isDir(dir)) return {};
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) return pathError("mkdir", dir, ENOTDIR);
  const std::string parent = parentOf(dir);
  // An empty parent means a relative name, and a parent equal to dir means the root; both end the
  // recursion.
  if (!parent.empty() && parent != dir) {
    if (Status s = makeDirs(parent, mode); !s) return s;
  }
  if (::mkdir(dir.c_str(), static_cast<mode_t>(mode)) != 0) {
    const int err = errno;
    // Another call may have made it a moment ago.
    if (err == EEXIST && isDir(dir)) return {};
    return pathError("mkdir", dir, err);
  }
  syncDir(parent);
  return {};
}

Status ensureDir(const std::string& filePath) {
  return makeDirs(parentOf(filePath));
}

Status replaceUnsynced(const std::string& partPath, const std::string& target) {
  for (int attempt = 1; attempt <= kReplaceAttempts; ++attempt) {
    // rename() replaces an existing file in one step, so the target is never missing.
    if (::rename(partPath.c_str(), target.c_str()) == 0) return {};
    // Saved at once, because the rmdir and second rename below may change errno.
    const int err = errno;
    // Only a folder in the target's place defeats the rename; an empty one may go.
    if ((err == EISDIR || err == ENOTEMPTY || err == EEXIST) && ::rmdir(target.c_str()) == 0 &&
        ::rename(partPath.c_str(), target.c_str()) == 0)
      return {};
    pause();
  }
  return errorf("failed to replace %s after %d attempts", target.c_str(), kReplaceAttempts);
}

Status atomicReplace(const std::string& partPath, const std::string& target) {
  // The sync comes after the rename, as it is the renamed entry that must survive a power cut.
  if (Status s = replaceUnsynced(partPath, target); !s) return s;
  syncDir(parentOf(target));
  return {};
}

}  // namespace tolvaren
