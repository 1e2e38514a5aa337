// Where the client and the log live in each layout, and the private folders of the packaged one.
#include "layout.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>

#include "bridge_process.h"

namespace tolvaren {
namespace {

struct PlacesCase {
  const char* what;
  Layout layout;
  std::map<std::string, std::string> env;
  const char* clientDir;
  const char* logFile;
  const char* logDir;
};

TEST(Layout, PlacesFollowTheLayoutAndTheXdgRules) {
  const PlacesCase cases[] = {
      {"portable: beside the program, log in the working directory",
       Layout::Portable,
       {{"HOME", "/home/p"}, {"XDG_DATA_HOME", "/xdg/data"}},
       "/opt/tolvaren/client",
       "launcher_debug.log",
       ""},
      {"packaged, XDG folders unset: the defaults under HOME",
       Layout::Packaged,
       {{"HOME", "/home/p"}},
       "/home/p/.local/share/tolvaren/client",
       "/home/p/.local/state/tolvaren/launcher_debug.log",
       "/home/p/.local/state/tolvaren"},
      {"packaged, XDG folders set (a trailing slash dropped)",
       Layout::Packaged,
       {{"HOME", "/home/p"}, {"XDG_DATA_HOME", "/xdg/data/"}, {"XDG_STATE_HOME", "/xdg/state"}},
       "/xdg/data/tolvaren/client",
       "/xdg/state/tolvaren/launcher_debug.log",
       "/xdg/state/tolvaren"},
      {"packaged, empty and relative XDG values are ignored",
       Layout::Packaged,
       {{"HOME", "/home/p"}, {"XDG_DATA_HOME", ""}, {"XDG_STATE_HOME", "state"}},
       "/home/p/.local/share/tolvaren/client",
       "/home/p/.local/state/tolvaren/launcher_debug.log",
       "/home/p/.local/state/tolvaren"},
      {"packaged, HOME is the root folder",
       Layout::Packaged,
       {{"HOME", "/"}},
       "/.local/share/tolvaren/client",
       "/.local/state/tolvaren/launcher_debug.log",
       "/.local/state/tolvaren"},
  };
  for (const PlacesCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto places = placesFor(c.layout, "/opt/tolvaren", [&](const char* name) -> const char* {
      auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    });
    ASSERT_TRUE(places.ok()) << places.error().text();
    EXPECT_EQ(places->clientDir, c.clientDir);
    EXPECT_EQ(places->logFile, c.logFile);
    EXPECT_EQ(places->logDir, c.logDir);
  }
}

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
