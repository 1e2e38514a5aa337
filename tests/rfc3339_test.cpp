// The news dates: the exact accepted form and how it is written back for the page.
#include "server/rfc3339.h"

#include <gtest/gtest.h>

#include "base/utf8.h"

namespace tolvaren {
namespace {

TEST(RFC3339, AcceptedFormsAndHowTheyAreWritten) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"2024-05-01T10:20:30Z", "2024-05-01T10:20:30Z"},
      {"2024-05-01T10:20:30+00:00", "2024-05-01T10:20:30Z"},
      {"2024-05-01T10:20:30-00:00", "2024-05-01T10:20:30Z"},
      {"2024-05-01T10:20:30+02:00", "2024-05-01T10:20:30+02:00"},
      {"2024-05-01T10:20:30-05:30", "2024-05-01T10:20:30-05:30"},
      {"2024-05-01T10:20:30+23:59", "2024-05-01T10:20:30+23:59"},
      {"2024-05-01T10:20:30-23:59", "2024-05-01T10:20:30-23:59"},
      // Fractions: cut (not rounded) to nine digits, trailing zeros dropped, zero left out.
      {"2024-05-01T10:20:30.123456789123Z", "2024-05-01T10:20:30.123456789Z"},
      {"2024-05-01T10:20:30.999999999999Z", "2024-05-01T10:20:30.999999999Z"},
      {"2024-05-01T10:20:30.000000000999Z", "2024-05-01T10:20:30Z"},
      {"2024-05-01T10:20:30.000Z", "2024-05-01T10:20:30Z"},
      {"2024-05-01T10:20:30.1200+01:00", "2024-05-01T10:20:30.12+01:00"},
      {"2024-05-01T10:20:30.5Z", "2024-05-01T10:20:30.5Z"},
      {"2024-05-01T10:20:30.000000001Z", "2024-05-01T10:20:30.000000001Z"},
      {"2024-05-01T10:20:30,25Z", "2024-05-01T10:20:30.25Z"},
      // A one-digit hour is read; the hour is always written with two.
      {"2024-05-01T1:02:03Z", "2024-05-01T01:02:03Z"},
      {"2024-05-01T00:00:00Z", "2024-05-01T00:00:00Z"},
      {"2024-05-01T23:59:59Z", "2024-05-01T23:59:59Z"},
      // Month lengths with leap years.
      {"2024-02-29T12:00:00Z", "2024-02-29T12:00:00Z"},
      {"2000-02-29T12:00:00Z", "2000-02-29T12:00:00Z"},
      {"2023-04-30T12:00:00Z", "2023-04-30T12:00:00Z"},
      {"2023-12-31T12:00:00Z", "2023-12-31T12:00:00Z"},
      {"0000-02-29T00:00:00Z", "0000-02-29T00:00:00Z"},
      {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z"},
      {"9999-12-31T23:59:59.999999999Z", "9999-12-31T23:59:59.999999999Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto parsed = parseRFC3339(c.in);
    ASSERT_TRUE(parsed.ok()) << parsed.error().text();
    EXPECT_EQ(formatRFC3339(*parsed), c.out);
  }
}

TEST(RFC3339, KeepsTheWrittenOffsetAndEveryField) {
  auto parsed = parseRFC3339("2024-05-01T10:20:30.25-05:30");
  ASSERT_TRUE(parsed.ok());
  const DateTime want{2024, 5, 1, 10, 20, 30, 250000000, -330};
  EXPECT_EQ(*parsed, want);
}

TEST(RFC3339, RefusedForms) {
  const char* const cases[] = {
      "",
      "2024-05-01 10:20:30Z",        // space for 'T'
      "2024-05-01t10:20:30Z",        // lower-case 't'
      "2024-05-01T10:20:30",         // no zone
      "2024-05-01T10:20:30z",        // lower-case 'z'
      "2024-05-01T10:20:30+0200",    // zone without its colon
      "2024-05-01T10:20:30+02",      // zone without minutes
      "2024-05-01T10:20:30+2:00",    // one-digit zone hour
      "2024-05-01T10:20:30+24:00",   // zone hour out of range
      "2024-05-01T10:20:30+02:60",   // zone minutes out of range
      "2024-05-01T10:20:30 +02:00",  // space before the zone
      "2024-05-01T10:20:30.Z",       // separator without digits
      "2024-05-01T10:20:30.5.5Z",    // two fractions
      "2024-05-01T10:20:30ZZ",       // text after the zone
      "2024-05-01T10:20:30Z ",       // white space after
      " 2024-05-01T10:20:30Z",       // white space before
      "2024-05-01T10:20:30Z\n",
      "2024-05-01T10:20Z",      // no seconds
      "2024-05-01T24:00:00Z",   // hour out of range
      "2024-05-01T123:00:00Z",  // three-digit hour
      "2024-05-01T10:60:00Z",   // minutes out of range
      "2024-05-01T10:20:60Z",   // no leap second
      "2024-05-01T10:2:30Z",    // one-digit minutes
      "2024-05-01T10:20:3Z",    // one-digit seconds
      "2023-02-29T00:00:00Z",   // not a leap year
      "1900-02-29T00:00:00Z",   // century, not a leap year
      "2024-04-31T00:00:00Z",   // April has 30 days
      "2024-01-32T00:00:00Z",
      "2024-01-00T00:00:00Z",
      "2024-13-01T00:00:00Z",
      "2024-00-01T00:00:00Z",
      "2024-1-01T00:00:00Z",    // one-digit month
      "2024-01-1T00:00:00Z",    // one-digit day
      "24-01-01T00:00:00Z",     // two-digit year
      "02024-01-01T00:00:00Z",  // five-digit year
      "+2024-01-01T00:00:00Z",
      "-2024-01-01T00:00:00Z",
      "2024/01/01T00:00:00Z",
      "2024-01-01",                  // a date alone
      "T10:20:30Z",                  // a time alone
      "2024-05-01T10:20:30\\u005a",  // an escape is not resolved
      "\xEF\xBC\x92\xEF\xBC\x90\xEF\xBC\x92\xEF\xBC\x94-01-01T00:00:00Z",  // full-width digits
  };
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    auto parsed = parseRFC3339(c);
    EXPECT_FALSE(parsed.ok()) << formatRFC3339(*parsed);
  }
}

TEST(RFC3339, RefusalNamesTheTextAndStaysValidUtf8) {
  const std::string text = "2024-05-01\xFFT10:20:30Z";
  auto parsed = parseRFC3339(text);
  ASSERT_FALSE(parsed.ok());
  const std::string& error = parsed.error().text();
  EXPECT_EQ(sanitizeUtf8(error), error);
  EXPECT_NE(error.find("2024-05-01\xEF\xBF\xBDT10:20:30Z"), std::string::npos) << error;
  // A NUL inside the text does not cut the error short.
  auto withNul = parseRFC3339(std::string("2024-05-01T10:20:30Z\0tail", 25));
  ASSERT_FALSE(withNul.ok());
  EXPECT_NE(withNul.error().text().find("tail"), std::string::npos);
}

TEST(RFC3339, ZeroValueIsMidnightOfYearOneInUtc) {
  EXPECT_EQ(formatRFC3339(DateTime{}), "0001-01-01T00:00:00Z");
}

}  // namespace
}  // namespace tolvaren
