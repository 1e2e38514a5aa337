// SHA-256 (FIPS 180-4) over a stream of bytes, and over whole files: the system's digest
// (OpenSSL on POSIX, CNG on Windows; launcher/os/sha256_*.cpp) behind one class.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "result.h"

namespace tolvaren {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  // False when the library could not set the digest up (out of memory).
  bool ok() const { return ready_; }

  void update(const void* data, size_t size);
  // The digest of everything given so far, as 64 lower-case hexadecimal digits.
  std::string hex();

 private:
  // The 32 bytes of the digest (the system's part; hex() spells them).
  void finish(unsigned char (&out)[32]);

  struct State;
  struct Free {
    void operator()(State* state) const;
  };
  std::unique_ptr<State, Free> state_;
  bool ready_ = false;
};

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

// Whether two hex digests are equal without regard to letter case.
bool digestEquals(std::string_view a, std::string_view b);

}  // namespace tolvaren
