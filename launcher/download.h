// One client file from the server into a temporary file beside its target, with the progress
// events, bounded by the size the manifest lists.
#pragma once

#include <cstdint>
#include <string>

#include "part_file.h"

namespace tolvaren {

inline constexpr size_t kDownloadBufferSize = 65536;

// The most a download may bring: the size the manifest lists for the file it names.
struct SizeBound {
  int64_t maxBytes = -1;     // -1: no bound
  std::string manifestPath;  // named by the error
};

}  // namespace tolvaren
