// Any news reply body: the stream decoder gives the same answer however the bytes arrive (all
// at once or one at a time), never crashes, and an accepted list's page form is valid UTF-8
// and decodes back to itself.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <streambuf>
#include <string>

#include "base/json_out.h"
#include "base/utf8.h"
#include "server/news.h"

namespace {

// Hands out one byte per read, as a slow connection might.
class OneByteBuf final : public std::streambuf {
 public:
  explicit OneByteBuf(std::string data) : data_(std::move(data)) {}

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (pos_ >= data_.size()) return traits_type::eof();
    char* p = data_.data() + pos_++;
    setg(p, p, p + 1);
    return traits_type::to_int_type(*p);
  }

 private:
  std::string data_;
  size_t pos_ = 0;
};

std::string answer(std::istream& in) {
  auto news = tolvaren::decodeNewsResponse(in);
  if (!news) return "error: " + news.error().text();
  return tolvaren::dumpJson(tolvaren::toJson(news->NewsShort));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  std::istringstream whole(body);
  const std::string first = answer(whole);
  OneByteBuf slow(body);
  std::istream slowIn(&slow);
  if (answer(slowIn) != first) __builtin_trap();
  if (first.rfind("error: ", 0) == 0) return 0;
  if (tolvaren::sanitizeUtf8(first) != first) __builtin_trap();
  std::istringstream again("{\"NewsShort\":" + first + "}");
  if (answer(again) != first) __builtin_trap();
  return 0;
}
