/*
 * Compares a disk's free space with an update's need plus a fixed margin.
 */
#include "local/disk_space.h"

#include <limits>

#include "base/strformat.h"
#include "local/files.h"
#include "os/os.h"

namespace tolvaren {

Result<int64_t> freeBytes(const std::string& path) {
  return os::freeBytes(nearestExisting(path));
}

Status checkRoom(const std::string& folder, int64_t needed, const FreeSpaceQuery& query) {
  auto free = query(folder);
  if (!free) return {};
  int64_t wanted;
  // A sum beyond int64_t is held at its maximum, so a huge need fails the check instead of
  // wrapping to a negative amount that would pass.
  if (__builtin_add_overflow(needed, kSpaceMargin, &wanted))
    wanted = std::numeric_limits<int64_t>::max();
  if (*free >= wanted) return {};
  constexpr double kMiB = 1 << 20;
  return errorf("not enough free space in %s: the update needs %.1f MiB, %.1f MiB are free",
                folder.c_str(), static_cast<double>(wanted) / kMiB,
                static_cast<double>(*free) / kMiB);
}

}  // namespace tolvaren
