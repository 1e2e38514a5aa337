// The debug log: line format, joining, serialised writers, and the fall-back to standard error.
#include "log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <regex>
#include <sstream>
#include <thread>

#include "bridge_process.h"

namespace tolvaren {
namespace {

const std::regex kStamped(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} .*)");

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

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

TEST(DebugLog, WritesOneStampedLinePerEntryAndAppends) {
  testing::TempDir dir;
  const auto path = dir.path() / "launcher_debug.log";
  testing::writeFile(path, "earlier run\n");
  ASSERT_TRUE(debuglog::open(path.c_str()));
  debuglog::print("plain");
  debuglog::print("ends in newline\n");
  debuglog::println("joined", 42, "values");
  debuglog::printf("format %s=%d", "x", 7);
  debuglog::print("two\nlines");
  debuglog::print("");
  debuglog::close();
  const auto got = lines(testing::readFile(path));
  ASSERT_EQ(got.size(), 8u);
  EXPECT_EQ(got[0], "earlier run");
  const char* expected[] = {"plain", "ends in newline", "joined 42 values", "format x=7", "two"};
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_TRUE(std::regex_match(got[i + 1], kStamped)) << got[i + 1];
    EXPECT_EQ(got[i + 1].substr(20), expected[i]);
  }
  EXPECT_EQ(got[6], "lines");
  EXPECT_EQ(got[7].size(), 20u);  // an empty entry is the stamp alone
}

TEST(DebugLog, ConcurrentWritersNeverInterleaveWithinALine) {
  testing::TempDir dir;
  const auto path = dir.path() / "log";
  ASSERT_TRUE(debuglog::open(path.c_str()));
  std::vector<std::thread> writers;
  for (int t = 0; t < 8; ++t)
    writers.emplace_back([t] {
      const std::string payload(200 + t, static_cast<char>('a' + t));
      for (int i = 0; i < 300; ++i) debuglog::println("writer", t, payload);
    });
  for (auto& w : writers) w.join();
  debuglog::close();
  const auto got = lines(testing::readFile(path));
  ASSERT_EQ(got.size(), 8u * 300u);
  const std::regex whole(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} writer (\d) ([a-h])\2{199,})");
  for (const auto& line : got) ASSERT_TRUE(std::regex_match(line, whole)) << line;
}

TEST(DebugLog, FallsBackToStandardErrorWhenTheFileCannotBeOpened) {
  testing::TempDir dir;
  std::filesystem::create_directory(dir.path() / "launcher_debug.log");  // a folder in the way
  EXPECT_FALSE(debuglog::open((dir.path() / "launcher_debug.log").c_str()));
  ::testing::internal::CaptureStderr();
  debuglog::print("to stderr");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(std::regex_match(err, std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} to stderr\n)")))
      << err;
}

}  // namespace
}  // namespace tolvaren
