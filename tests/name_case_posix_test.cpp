// How a Linux folder compares names, asked of real file systems: this machine's temporary
// folder (names exact) and an exFAT image (names folded, as on a USB disk or a game folder on a
// Windows partition), mounted through a loop device and FUSE where the machine allows it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "exfat_mount.h"
#include "files.h"
#include "local/name_case.h"
#include "update/manifest.h"
#include "update/plan.h"

namespace tolvaren {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using os::NameCase;

// The names in a folder, so that a probe left behind shows.
std::vector<std::string> namesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The cases every folder takes: its answer when empty (a probe), beside a name with letters, and
// for a folder yet to be made inside it; nothing is left behind.
void expectFolder(const fs::path& root, NameCase expected) {
  fs::create_directories(root / "empty");
  EXPECT_EQ(folderNameCase((root / "empty").string()), expected) << "empty folder";
  EXPECT_EQ(namesIn(root / "empty"), std::vector<std::string>{});
  fs::create_directories(root / "client");
  writeFile(root / "client" / "Readme.txt", "");
  writeFile(root / "client" / "123", "");
  EXPECT_EQ(folderNameCase((root / "client").string()), expected) << "a name with letters";
  EXPECT_EQ(folderNameCase((root / "client/not/yet").string()), expected) << "a folder to make";
  EXPECT_EQ(namesIn(root / "client"), (std::vector<std::string>{"123", "Readme.txt"}));
}

TEST(FolderNameCase, ExactOnThisMachinesTemporaryFolder) {
  TempDir tmp;
  expectFolder(tmp.path(), NameCase::Exact);
  // Both forms listed side by side: only an exact folder can hold them.
  writeFile(tmp.path() / "both" / "a", "");
  writeFile(tmp.path() / "both" / "A", "");
  EXPECT_EQ(folderNameCase((tmp.path() / "both").string()), NameCase::Exact);
}

TEST(FolderNameCase, FoldedOnExfatAndPlanningThereRefusesNamesThatDifferInCase) {
  TempDir tmp;
  ExfatMount exfat(tmp.path());
  if (!exfat.mounted()) GTEST_SKIP() << "no exFAT mount here: " << exfat.why();
  expectFolder(exfat.path(), NameCase::Folded);

  Manifest m;
  m.Files = {{"Game.dat", 1, "", ""}, {"game.dat", 1, "", ""}};
  auto plan = planFiles(m, (exfat.path() / "client").string());
  ASSERT_FALSE(plan.ok());
  EXPECT_EQ(plan.error().text(), "manifest paths Game.dat and game.dat name the same file");
}

}  // namespace
}  // namespace tolvaren
