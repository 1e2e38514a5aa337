// Windows paths in the updater's rules: drive and share roots, '\' as a separator (so that a
// manifest cannot climb out with it), a path rooted at the current drive, and the install
// folder shown to the player with '\'.
#include <gtest/gtest.h>

#include <tuple>

#include "app/app.h"
#include "os/os.h"
#include "update/manifest.h"
#include "update/manifest_paths.h"
#include "update/plan.h"

namespace tolvaren {
namespace {

TEST(WindowsPaths, CleanKeepsTheRootAndReadsBothSeparators) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"C:\\game\\client\\..\\x", "C:/game/x"},
      {"C:/game//client/./data\\a.pak", "C:/game/client/data/a.pak"},
      {"C:\\..\\..\\x", "C:/x"},  // nothing climbs above a drive's root
      {"C:\\", "C:/"},
      {"\\\\server\\share\\x\\..\\..\\y", "//server/share/y"},
      {"data\\..\\..\\x", "../x"},
  };
  for (const auto& [path, clean] : cases) EXPECT_EQ(cleanPath(path), clean) << path;
}

TEST(WindowsPaths, TargetsStayInsideTheInstallFolder) {
  // base, manifest path, target or "" when refused
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"C:\\Games\\Tolvaren\\client", "data\\a.pak", "C:/Games/Tolvaren/client/data/a.pak"},
      {"C:\\Games\\Tolvaren\\client", "data/a.pak", "C:/Games/Tolvaren/client/data/a.pak"},
      {"C:\\Games\\Tolvaren\\client", "..\\..\\evil.dll", ""},
      {"C:\\Games\\Tolvaren\\client", "data\\..\\..\\client2\\x", ""},
      {"C:/Games/Tolvaren/client", "a/..\\..\\x", ""},
      {"C:\\", "x\\y", "C:/x/y"},
  };
  for (const auto& [base, path, target] : cases) {
    SCOPED_TRACE(base + " + " + path);
    auto got = targetPath(base, path);
    if (target.empty()) {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().text(),
                "manifest path " + path + " leads outside the install directory");
    } else {
      ASSERT_TRUE(got.ok()) << got.error().text();
      EXPECT_EQ(*got, target);
    }
  }
}

// "\x" is rooted at the current drive: judged there, not below the working folder.
TEST(WindowsPaths, PathRootedAtTheCurrentDrive) {
  auto cwd = os::currentDir();
  ASSERT_TRUE(cwd.ok());
  const std::string drive = cwd->substr(0, 2);  // "Z:" under Wine
  auto got = targetPath("\\tolvaren-test\\client", "a.bin");
  ASSERT_TRUE(got.ok()) << got.error().text();
  EXPECT_EQ(*got, "/tolvaren-test/client/a.bin");
  auto escape = targetPath("\\tolvaren-test\\client", "..\\b.bin");
  EXPECT_FALSE(escape.ok());
  auto absolute = os::absolutePath("\\x");
  ASSERT_TRUE(absolute.ok());
  EXPECT_EQ(*absolute, drive + "/x");
}

TEST(WindowsPaths, NamesDifferingInCaseAreOneFile) {
  Manifest m;
  m.Files = {{"Data/Music.ogg", 1, "", ""}, {"data/music.OGG", 1, "", ""}};
  auto plan = planFiles(m, "C:\\no-such-folder\\client");
  ASSERT_FALSE(plan.ok());
  EXPECT_EQ(plan.error().text(),
            "manifest paths Data/Music.ogg and data/music.OGG name the same file");
}

}  // namespace
}  // namespace tolvaren
