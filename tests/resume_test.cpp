// Continuing a cut download: the record its temporary file keeps for the next try, and whole
// update runs against a file whose server and network fail in the ways real ones do.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/console.h"
#include "files.h"
#include "flaky_run.h"
#include "routed_server.h"
#include "update/resume_record.h"
#include "update/update.h"
#include "update_fixtures.h"

namespace tolvaren {
namespace {

using testing::TempDir;
using testing::writeFile;

const std::string kDigest(64, 'a');

TEST(ResumeRecord, KeptBesideThePartUnderADotName) {
  EXPECT_EQ(resumeRecordPath("/games/client/data/big.pak.part"),
            "/games/client/data/.big.pak.part.resume");
  EXPECT_EQ(resumeRecordPath("big.pak.part"), ".big.pak.part.resume");
  EXPECT_EQ(partNameOfRecord(".big.pak.part.resume"), "big.pak.part");
  for (const char* other : {".part.resume", "big.pak.part.resume", ".big.pak.resume", ".x.part"})
    EXPECT_EQ(partNameOfRecord(other), "") << other;
}

TEST(ResumeRecord, ReadsBackWhatWasWritten) {
  TempDir tmp;
  const std::string part = (tmp.path() / "big.pak.part").string();
  const ResumeRecord record{kDigest, 3 << 20, "\"5f3a-1a2b\""};
  ASSERT_TRUE(writeResumeRecord(part, record));
  ASSERT_TRUE(writeResumeRecord(part, record));  // written anew over the last one
  const auto read = readResumeRecord(part);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->sha256, record.sha256);
  EXPECT_EQ(read->size, record.size);
  EXPECT_EQ(read->validator, record.validator);
  removeResumeRecord(part);
  EXPECT_FALSE(readResumeRecord(part).has_value());
}

TEST(ResumeRecord, ADamagedRecordReadsAsNone) {
  const std::string good = "tolvaren-resume 1\n" + kDigest + "\n1024\n\"v1\"\n";
  for (const std::string& text : {
           std::string(),
           good.substr(0, good.size() - 1),  // cut off before its last line ended
           "tolvaren-resume 2\n" + kDigest + "\n1024\n\"v1\"\n",
           std::string("tolvaren-resume 1\nabc\n1024\n\"v1\"\n"),
           "tolvaren-resume 1\n" + kDigest + "\n-1\n\"v1\"\n",
           "tolvaren-resume 1\n" + kDigest + "\n1024\nW/\"v1\"\n",
           good + "more\n",
           "tolvaren-resume 1\n" + kDigest + "\n1024\n" + std::string(5000, 'x') + "\n",
       }) {
    SCOPED_TRACE(text.substr(0, 60));
    TempDir tmp;
    const std::string part = (tmp.path() / "f.part").string();
    writeFile(resumeRecordPath(part), text);
    EXPECT_FALSE(readResumeRecord(part).has_value());
  }
}

TEST(ResumeRecord, OnlyValidatorsThatCanTravelInIfRange) {
  EXPECT_TRUE(usableValidator("\"abc\""));
  EXPECT_TRUE(usableValidator("Tue, 14 Nov 2023 22:13:20 GMT"));
  EXPECT_FALSE(usableValidator(""));
  EXPECT_FALSE(usableValidator("W/\"abc\""));  // a weak ETag proves nothing about the bytes
  EXPECT_FALSE(usableValidator("\"a\r\nX-Injected: 1\""));
  EXPECT_FALSE(usableValidator(std::string(600, 'a')));
  TempDir tmp;
  EXPECT_FALSE(writeResumeRecord((tmp.path() / "f.part").string(), {kDigest, 1, "W/\"abc\""}));
}

using testing::Fault;
using testing::FlakyRun;
using testing::kSize;

TEST(FlakyServer, EachFaultEndsAsItShould) {
  const Fault drop{Fault::DropAfter, 300'000};
  struct Case {
    const char* name;
    std::vector<Fault> faults;
    std::string failure;              // the start of the run's error; empty: it succeeds
    std::vector<std::string> ranges;  // the Range header of each request
    int64_t bytes;                    // the body bytes the server sent in all
  };
  const std::vector<Case> cases = {
      {"a drop after 300000 bytes, continued", {drop}, "", {"", "bytes=300000-"}, kSize},
      {"two drops", {drop, drop}, "", {"", "bytes=300000-", "bytes=600000-"}, kSize},
      {"a stall after the head", {{Fault::StallAfterHead}}, "", {"", ""}, kSize},
      {"503 then 200", {{Fault::Busy}}, "", {"", ""}, kSize},
      {"429 with Retry-After", {{Fault::Busy, 0, 429, "0"}}, "", {"", ""}, kSize},
      {"a server that ignores ranges",
       {drop, {Fault::IgnoreRange}},
       "",
       {"", "bytes=300000-"},
       300'000 + kSize},
      {"a range answer for other bytes",
       {drop, {Fault::WrongRange}},
       "",
       {"", "bytes=300000-", ""},
       300'000 + kSize},
      {"a busy answer to a range keeps the bytes held",
       {drop, {Fault::Busy}},
       "",
       {"", "bytes=300000-", "bytes=300000-"},
       kSize},
      // Any other answer to a range: the whole file, at once, within the same try.
      {"416 to a range",
       {drop, {Fault::Busy, 0, 416}},
       "",
       {"", "bytes=300000-", ""},
       300'000 + kSize},
      {"404 to a range",
       {drop, {Fault::Busy, 0, 404}},
       "",
       {"", "bytes=300000-", ""},
       300'000 + kSize},
      // All the bytes came, the reply did not end: nothing is left to ask for.
      {"every byte, then a cut", {{Fault::CutAtEnd}}, "", {""}, kSize},
      {"always busy",
       std::vector<Fault>(4, {Fault::Busy}),
       "download SERVER/client/files/big.pak -> http 503",
       {"", "", "", ""},
       0},
      {"404 is never retried",
       {{Fault::Busy, 0, 404}},
       "download SERVER/client/files/big.pak -> http 404",
       {""},
       0},
      // A new copy on the server: If-Range gets the whole new file, which does not match the
      // manifest; fetched once more from zero, it still does not.
      {"a file changed on the server",
       {drop, {Fault::NewVersion}},
       "checksum mismatch for big.pak",
       {"", "bytes=300000-", ""},
       300'000 + 2 * kSize},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlakyRun run;
    run.file->script(c.faults);
    const Status result = run.run();
    if (c.failure.empty()) {
      ASSERT_TRUE(result.ok()) << result.error().text();
      EXPECT_EQ(testing::readFile(run.dir / "big.pak"), run.file->body());
    } else {
      ASSERT_FALSE(result.ok());
      std::string failure = c.failure;
      if (const size_t at = failure.find("SERVER"); at != std::string::npos)
        failure.replace(at, 6, run.server.origin());
      EXPECT_EQ(result.error().text(), failure);
      EXPECT_EQ(testing::readFile(run.dir / "big.pak"), "the installed copy");
    }
    EXPECT_EQ(run.file->rangesAsked(), c.ranges);
    EXPECT_EQ(run.file->bodyBytesSent(), c.bytes);
    // The total on the page never steps back, and a run that succeeds ends it at 1.
    const std::vector<double> total = run.page.total();
    EXPECT_TRUE(std::is_sorted(total.begin(), total.end()));
    if (result.ok()) {
      EXPECT_EQ(total.back(), 1.0);
    }
    // If-Range carries the validator of the first answer.
    for (size_t i = 0; i < c.ranges.size(); ++i) {
      if (!c.ranges[i].empty()) {
        EXPECT_EQ(run.file->ifRangesSent()[i], "\"v1\"");
      }
    }
  }
}

TEST(FlakyServer, TheRetryIsShownWhileTheRunWaits) {
  FlakyRun run;
  run.file->script({{Fault::DropAfter, 1000}, {Fault::Busy, 0, 503, "1"}});
  ASSERT_TRUE(run.run().ok());
  const std::vector<std::string> status = run.page.status();
  EXPECT_NE(std::find(status.begin(), status.end(), "Connection lost, retrying in 1 s (1/3)\u2026"),
            status.end());
  EXPECT_NE(std::find(status.begin(), status.end(), "Server busy, retrying in 1 s (2/3)\u2026"),
            status.end());
  EXPECT_EQ(status.back(), "Ready");
}

// A run that gives up leaves the temporary file and its record; the next run asks only for
// the rest.
TEST(FlakyServer, ANewRunContinuesWhereTheLastGaveUp) {
  FlakyRun run;
  run.file->script(std::vector<Fault>(4, {Fault::DropAfter, 200'000}));
  const Status first = run.run();
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error().kind(), ErrorKind::ConnectionLost);
  EXPECT_EQ(std::filesystem::file_size(run.dir / "big.pak.part"), 800'000u);
  EXPECT_TRUE(std::filesystem::exists(run.dir / ".big.pak.part.resume"));
  ASSERT_TRUE(run.run().ok());
  EXPECT_EQ(run.file->rangesAsked().back(), "bytes=800000-");
  EXPECT_EQ(run.file->bodyBytesSent(), kSize);
  EXPECT_EQ(testing::readFile(run.dir / "big.pak"), run.file->body());
  EXPECT_FALSE(std::filesystem::exists(run.dir / "big.pak.part"));
  EXPECT_FALSE(std::filesystem::exists(run.dir / ".big.pak.part.resume"));
}

// A temporary file the launcher could not have left for this run is never written into: the
// download starts afresh, and whatever else shares the file keeps its bytes.
TEST(FlakyServer, APartWithAnotherNameElsewhereIsNeverContinued) {
  FlakyRun run;
  run.file->script(std::vector<Fault>(4, {Fault::DropAfter, 200'000}));
  ASSERT_FALSE(run.run().ok());
  const std::filesystem::path part = run.dir / "big.pak.part", other = run.tmp.path() / "other";
  std::filesystem::create_hard_link(part, other);
  const std::string kept = testing::readFile(other);
  ASSERT_TRUE(run.run().ok());
  EXPECT_EQ(run.file->rangesAsked().back(), "");
  EXPECT_TRUE(testing::readFile(run.dir / "big.pak") == run.file->body());
  EXPECT_TRUE(testing::readFile(other) == kept) << "the other name's bytes were written to";
}

}  // namespace
}  // namespace tolvaren
