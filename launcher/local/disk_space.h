// Free space on the disk that will hold a download, checked before the first byte.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/result.h"

namespace tolvaren {

// What a download needs beyond the bytes it writes: folders, file system overhead.
inline constexpr int64_t kSpaceMargin = 16ll << 20;

// The bytes an unprivileged process may still write in the file system that holds `path` (or
// its nearest existing parent).
Result<int64_t> freeBytes(const std::string& path);

using FreeSpaceQuery = std::function<Result<int64_t>(const std::string& path)>;

// Room for `needed` bytes and the margin in `folder`, or an error that names the folder and
// both amounts in MiB. When the free space cannot be told, the answer is yes.
Status checkRoom(const std::string& folder, int64_t needed,
                 const FreeSpaceQuery& query = freeBytes);

}  // namespace tolvaren
