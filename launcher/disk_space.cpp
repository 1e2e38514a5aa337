/*
 * Measures the free space for a folder that may not exist yet and refuses an update that would not
 * fit.
 */
#include "disk_space.h"

#include <sys/statvfs.h>

#include <cerrno>

#include "files.h"
#include "strformat.h"

namespace tolvaren {

Result<int64_t> freeBytes(const std::string& path) {
  std::string at = path.empty() ? "." : path;
  for (;;) {
    struct statvfs fs {};
    if (::statvfs(at.c_str(), &fs) == 0)
      return static_cast<int64_t>(fs.f_bavail) * static_cast<int64_t>(fs.f_frsize);
    const int err = errno;
    // A missing folder is measured through its nearest existing parent: for /a/b/c with just /a
    // present, /a answers. Other errors, or having no parent left, end the climb.
    const std::string parent = parentOf(at);
    if (err != ENOENT || parent.empty() || parent == at) return pathError("statvfs", at, err);
    at = parent;
  }
}

Status checkRoom(const std::string& folder, int64_t needed, const FreeSpaceQuery& query) {
  auto free = query(folder);
  // A failed query lets the update go on; a measured shortage alone stops it.
  if (!free) return {};
  const int64_t wanted = needed + kSpaceMargin;
  if (*free >= wanted) return {};
  constexpr double kMiB = 1 << 20;
  return errorf("not enough free space in %s: the update needs %.1f MiB, %.1f MiB are free",
                folder.c_str(), static_cast<double>(wanted) / kMiB,
                static_cast<double>(*free) / kMiB);
}

}  // namespace tolvaren
