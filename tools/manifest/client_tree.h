// The operator's view of a client folder: which files a manifest lists, in which order, and
// their digests, worked out the way the launcher will read them back.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/sha256.h"
#include "local/file_digest.h"

namespace tolvaren::manifest_tool {

struct TreeFile {
  std::string path;      // relative, '/'-separated, as it goes into the manifest
  std::string diskPath;  // where to read it
  int64_t size = 0;      // from the folder listing; the digest run gives the final size
};

struct TreeListing {
  std::vector<TreeFile> files;       // sorted by path, byte order
  std::vector<std::string> skipped;  // dot-named files the launcher would pass over
};

// Lists every file below `root`. Links are followed while they stay inside the folder; a link
// that leads out, a broken link, a loop, a special file, a name that is not UTF-8 or holds a
// '\' (a separator for the launcher) make the whole listing fail with a text naming the path.
// `lenient` collects only what can be listed and ignores those faults (for `verify`).
Result<TreeListing> listClientTree(const std::string& root, bool lenient = false);

using Digest = FileDigest;

// Digests of `files`, in the same order, on `jobs` threads. `bytesDone` grows as data is read,
// for a progress display. The first failing file (in list order) fails the whole run unless
// `keepGoing`, in which case a failed file gets an empty digest and its error in `errors`.
struct DigestRun {
  std::vector<Digest> digests;
  std::vector<std::string> errors;  // empty text where the file was read
};
Result<DigestRun> digestFiles(const std::vector<std::string>& diskPaths, unsigned jobs,
                              std::atomic<int64_t>& bytesDone, bool keepGoing = false);

// "prefix/path" with the path's bytes outside the URL's unreserved set percent-encoded, so the
// address stays the file's name whatever characters it holds.
std::string fileURL(const std::string& prefix, const std::string& path);

}  // namespace tolvaren::manifest_tool
