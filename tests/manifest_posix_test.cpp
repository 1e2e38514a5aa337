// Planning against a client folder that holds what only POSIX file systems have: a FIFO, and
// a folder whose size stat reports.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <mutex>

#include "base/console.h"
#include "files.h"
#include "update/manifest.h"
#include "update/plan.h"
#include "update_fixtures.h"

namespace tolvaren {
namespace {

using namespace testing;

TEST(ManifestPlan, ComparesSizeThenDigest) {
  TempDir tmp;
  const std::string dir = (tmp.path() / "client").string();
  writeFile(tmp.path() / "client/same.bin", "abc");
  writeFile(tmp.path() / "client/upper.bin", "abc");
  writeFile(tmp.path() / "client/changed.bin", "abd");
  writeFile(tmp.path() / "client/empty-digest.bin", "abc");
  writeFile(tmp.path() / "client/sub/.keep", "");
  // Reading a pipe with no writer would block: planning it by its size proves it was not read.
  ASSERT_EQ(::mkfifo((tmp.path() / "client/pipe.bin").c_str(), 0644), 0);
  ::mkdir((tmp.path() / "client/dir-in-place").c_str(), 0755);
  struct stat dirInfo {};
  ::stat((tmp.path() / "client/dir-in-place").c_str(), &dirInfo);
  const std::string upper = [] {
    std::string s = kAbcDigest;
    for (char& c : s) c = static_cast<char>(std::toupper(c));
    return s;
  }();
  Manifest m;
  m.Files = {
      {"missing.bin", 10, kAbcDigest, ""}, {"same.bin", 3, kAbcDigest, ""},
      {"upper.bin", 3, upper, ""},         {"changed.bin", 3, kAbcDigest, ""},
      {"empty-digest.bin", 3, "", ""},     {"sub/.keep", 0, kEmptyDigest, ""},
      {"pipe.bin", 3, kAbcDigest, ""},     {"dir-in-place", dirInfo.st_size, kAbcDigest, ""},
  };
  ConsoleCapture console;
  auto plan = planFiles(m, dir);
  ASSERT_TRUE(plan.ok()) << plan.error().text();
  std::vector<std::string> planned;
  for (const auto& f : plan->files) planned.push_back(f.Path);
  EXPECT_EQ(planned, (std::vector<std::string>{"missing.bin", "changed.bin", "empty-digest.bin",
                                               "pipe.bin", "dir-in-place"}));
  EXPECT_EQ(plan->total, 10 + 3 + 3 + 3 + dirInfo.st_size);
  EXPECT_EQ(console.lines(), std::vector<std::string>{"Skip: sub/.keep"});
}

}  // namespace
}  // namespace tolvaren
