/*
 * Turns date-time text into a DateTime and back. Parsing runs one Reader through date, 'T', time
 * and zone in that order, each step starting where the last one stopped; the first failure ends
 * the chain and its reason goes into the error. The offset is stored beside the clock fields and
 * never applied to them, so a parsed value prints back with the same local time and offset.
 */
#include "server/rfc3339.h"

#include <cstdio>
#include <utility>

#include "base/strformat.h"
#include "base/utf8.h"

namespace tolvaren {
namespace {

// The century rule: 1900 has no 29 February, 2000 has one.
bool isLeapYear(int year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// `month` must already be 1 to 12, since it indexes the table unchecked.
int daysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// A cursor over the text that reads fixed-width fields; every reader fails on a short or
// wrong field and leaves the reason behind.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool atEnd() const { return pos_ == text_.size(); }
  bool peekDigit() const { return pos_ < text_.size() && isDigit(text_[pos_]); }
  bool peek(char c) const { return pos_ < text_.size() && text_[pos_] == c; }
  const std::string& reason() const { return reason_; }

  // Takes exactly `width` digits: "7" fails a two-digit field, and a third digit is left for the
  // next reader to refuse. `out` is written only once the range check has passed.
  bool number(size_t width, int lo, int hi, int& out, const char* name) {
    int value = 0;
    for (size_t i = 0; i < width; ++i) {
      if (!peekDigit()) return fail(strformat("expected %zu digits of %s", width, name));
      value = value * 10 + (text_[pos_++] - '0');
    }
    if (value < lo || value > hi) return fail(strformat("%s out of range", name));
    out = value;
    return true;
  }
  bool literal(char c, const char* what) {
    if (!peek(c)) return fail(what);
    ++pos_;
    return true;
  }
  // Does not check for the end of the text, so callers peek first.
  char take() { return text_[pos_++]; }
  bool fail(std::string reason) {
    reason_ = std::move(reason);
    return false;
  }

 private:
  static bool isDigit(char c) { return c >= '0' && c <= '9'; }

  std::string_view text_;
  size_t pos_ = 0;
  std::string reason_;
};

bool readDate(Reader& r, DateTime& out) {
  if (!r.number(4, 0, 9999, out.year, "year") || !r.literal('-', "expected '-' after year") ||
      !r.number(2, 1, 12, out.month, "month") || !r.literal('-', "expected '-' after month"))
    return false;
  // The day comes last because its upper limit needs the year and month: 2023-02-29 meets a limit
  // of 28 and fails, 2024-02-29 passes.
  return r.number(2, 1, daysInMonth(out.year, out.month), out.day, "day");
}

bool readTime(Reader& r, DateTime& out) {
  // The hour may be written with one digit; minutes and seconds always have two.
  if (!r.peekDigit()) return r.fail("expected digits of hour");
  int first = r.take() - '0';
  out.hour = first;
  if (r.peekDigit()) out.hour = first * 10 + (r.take() - '0');
  if (out.hour > 23) return r.fail("hour out of range");
  // Seconds stop at 59, so a leap second written as 60 is refused.
  if (!r.literal(':', "expected ':' after hour") || !r.number(2, 0, 59, out.minute, "minute") ||
      !r.literal(':', "expected ':' after minute") || !r.number(2, 0, 59, out.second, "second"))
    return false;
  if (r.peek('.') || r.peek(',')) {
    r.take();
    if (!r.peekDigit()) return r.fail("expected digits after the decimal separator");
    int digits = 0;
    int32_t nanos = 0;
    // Digits past the ninth are below a nanosecond: checked, then dropped without rounding.
    while (r.peekDigit()) {
      const int d = r.take() - '0';
      // Nine digits give at most 999999999, which fits an int32_t.
      if (digits < 9) nanos = nanos * 10 + d;
      ++digits;
    }
    // Scales a short fraction to nanoseconds: ".5" leaves nanos at 5 after one digit, and eight
    // more steps make it 500000000.
    for (; digits < 9; ++digits) nanos *= 10;
    out.nanosecond = nanos;
  }
  return true;
}

bool readZone(Reader& r, DateTime& out) {
  if (r.peek('Z')) {
    r.take();
    out.offsetMinutes = 0;
    return true;
  }
  if (!r.peek('+') && !r.peek('-')) return r.fail("missing time zone");
  const int sign = r.take() == '-' ? -1 : 1;
  int hours = 0, minutes = 0;
  if (!r.number(2, 0, 23, hours, "time zone hour") ||
      !r.literal(':', "expected ':' in time zone offset") ||
      !r.number(2, 0, 59, minutes, "time zone minute"))
    return false;
  // "-05:30" becomes -(5 * 60 + 30) = -330. Both "+00:00" and "-00:00" become 0, which is later
  // written as 'Z'.
  out.offsetMinutes = sign * (hours * 60 + minutes);
  return true;
}

}  // namespace

Result<DateTime> parseRFC3339(std::string_view text) {
  Reader r(text);
  DateTime value;
  bool ok = readDate(r, value) && r.literal('T', "expected 'T' between date and time") &&
            readTime(r, value) && readZone(r, value);
  // Checked only after success, so that an earlier reason is not overwritten.
  if (ok && !r.atEnd()) ok = r.fail("extra text after the time zone");
  if (ok) return value;
  // The text comes from a server and may hold anything; the error must stay valid UTF-8.
  return Error("parsing time \"" + quotedPrefix(text) + "\" as RFC 3339: " + r.reason());
}

std::string formatRFC3339(const DateTime& value) {
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", value.year, value.month,
                        value.day, value.hour, value.minute, value.second);
  std::string out(buf, static_cast<size_t>(n));
  if (value.nanosecond != 0) {
    n = std::snprintf(buf, sizeof buf, ".%09d", static_cast<int>(value.nanosecond));
    // The value is not zero, so trimming stops at a digit before it reaches the point:
    // ".500000000" becomes ".5".
    std::string fraction(buf, static_cast<size_t>(n));
    while (fraction.back() == '0') fraction.pop_back();
    out += fraction;
  }
  if (value.offsetMinutes == 0) {
    out += 'Z';
  } else {
    // The sign is split off first, because dividing -330 directly would make both hours and
    // minutes negative; 330 gives 5 and 30, written "-05:30".
    const int abs = value.offsetMinutes < 0 ? -value.offsetMinutes : value.offsetMinutes;
    n = std::snprintf(buf, sizeof buf, "%c%02d:%02d", value.offsetMinutes < 0 ? '-' : '+', abs / 60,
                      abs % 60);
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

}  // namespace tolvaren
