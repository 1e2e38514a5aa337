// One client file from the server into a temporary file beside its target, with the progress
// events, bounded by the size the manifest lists.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "base/events.h"
#include "net/http.h"
#include "update/part_file.h"

namespace tolvaren {

inline constexpr size_t kDownloadBufferSize = 65536;

// The most a download may bring: the size the manifest lists for the file it names.
struct SizeBound {
  int64_t maxBytes = -1;     // -1: no bound
  std::string manifestPath;  // named by the error
};

// Where a download's progress goes: "update:fileProgress" (when the reply declares its length)
// and "update:totalProgress" (with a running counter and a plan total above 0), after every
// read that brings data.
struct Progress {
  const EventSink& events;
  int64_t planTotal = 0;
  int64_t* runningCounter = nullptr;  // the run's count of bytes received; may be absent
};

// The reply streamed into target + ".part" with the progress events, the data written but
// neither forced to disk nor in place. Once `abandon` is set the transfer stops at its next
// read and the ".part" is removed; so it is when the body passes `bound`.
// With `within` (the install folder as cleanPath leaves it, the start of `target`), the
// folders below it are made as makeDirsWithin makes them, never through a link; without, as
// mkdir -p makes them. `stallTimeoutMs` as http::RequestOptions has it (0: none).
Result<PartFile> fetchPart(http::Client& client, const std::string& url, const std::string& target,
                           const Progress& progress, const std::atomic<bool>* abandon = nullptr,
                           const SizeBound& bound = {}, const std::string& within = {},
                           long stallTimeoutMs = 0);

// One file from `url` in place of `target`: fetchPart, then forced to disk and renamed over it.
Status downloadWithProgress(http::Client& client, const EventSink& events, const std::string& url,
                            const std::string& target, int64_t planTotal, int64_t* runningCounter);

}  // namespace tolvaren
