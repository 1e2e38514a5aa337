// One client file from the server into a temporary file beside its target, with its progress,
// bounded by the size the manifest lists.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "net/http.h"
#include "update/part_file.h"
#include "update/progress.h"

namespace tolvaren {

inline constexpr size_t kDownloadBufferSize = 65536;

// The most a download may bring: the size the manifest lists for the file it names.
struct SizeBound {
  int64_t maxBytes = -1;     // -1: no bound
  std::string manifestPath;  // named by the error
};

// The reply streamed into target + ".part", each read counted in `progress`, the data written but
// neither forced to disk nor in place. Once `abandon` is set the transfer stops at its next
// read and the ".part" is removed; so it is when the body passes `bound`.
// With `within` (the install folder as cleanPath leaves it, the start of `target`), the
// folders below it are made as makeDirsWithin makes them, never through a link; without, as
// mkdir -p makes them. `stallTimeoutMs` as http::RequestOptions has it (0: none).
Result<PartFile> fetchPart(http::Client& client, const std::string& url, const std::string& target,
                           Progress& progress, const std::atomic<bool>* abandon = nullptr,
                           const SizeBound& bound = {}, const std::string& within = {},
                           long stallTimeoutMs = 0);

}  // namespace tolvaren
