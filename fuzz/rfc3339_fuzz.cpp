// Any text as a news date: the reader accepts it or refuses it and never crashes; an accepted
// value is within its ranges, and its written form reads back to the same value.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "server/rfc3339.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = tolvaren::parseRFC3339(text);
  if (!value) return 0;
  const tolvaren::DateTime& t = *value;
  if (t.year < 0 || t.year > 9999 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 ||
      t.hour < 0 || t.hour > 23 || t.minute < 0 || t.minute > 59 || t.second < 0 || t.second > 59 ||
      t.nanosecond < 0 || t.nanosecond > 999999999 || t.offsetMinutes < -1439 ||
      t.offsetMinutes > 1439)
    __builtin_trap();
  const std::string written = tolvaren::formatRFC3339(t);
  auto again = tolvaren::parseRFC3339(written);
  if (!again || !(*again == t) || tolvaren::formatRFC3339(*again) != written) __builtin_trap();
  return 0;
}
