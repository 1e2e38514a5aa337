// The debug log on POSIX: the stamp in named time zones (TZ with IANA zone names, which the
// Windows C runtime does not read), and what may stand in the log's place.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include <sys/stat.h>

#include "files.h"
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

// The log is never written through a link in its place, nor into a FIFO: the open fails and the
// log goes on to standard error, the link's target untouched.
TEST(DebugLog, OpensNoLinkAndNoFifoInItsPlace) {
  testing::TempDir dir;
  const auto target = dir.path() / "elsewhere.txt";
  testing::writeFile(target, "kept");
  const auto link = dir.path() / "launcher_debug.log";
  std::filesystem::create_symlink(target, link);
  EXPECT_FALSE(debuglog::open(link.c_str()));
  debuglog::print("not through the link");
  EXPECT_EQ(testing::readFile(target), "kept");
  const auto fifo = dir.path() / "fifo.log";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(debuglog::open(fifo.c_str()));  // without waiting for a reader
  const auto plain = dir.path() / "plain.log";
  EXPECT_TRUE(debuglog::open(plain.c_str()));
  debuglog::print("written");
  debuglog::close();
  EXPECT_NE(testing::readFile(plain).find("written"), std::string::npos);
}

}  // namespace
}  // namespace tolvaren
