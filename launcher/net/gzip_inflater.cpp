/*
 * Decodes a gzip body piecemeal: each step lends zlib the caller's two buffers, while the stream
 * state carries over, so input may split anywhere.
 */
#include "net/gzip_inflater.h"

#include <algorithm>
#include <climits>
#include <string>

namespace tolvaren::http {

GzipInflater::GzipInflater() {
  // Adding 16 makes zlib take a gzip wrapper only; zlib-wrapped or raw deflate data fails.
  ok_ = inflateInit2(&z_, 16 + MAX_WBITS) == Z_OK;
}

GzipInflater::~GzipInflater() {
  if (ok_) inflateEnd(&z_);
}

Result<size_t> GzipInflater::step(std::string_view in, char* out, size_t outSize, size_t& used) {
  if (!ok_) return Error("gzip: cannot initialise the decoder");
  z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  const uInt inSize = static_cast<uInt>(std::min<size_t>(in.size(), UINT_MAX));
  const uInt room = static_cast<uInt>(std::min<size_t>(outSize, UINT_MAX));
  z_.avail_in = inSize;
  z_.next_out = reinterpret_cast<Bytef*>(out);
  z_.avail_out = room;
  const int ret = inflate(&z_, Z_NO_FLUSH);
  used = inSize - z_.avail_in;
  const size_t written = room - z_.avail_out;
  // Set before the end check, so a member finishing in this very step clears it again.
  if (used > 0) inMember_ = true;
  if (ret == Z_STREAM_END) {
    inMember_ = false;
    inflateReset(&z_);
  } else if (ret != Z_OK && ret != Z_BUF_ERROR) {
    return Error(std::string("gzip: ") + (z_.msg ? z_.msg : "invalid data"));
  }
  return written;
}

}  // namespace tolvaren::http
