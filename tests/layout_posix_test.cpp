// The packaged layout's POSIX side: the user database behind a missing HOME, and private
// folders by their modes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "files.h"
#include "local/layout.h"

namespace tolvaren {
namespace {

TEST(Layout, PackagedWithoutHomeFallsBackToThePasswordDatabase) {
  auto places = placesFor(Layout::Packaged, "/usr/bin", [](const char*) { return nullptr; });
  ASSERT_TRUE(places.ok()) << places.error().text();
  EXPECT_EQ(places->clientDir.front(), '/');
  EXPECT_TRUE(places->clientDir.ends_with("/.local/share/tolvaren/client")) << places->clientDir;
}

unsigned modeOf(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

TEST(Layout, PrivateFoldersAreMade0700AndExistingOnesKeepTheirMode) {
  testing::TempDir tmp;
  const auto shared = tmp.path() / "share";
  std::filesystem::create_directory(shared);
  ::chmod(shared.c_str(), 0755);
  ASSERT_TRUE(makePrivateDirs((shared / "tolvaren" / "client").string()).ok());
  EXPECT_EQ(modeOf(shared), 0755u);
  EXPECT_EQ(modeOf(shared / "tolvaren"), 0700u);
  EXPECT_EQ(modeOf(shared / "tolvaren" / "client"), 0700u);
  // Made again (a second start): nothing changes and nothing fails.
  ASSERT_TRUE(makePrivateDirs((shared / "tolvaren" / "client").string()).ok());

  // A file where a folder must go is an error that names it.
  std::filesystem::create_directory(tmp.path() / "state");
  { std::ofstream(tmp.path() / "state" / "tolvaren") << "x"; }
  const Status blocked = makePrivateDirs((tmp.path() / "state" / "tolvaren").string());
  ASSERT_FALSE(blocked.ok());
  EXPECT_NE(blocked.error().text().find("state/tolvaren"), std::string::npos)
      << blocked.error().text();
}

}  // namespace
}  // namespace tolvaren
