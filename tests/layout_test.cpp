// Where the client and the log live in each layout, and the private folders of the packaged one.
#include "local/layout.h"

#include <gtest/gtest.h>

#include <map>

namespace tolvaren {
namespace {

// One row of the table. A name missing from env counts as unset, while an empty value counts as
// set but empty; the rows need both, as the XDG rules treat them alike only in their result.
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
    // The lookup stands in for the process environment, so no test changes real variables. It
    // returns nullptr for an unset name, as getenv does. The pointers lead into the row's own map
    // and stay valid while the row exists.
    auto places = placesFor(c.layout, "/opt/tolvaren", [&](const char* name) -> const char* {
      auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    });
    ASSERT_TRUE(places.ok()) << places.error().text();
    EXPECT_EQ(places->clientDir, c.clientDir);
    EXPECT_EQ(places->logFile, c.logFile);
    // logDir is the folder that has to exist before logFile can be opened. It is empty in the
    // portable row, where the log name is relative; in the packaged rows logFile is logDir
    // followed by "/launcher_debug.log".
    EXPECT_EQ(places->logDir, c.logDir);
  }
}

}  // namespace
}  // namespace tolvaren
