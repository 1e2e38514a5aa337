// The debug log's stamp in named time zones: TZ with IANA zone names, as a POSIX C library
// reads it (the Windows C runtime knows only its own "NAME-offset" form).
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "local/log.h"

namespace tolvaren {
namespace {

TEST(DebugLog, StampIsLocalDateAndTimeInTwentyCharacters) {
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(debuglog::stamp(0), "1970/01/01 00:00:00 ");
  EXPECT_EQ(debuglog::stamp(1766012345), "2025/12/17 22:59:05 ");
  setenv("TZ", "Europe/Madrid", 1);
  tzset();
  EXPECT_EQ(debuglog::stamp(1766012345), "2025/12/17 23:59:05 ");
  unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace tolvaren
