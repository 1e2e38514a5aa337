/*
 * Formats in two passes, one to measure and one to write, and wraps the same text as an Error for
 * errorf.
 */
#include "base/strformat.h"

#include <cstdio>

#include "base/result.h"

namespace tolvaren {

std::string vstrformat(const char* fmt, va_list args) {
  va_list copy;
  // The measuring pass uses up its argument list, so it gets a copy and `args` stays fresh for the
  // second.
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  if (n <= 0) return {};
  // One byte more for the terminating NUL, dropped by the resize: "abc" takes 4, then 3.
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), fmt, args);
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string strformat(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string out = vstrformat(fmt, args);
  va_end(args);
  return out;
}

Error errorf(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string out = vstrformat(fmt, args);
  va_end(args);
  return Error(std::move(out));
}

}  // namespace tolvaren
