// The debug log: line format, joining, serialised writers, and the fall-back to standard error.
#include "local/log.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "files.h"
#include "log_stamp.h"

namespace tolvaren {
namespace {

using testing::lines;

TEST(DebugLog, WritesOneStampedLinePerEntryAndAppends) {
  testing::TempDir dir;
  const auto path = dir.path() / "launcher_debug.log";
  testing::writeFile(path, "earlier run\n");
  ASSERT_TRUE(debuglog::open(path.string().c_str()));
  debuglog::print("plain");
  debuglog::print("ends in newline\n");
  debuglog::println("joined", 42, "values");
  debuglog::printf("format %s=%d", "x", 7);
  // One entry gets one stamp even when it spans lines, so "lines" lands in the file with no stamp
  // before it.
  debuglog::print("two\nlines");
  debuglog::print("");
  debuglog::close();
  const auto got = lines(testing::readFile(path));
  // Eight lines: one from the earlier run, five that start with a stamp and carry text, the
  // unstamped "lines", and the stamp of the empty entry.
  ASSERT_EQ(got.size(), 8u);
  EXPECT_EQ(got[0], "earlier run");
  const char* expected[] = {"plain", "ends in newline", "joined 42 values", "format x=7", "two"};
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_TRUE(testing::hasLogStamp(got[i + 1])) << got[i + 1];
    EXPECT_EQ(got[i + 1].substr(20), expected[i]);
  }
  EXPECT_EQ(got[6], "lines");
  EXPECT_EQ(got[7].size(), 20u);  // an empty entry is the stamp alone
}

TEST(DebugLog, ALogPastItsSizeStartsAgainWithThePreviousKept) {
  testing::TempDir dir;
  const auto path = dir.path() / "launcher_debug.log";
  const auto previous = dir.path() / "launcher_debug.log.1";
  // The file is exactly kRotateBytes long. The size is compared when the log is opened and only a
  // larger file is moved aside, so the first open appends and its entry takes the file past the
  // limit for the second.
  const std::string atTheLimit(static_cast<size_t>(debuglog::kRotateBytes), 'a');
  testing::writeFile(path, atTheLimit);
  testing::writeFile(previous, "older");
  ASSERT_TRUE(debuglog::open(path.string().c_str()));  // at the limit: appended to
  debuglog::print("one");
  debuglog::close();
  EXPECT_EQ(testing::readFile(previous), "older");
  ASSERT_TRUE(
      debuglog::open(path.string().c_str()));  // past it: moved aside, replacing the older one
  debuglog::print("two");
  debuglog::close();
  // Only the start is compared, because the moved file also ends with the stamped "one" line.
  EXPECT_EQ(testing::readFile(previous).substr(0, atTheLimit.size()), atTheLimit);
  EXPECT_EQ(testing::readFile(path).substr(20), "two\n");
}

TEST(DebugLog, ConcurrentWritersNeverInterleaveWithinALine) {
  testing::TempDir dir;
  const auto path = dir.path() / "log";
  ASSERT_TRUE(debuglog::open(path.string().c_str()));
  std::vector<std::thread> writers;
  for (int t = 0; t < 8; ++t)
    writers.emplace_back([t] {
      // Each writer has its own letter and length, from 200 times 'a' to 207 times 'h', so a cut
      // line or a foreign byte shows up in the comparison below.
      const std::string payload(200 + t, static_cast<char>('a' + t));
      for (int i = 0; i < 300; ++i) debuglog::println("writer", t, payload);
    });
  // Every writer must be finished before close, or late entries would miss the file and the count
  // of 2400 would fail.
  for (auto& w : writers) w.join();
  debuglog::close();
  const auto got = lines(testing::readFile(path));
  ASSERT_EQ(got.size(), 8u * 300u);
  for (const auto& line : got) {
    // "writer T " and T's own payload, whole: no other writer's bytes inside.
    ASSERT_TRUE(testing::hasLogStamp(line)) << line;
    const std::string entry = testing::withoutLogStamp(line);
    ASSERT_EQ(entry.substr(0, 7), "writer ") << line;
    // The entry reads "writer T payload": the digit is at index 7, a space at 8 and the payload
    // starts at 9. One digit is enough for the eight writers.
    const int t = entry[7] - '0';
    ASSERT_TRUE(t >= 0 && t < 8) << line;
    ASSERT_EQ(entry.substr(9), std::string(200 + t, static_cast<char>('a' + t))) << line;
  }
}

TEST(DebugLog, FallsBackToStandardErrorWhenTheFileCannotBeOpened) {
  testing::TempDir dir;
  std::filesystem::create_directory(dir.path() / "launcher_debug.log");  // a folder in the way
  EXPECT_FALSE(debuglog::open((dir.path() / "launcher_debug.log").string().c_str()));
  ::testing::internal::CaptureStderr();
  // The capture starts after the failed open, so it holds this entry and nothing the open may have
  // written.
  debuglog::print("to stderr");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(testing::hasLogStamp(err)) << err;
  EXPECT_EQ(testing::withoutLogStamp(err), "to stderr\n");
}

}  // namespace
}  // namespace tolvaren
