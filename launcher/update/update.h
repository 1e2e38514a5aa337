// The update run: the manifest fetched and planned, every planned file downloaded, verified
// and put in place, with the progress events; and the run's address rule for client files.
#pragma once

#include <string>
#include <vector>

#include "base/events.h"
#include "base/minisign.h"
#include "base/result.h"
#include "local/disk_space.h"
#include "net/http.h"
#include "update/retry.h"

namespace tolvaren {

// The address of a manifest entry without its own "url": the server file base when it is a
// web address ("http..."), else the manifest's base, then one '/', then the path as written.
std::string buildFileURL(const std::string& manifestBase, const std::string& manifestPath,
                         const std::string& serverFileBase);

// How a run may go. Every request of the run (signature, manifest, files) ends when its server
// sends nothing for the stall limit, and is tried again, with the pauses of the retry policy,
// after that and after any other failure a short drop or a busy server explains
// (update/retry.h); a file's download continues where the last try broke off. After the last
// try the run ends with that try's failure. A file that does not match its digest is fetched
// once more, from zero.
struct RunOptions {
  long stallTimeoutMs = 0;        // 0: no limit
  int64_t maxBytesPerSecond = 0;  // the files' download rate; 0: no limit
  RetryPolicy retry = {};
};

// One update run, whole.
struct UpdateRequest {
  std::string origin;        // the game web server
  std::string manifestPath;  // the manifest's path on it
  std::string installDir;
  // With update keys, the manifest counts only when its signature verifies with one of them
  // (update/manifest_signature.h); without, no signature is asked for.
  std::vector<minisign::PublicKey> keys = {};
  FreeSpaceQuery freeSpace = freeBytes;  // asked after planning, before anything is fetched
  RunOptions options = {};
};

// The run: the manifest fetched and planned, the launcher's stale temporary files cleared, the
// room checked, every planned file downloaded, verified and put in place, with the progress
// events. Runs must not overlap: the caller keeps them apart.
Status runUpdate(http::Client& client, const EventSink& events, const UpdateRequest& request);

}  // namespace tolvaren
