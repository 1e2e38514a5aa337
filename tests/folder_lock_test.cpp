// The update's hold on its folder, seen from another open of the same folder (as another
// process would see it).
#include "local/folder_lock.h"

#include <gtest/gtest.h>

#include <optional>

#include "files.h"

namespace tolvaren {
namespace {

TEST(FolderLock, OneHolderAtATimeAndFreeOnceLetGo) {
  testing::TempDir tmp;
  const std::string dir = (tmp.path() / "client" / "new").string();
  EXPECT_FALSE(FolderLock::heldElsewhere(dir));  // missing: nothing holds it
  {
    auto held = FolderLock::take(dir);  // makes the folder
    ASSERT_TRUE(held.ok()) << held.error().text();
    EXPECT_TRUE(std::filesystem::is_directory(dir));
    EXPECT_TRUE(FolderLock::heldElsewhere(dir));
    auto again = FolderLock::take(dir);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().text(), "an update is already running");
  }
  EXPECT_FALSE(FolderLock::heldElsewhere(dir));
  EXPECT_TRUE(FolderLock::take(dir).ok());
}

TEST(FolderLock, AFolderThatCannotBeMadeIsLeftToTheUpdateToReport) {
  testing::TempDir tmp;
  testing::writeFile(tmp.path() / "file", "x");
  // The update then fails on the folder with its own error, which names the path.
  EXPECT_TRUE(FolderLock::take((tmp.path() / "file" / "client").string()).ok());
}

}  // namespace
}  // namespace tolvaren
