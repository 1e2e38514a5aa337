#include "local/files.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "base/quoted_name.h"
#include "base/strformat.h"
#include "os/os.h"

namespace tolvaren {
namespace {

void pause() {
  std::this_thread::sleep_for(std::chrono::milliseconds(kReplacePauseMs));
}

}  // namespace

std::string parentOf(const std::string& path) {
  size_t slash = path.size();
  while (slash > 0 && !os::isSeparator(path[slash - 1])) --slash;
  if (slash == 0) return {};
  // The root keeps its separator ("/", "C:/").
  const size_t root = os::rootLength(path);
  if (slash <= root) return path.substr(0, root);
  return path.substr(0, slash - 1);
}

std::string nearestExisting(const std::string& path) {
  std::string at = path.empty() ? "." : path;
  while (os::kindOf(at) == os::Kind::Missing) {
    const std::string parent = parentOf(at);
    const std::string next = parent.empty() ? std::string(".") : parent;
    if (next == at) break;
    at = next;
  }
  return at;
}

void syncDir(const std::string& dir) {
  os::syncDir(dir);
}

Error pathError(const char* op, const std::string& path, int err) {
  return errorf("%s %s: %s", op, quotedName(path).c_str(), std::strerror(err));
}

Status makeDirs(const std::string& dir, unsigned mode) {
  if (dir.empty()) return {};
  const os::Kind kind = os::kindOf(dir);
  if (kind == os::Kind::Directory) return {};
  if (kind != os::Kind::Missing) return pathError("mkdir", dir, ENOTDIR);
  const std::string parent = parentOf(dir);
  if (!parent.empty() && parent != dir) {
    if (Status s = makeDirs(parent, mode); !s) return s;
  }
  // Another call may make it at the same moment: that is not an error.
  if (Status made = os::makeDir(dir, mode); !made) return made;
  syncDir(parent);
  return {};
}

Status ensureDir(const std::string& filePath) {
  return makeDirs(parentOf(filePath));
}

Status replaceUnsynced(const std::string& partPath, const std::string& target) {
  for (int attempt = 1; attempt <= kReplaceAttempts; ++attempt) {
    // One step, so the target is never missing; a refusal (a program holding the target open
    // on Windows) may pass, so it is tried again a moment later.
    if (os::replace(partPath, target)) return {};
    pause();
  }
  return errorf("failed to replace %s after %d attempts", quotedName(target).c_str(),
                kReplaceAttempts);
}

Status atomicReplace(const std::string& partPath, const std::string& target) {
  if (Status s = replaceUnsynced(partPath, target); !s) return s;
  syncDir(parentOf(target));
  return {};
}

}  // namespace tolvaren
