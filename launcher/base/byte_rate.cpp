/*
 * Reads a rate in one pass: a last letter sets the unit and is cut off, the rest is summed up
 * digit by digit, and the product is rounded down, so "1.5M" gives 1.5 * 1048576 = 1572864.
 */
#include "base/byte_rate.h"

#include <cmath>
#include <string>

#include "base/quoted_name.h"

namespace tolvaren {

Result<int64_t> parseByteRate(std::string_view text) {
  auto bad = [&] {
    return Error(quotedName(std::string(text)) +
                 " is not a rate in bytes per second (for example 800k, 5M or 0)");
  };
  std::string_view number = text;
  double unit = 1;
  if (!number.empty()) {
    switch (number.back()) {
      case 'k':
      case 'K':
        unit = 1024.0;
        break;
      case 'm':
      case 'M':
        unit = 1024.0 * 1024;
        break;
      case 'g':
      case 'G':
        unit = 1024.0 * 1024 * 1024;
        break;
      default:
        break;
    }
    if (unit != 1) number.remove_suffix(1);
  }
  double value = 0;
  int digits = 0, points = 0;
  double scale = 1;
  for (const char c : number) {
    if (c == '.') {
      if (++points > 1) return bad();
    } else if (c >= '0' && c <= '9') {
      ++digits;
      if (points == 0) {
        value = value * 10 + (c - '0');
      } else {
        scale /= 10;
        value += (c - '0') * scale;
      }
    } else {
      return bad();
    }
  }
  // Refuses text without a digit, such as "." or "k", and keeps the digits within what a double
  // holds exactly as a whole number.
  if (digits == 0 || digits > 15) return bad();
  const double bytes = std::floor(value * unit);
  // Bounds the product so that the cast below fits int64_t.
  if (bytes > 1e15) return bad();
  // A rate above 0 that rounds down to nothing would read as "no limit": one byte a second.
  if (bytes < 1 && value > 0) return int64_t{1};
  return static_cast<int64_t>(bytes);
}

}  // namespace tolvaren
