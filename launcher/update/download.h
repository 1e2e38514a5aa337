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

inline constexpr int64_t kResumeRecordMinBytes = 256 << 10;

// One client file to fetch, and how.
struct DownloadRequest {
  std::string url;
  std::string target;  // where the file goes; its bytes go to target + ".part" first
  // The install folder as cleanPath leaves it (the start of `target`): the folders below it are
  // made as makeDirsWithin makes them, never through a link. Empty: as mkdir -p makes them.
  std::string within = {};
  int64_t maxBytes = -1;          // the size the manifest lists; -1: no bound
  std::string manifestPath = {};  // named by the errors
  // The manifest's digest of the file. With it, what an earlier try left in the ".part" for the
  // same entry is continued where it broke off (a range request on condition of the server's
  // validator, see resume_record.h), and a new download of at least kResumeRecordMinBytes is
  // recorded so that a later try can do so.
  std::string sha256 = {};
  long stallTimeoutMs = 0;        // as http::RequestOptions has it (0: none)
  int64_t maxBytesPerSecond = 0;  // 0: no limit
};

// The reply streamed into the ".part", each read counted in `progress`, the data written but
// neither forced to disk nor in place. Once `abandon` is set the transfer stops at its next
// read, and the ".part" stays for a later try, as it does when the transfer breaks off; when
// the body passes `maxBytes` it is removed. A download that is continued and finds the server's
// copy changed, or a range other than the one asked for, starts again from zero.
//
// A server that answers 408, 429, 500, 502, 503 or 504 fails with ErrorKind::ServerBusy and its
// Retry-After; the transfer's own failures keep the kind the request layer gives them.
Result<PartFile> fetchPart(http::Client& client, const DownloadRequest& request, Progress& progress,
                           const std::atomic<bool>* abandon = nullptr);

}  // namespace tolvaren
