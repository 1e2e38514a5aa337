// The SHA-256 of a file's content, read from its start through the operating system's calls.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/result.h"

namespace tolvaren {

struct FileDigest {
  int64_t size = 0;
  std::string sha256;  // 64 lower-case hex digits
};

// The SHA-256 of a regular file's whole content, streamed `readSize` bytes at a time. Anything
// else (a folder, a FIFO, a device) is an error, found without reading or waiting. `onRead`
// (optional) hears of every stretch read, for a progress display.
Result<FileDigest> sha256File(const std::string& path, size_t readSize = 65536,
                              const std::function<void(int64_t)>& onRead = {});
// The same over an open file from its start; `path` names it in errors.
Result<FileDigest> sha256Fd(int fd, const std::string& path, size_t readSize = 65536,
                            const std::function<void(int64_t)>& onRead = {});

}  // namespace tolvaren
