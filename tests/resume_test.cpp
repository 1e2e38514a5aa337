// Continuing a cut download: the record its temporary file keeps for the next try.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "files.h"
#include "update/resume_record.h"

namespace tolvaren {
namespace {

using testing::readFile;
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

}  // namespace
}  // namespace tolvaren
