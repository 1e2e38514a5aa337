// A gzip body decoded on the reader's side: each step inflates at most what the reader asked
// for, so memory stays flat and time linear whatever a small compressed body unpacks to.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <string_view>

#include "base/result.h"

namespace tolvaren::http {

// Members that follow one another are read one after another, as gzip readers do.
class GzipInflater {
 public:
  GzipInflater();
  ~GzipInflater();
  GzipInflater(const GzipInflater&) = delete;
  GzipInflater& operator=(const GzipInflater&) = delete;

  // Inflates from `in` into `out`; returns the bytes written and sets `used` to the bytes
  // taken from `in`. Zero bytes written with nothing used means more input is needed.
  Result<size_t> step(std::string_view in, char* out, size_t outSize, size_t& used);
  // Whether the body ended inside a member.
  bool truncated() const { return inMember_; }

 private:
  z_stream z_{};
  bool ok_ = false;
  bool inMember_ = false;
};

}  // namespace tolvaren::http
