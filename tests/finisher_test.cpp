// Finishing downloads behind the download loop: files put in place in the order handed over,
// each verified, batches synced together, and nothing put in place after a failure.
#include "update/finisher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "files.h"
#include "platform.h"
#include "update_fixtures.h"

namespace tolvaren {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// A finished download of `content` for `rel`, as the download loop hands it over.
FileFinisher::Item download(const TempDir& tmp, const std::string& rel, const std::string& content,
                            const std::string& digestOf) {
  const std::string target = (tmp.path() / rel).string();
  fs::create_directories(fs::path(target).parent_path());
  writeFile(target + ".part", content);
  const int fd = testing::openReadWrite(target + ".part");
  EXPECT_GE(fd, 0);
  return {PartFile(target + ".part", target, UniqueFd(fd)), rel, sha256Hex(digestOf),
          static_cast<int64_t>(content.size())};
}

std::vector<fs::path> partFiles(const TempDir& tmp) {
  std::vector<fs::path> out;
  for (const auto& e : fs::recursive_directory_iterator(tmp.path()))
    if (e.path().extension() == ".part") out.push_back(e.path());
  return out;
}

TEST(Finisher, PutsEveryFileInPlaceOverWhatStoodThere) {
  TempDir tmp;
  writeFile(tmp.path() / "d1" / "f3.bin", "old content");
  FileFinisher finisher;
  // Far more files than one batch can hold, in several folders, so that batches of one and of
  // many both occur while the queue fills faster than it drains.
  for (int i = 0; i < 400; ++i) {
    const std::string rel = "d" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".bin";
    const std::string content = "content " + std::to_string(i);
    finisher.push(download(tmp, rel, content, content));
  }
  ASSERT_TRUE(finisher.finish().ok());
  EXPECT_FALSE(finisher.failed());
  for (int i = 0; i < 400; ++i)
    ASSERT_EQ(
        readFile(tmp.path() / ("d" + std::to_string(i % 3)) / ("f" + std::to_string(i) + ".bin")),
        "content " + std::to_string(i));
  EXPECT_TRUE(partFiles(tmp).empty());
}

TEST(Finisher, StopsAtTheFirstFileThatFailsVerification) {
  TempDir tmp;
  writeFile(tmp.path() / "b.bin", "old b");
  writeFile(tmp.path() / "c.bin", "old c");
  FileFinisher finisher;
  finisher.push(download(tmp, "a.bin", "a", "a"));
  finisher.push(download(tmp, "b.bin", "bad", "good"));
  finisher.push(download(tmp, "c.bin", "new c", "new c"));
  finisher.push(download(tmp, "d.bin", "d", "d"));
  Status s = finisher.finish();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().text(), "checksum mismatch for b.bin");
  EXPECT_TRUE(finisher.failed());
  // Before the failure: in place. The failing file never takes the old one's place, nor does
  // anything after it.
  EXPECT_EQ(readFile(tmp.path() / "a.bin"), "a");
  EXPECT_EQ(readFile(tmp.path() / "b.bin"), "old b");
  EXPECT_EQ(readFile(tmp.path() / "c.bin"), "old c");
  EXPECT_FALSE(fs::exists(tmp.path() / "d.bin"));
  EXPECT_TRUE(partFiles(tmp).empty());

  // Whatever comes after the failure is dropped, and the failure stays the answer.
  finisher.push(download(tmp, "e.bin", "e", "e"));
  EXPECT_EQ(finisher.finish().error().text(), "checksum mismatch for b.bin");
  EXPECT_FALSE(fs::exists(tmp.path() / "e.bin"));
  EXPECT_TRUE(partFiles(tmp).empty());
}

TEST(Finisher, SetsAsideAFileThatMayBeFetchedAgain) {
  TempDir tmp;
  writeFile(tmp.path() / "b.bin", "old b");
  FileFinisher finisher;
  auto mayRefetch = [](FileFinisher::Item item, size_t entry) {
    item.mayRefetch = true;
    item.entry = entry;
    return item;
  };
  finisher.push(mayRefetch(download(tmp, "a.bin", "a", "a"), 0));
  finisher.push(mayRefetch(download(tmp, "b.bin", "bad", "good"), 1));
  finisher.push(mayRefetch(download(tmp, "c.bin", "c", "c"), 2));
  ASSERT_TRUE(finisher.finish().ok());
  EXPECT_FALSE(finisher.failed());
  EXPECT_EQ(finisher.takeMismatched(), std::vector<size_t>{1});
  EXPECT_TRUE(finisher.takeMismatched().empty());
  // The files around it go on into place; the one that does not match never does.
  EXPECT_EQ(readFile(tmp.path() / "a.bin"), "a");
  EXPECT_EQ(readFile(tmp.path() / "b.bin"), "old b");
  EXPECT_EQ(readFile(tmp.path() / "c.bin"), "c");
  EXPECT_TRUE(partFiles(tmp).empty());
}

TEST(Finisher, AFileThatCannotBePutInPlaceEndsTheRunWithBothFilesLeft) {
  TempDir tmp;
  writeFile(tmp.path() / "busy.bin" / "inside", "x");  // a folder that is not empty
  FileFinisher finisher;
  finisher.push(download(tmp, "busy.bin", "new", "new"));
  Status s = finisher.finish();
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.error().text().find("failed to replace"), std::string::npos) << s.error().text();
  EXPECT_TRUE(fs::is_directory(tmp.path() / "busy.bin"));
  EXPECT_EQ(readFile(tmp.path() / "busy.bin.part"), "new");
}

// Another process (a second run, a player's tool) puts its own file under the temporary
// file's name after the download was written: verified through the open file, it must still be
// that file that goes in place, or nothing.
TEST(Finisher, PutsInPlaceOnlyTheFileItVerified) {
  TempDir tmp;
  writeFile(tmp.path() / "game.bin", "old");
  FileFinisher finisher;
  FileFinisher::Item item = download(tmp, "game.bin", "verified", "verified");
  writeFile(tmp.path() / "other", "never verified");
  std::error_code taken;
  fs::rename(tmp.path() / "other", tmp.path() / "game.bin.part", taken);
  if (taken) GTEST_SKIP() << "this system keeps the name of an open file: " << taken.message();
  finisher.push(std::move(item));
  Status s = finisher.finish();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().text(), "game.bin changed while it was put in place");
  EXPECT_EQ(readFile(tmp.path() / "game.bin"), "old");
  EXPECT_EQ(readFile(tmp.path() / "game.bin.part"), "never verified");
}

}  // namespace
}  // namespace tolvaren
