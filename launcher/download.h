// The file-level steps of the updater: folders, the digest, and putting a finished download
// in place of its target without a moment in which the target is missing or partial.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "result.h"

namespace tolvaren {

inline constexpr size_t kDownloadBufferSize = 65536;
inline constexpr int kReplaceAttempts = 10;
inline constexpr int kReplacePauseMs = 200;

// "OP PATH: reason" from an errno value.
Error pathError(const char* op, const std::string& path, int err);

// Creates the folder that will hold `filePath` with every missing ancestor (0755).
Status ensureDir(const std::string& filePath);

// Creates `dir` with every missing ancestor (0755); an existing folder is fine.
Status makeDirs(const std::string& dir);

// Renames `partPath` over `target` (atomic on POSIX), falling back to removing the target
// only when the rename cannot replace it (an empty folder in the way), then syncs the
// folder. Up to kReplaceAttempts attempts kReplacePauseMs apart.
Status atomicReplace(const std::string& partPath, const std::string& target);

// atomicReplace without the folder sync, for callers that sync many renames at once.
Status replaceUnsynced(const std::string& partPath, const std::string& target);

// Makes the entries of a folder (new names, renames) survive a power cut. Some file systems
// refuse to sync a folder; the entries are in place all the same, so that is not an error.
void syncDir(const std::string& dir);

// The folder part of a path ("" for a bare name).
std::string parentOf(const std::string& path);

// A download whose every byte is written to its temporary file beside the target, which is
// still open: neither forced to disk nor in place yet. Closes the file when it goes.
class PartFile {
 public:
  PartFile(std::string part, std::string target, int fd)
      : part_(std::move(part)), target_(std::move(target)), fd_(fd) {}
  PartFile(PartFile&& other) noexcept
      : part_(std::move(other.part_)), target_(std::move(other.target_)), fd_(std::exchange(other.fd_, -1)) {}
  PartFile& operator=(PartFile&&) = delete;
  PartFile(const PartFile&) = delete;
  ~PartFile();

  const std::string& part() const { return part_; }
  const std::string& target() const { return target_; }
  int fd() const { return fd_; }
  // Forces the data to disk, then closes ("sync PART: ..." or "close PART: ...").
  Status syncAndClose();
  // Closes only, for a caller that has made the data durable another way.
  Status close();
  // Closes and removes the temporary file.
  void discard();

 private:
  std::string part_, target_;
  int fd_;
};

// The most a download may bring: the size the manifest lists for the file it names.
struct SizeBound {
  int64_t maxBytes = -1;     // -1: no bound
  std::string manifestPath;  // named by the error
};

struct FileDigest {
  int64_t size = 0;
  std::string sha256;  // 64 lower-case hex digits
};

// The SHA-256 of a regular file's whole content, streamed. Anything else (a folder, a FIFO, a
// device) is an error, found without reading or waiting.
Result<FileDigest> sha256File(const std::string& path);
// The same over an open file from its start; `path` names it in errors.
Result<FileDigest> sha256Fd(int fd, const std::string& path);

// Whether two hex digests are equal without regard to letter case.
bool digestEquals(std::string_view a, std::string_view b);

}  // namespace tolvaren
