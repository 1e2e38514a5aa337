// The file-level steps of the updater: folders, the digest, and putting a finished download
// in place of its target without a moment in which the target is missing or partial.
#pragma once

#include <cstdint>
#include <string>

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

struct FileDigest {
  int64_t size = 0;
  std::string sha256;  // 64 lower-case hex digits
};

// The SHA-256 of a file's whole content, streamed.
Result<FileDigest> sha256File(const std::string& path);

// Whether two hex digests are equal without regard to letter case.
bool digestEquals(std::string_view a, std::string_view b);

}  // namespace tolvaren
