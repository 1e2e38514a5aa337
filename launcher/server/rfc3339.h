// A small strict RFC 3339 date-time reader and writer for the news dates.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tolvaren {

// A date and time with the UTC offset it was written with. The default value is the zero
// date-time, midnight UTC on 1 January of the year 1.
struct DateTime {
  int year = 1, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0;
  int32_t nanosecond = 0;
  int offsetMinutes = 0;  // east of UTC
  bool operator==(const DateTime&) const = default;
};

// Reads the exact accepted form; anything else is an error naming the text.
Result<DateTime> parseRFC3339(std::string_view text);
// Writes RFC 3339: the fraction only when not zero (trailing zeros dropped), 'Z' for a zero offset.
std::string formatRFC3339(const DateTime& value);

}  // namespace tolvaren
