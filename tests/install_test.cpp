// The install location beside the driver's executable, the client executable's path, starting
// the game, and opening links, all through tolvaren-bridge.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "bridge_process.h"
#include "files.h"
#include "local/game_start.h"
#include "update_fixtures.h"

namespace tolvaren {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace testing;

TEST(Install, DirectoryBesideTheExecutable) {
  TempDir tmp;
  BridgeProcess bridge(tmp.path());
  const std::string dir = (tmp.path() / "client").string();
  // The expected path goes through the JSON encoder because the reply is JSON: a backslash in a
  // path, for example, appears doubled there.
  EXPECT_EQ(callOnce(bridge, 1, "GetInstallDir"), "result:" + json(dir).dump());
  EXPECT_TRUE(fs::is_directory(dir));
  // The file shows that a second call accepts the folder that is already there and does not empty
  // or remake it.
  writeFile(fs::path(dir) / "kept.txt", "kept");
  EXPECT_EQ(callOnce(bridge, 2, "GetInstallDir"), "result:" + json(dir).dump());
  EXPECT_EQ(readFile(fs::path(dir) / "kept.txt"), "kept");
  // The executable's path is formed whether or not the file is there.
  EXPECT_EQ(callOnce(bridge, 3, "GetGameExecutable"),
            "result:" + json((fs::path(dir) / "Tolvaren.exe").string()).dump());
  EXPECT_FALSE(fs::exists(fs::path(dir) / "Tolvaren.exe"));
}

TEST(Install, FileInTheWayOfTheInstallDirectory) {
  TempDir tmp;
  writeFile(tmp.path() / "client", "not a folder");
  BridgeProcess bridge(tmp.path());
  const std::string dir = (tmp.path() / "client").string();
  // Errors name the folder with '/' separators, whatever the platform's own.
  const std::string named = fs::path(dir).generic_string();
  const std::string expected = "error:mkdir " + named + ": Not a directory";
  EXPECT_EQ(callOnce(bridge, 1, "GetInstallDir"), expected);
  // Asking for the executable's path fails in the same way, since that path depends on the folder
  // being made first.
  EXPECT_EQ(callOnce(bridge, 2, "GetGameExecutable"), expected);
  // The lines are counted after the first two calls, so only what StartGame adds is measured.
  const size_t before = lines(readFile(tmp.path() / "launcher_debug.log")).size();
  EXPECT_EQ(callOnce(bridge, 3, "StartGame"), expected);
  const auto log = lines(readFile(tmp.path() / "launcher_debug.log"));
  ASSERT_EQ(log.size(), before + 1);
  // The first 20 characters of the line stand before the message and are skipped. The message
  // itself is the error without the "error:" that the reply puts in front.
  EXPECT_EQ(log.back().substr(20), "mkdir " + named + ": Not a directory");
  EXPECT_EQ(readFile(tmp.path() / "client"), "not a folder");
}

TEST(Install, RunnerCommandLinesSplitLikeAShell) {
  // The less obvious cases: quotes join with the text beside them, so a''b is the one word ab,
  // while "" alone is an empty word that must not be lost. A backslash before a line break removes
  // both. Variables are not expanded: $HOME in single quotes stays as it is, and \$ in double
  // quotes gives a plain $.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"umu-run", {"umu-run"}},
      {"  /opt/proton/proton   run ", {"/opt/proton/proton", "run"}},
      {"'/opt/my proton/proton' run", {"/opt/my proton/proton", "run"}},
      {"\"/opt/a \\\"b\\\"\" x", {"/opt/a \"b\"", "x"}},
      {"a\\ b c", {"a b", "c"}},
      {"a''b \"\"", {"ab", ""}},
      {"a \\\n b", {"a", "b"}},
      {"'$HOME' \"\\$x\"", {"$HOME", "$x"}},
  };
  for (const auto& [line, words] : cases) {
    SCOPED_TRACE(line);
    auto got = splitCommandLine(line);
    ASSERT_TRUE(got.ok()) << got.error().text();
    EXPECT_EQ(*got, words);
  }
  // The message names the kind of quote that was left open.
  EXPECT_EQ(splitCommandLine("'open").error().text(), "unfinished ' quote");
  EXPECT_EQ(splitCommandLine("\"open").error().text(), "unfinished \" quote");
}

TEST(Install, OpenLink) {
  TempDir tmp;
  const std::string address = "https://tolvaren.example/a b?c=\"d\"&e";
  {
    // The inner block ends this bridge before the next one starts in the same folder.
    BridgeProcess bridge(tmp.path(), {"--no-context"});
    EXPECT_EQ(callOnce(bridge, 1, "OpenLink", {address}), "error:app not initialised yet");
  }
  BridgeProcess bridge(tmp.path());
  bridge.call(1, "OpenLink", {address});
  const auto out = bridge.untilReply(1);
  ASSERT_EQ(out.size(), 2u);
  // The request to open the address comes out before the reply, with the address unchanged: its
  // space and quotes are not escaped.
  EXPECT_EQ(out[0], (json{{"open", address}}));
  EXPECT_EQ(describeLine(out[1]), "result:null");

  // Only web and mail addresses are handed on; others resolve with nothing and are noted.
  int id = 2;
  // The scheme and the names of the mail fields are matched without regard to case, as "HTTPS" and
  // "Subject" show.
  for (const std::string ok :
       {"http://tolvaren.example", "HTTPS://tolvaren.example/x", "mailto:gm@tolvaren.example",
        "mailto:gm@tolvaren.example?Subject=Hi%20there&body=x"}) {
    SCOPED_TRACE(ok);
    // Each call takes a new id, starting at 2 because 1 is used above, so untilReply cannot
    // mistake one call's reply for another's.
    const int call = id++;
    bridge.call(call, "OpenLink", {ok});
    EXPECT_EQ(bridge.untilReply(call),
              (std::vector<json>{{{"open", ok}}, {{"id", call}, {"result", nullptr}}}));
  }
  // A mail address may carry a subject and a body, but one other field is enough to refuse the
  // whole link. Field names are compared after decoding, so "%61ttach" counts as "attach", and
  // each field is looked at, not only the first.
  for (const std::string refused :
       {"file:///etc/passwd", "javascript:alert(1)", "smb://host/share", "/etc/passwd",
        "http:no-host", "https://tolvaren.example/\x01",
        "mailto:gm@tolvaren.example?attach=/home/player/.ssh/id_rsa",
        "mailto:gm@tolvaren.example?subject=a&ATTACH=/etc/passwd",
        "mailto:gm@tolvaren.example?%61ttach=/etc/passwd", "mailto:gm@tolvaren.example?bcc=x@y"}) {
    SCOPED_TRACE(refused);
    const int call = id++;
    bridge.call(call, "OpenLink", {refused});
    // The reply is the only line, with no request to open anything before it. Its null result is
    // the same as for an opened link, so the caller cannot tell the two apart from the reply.
    EXPECT_EQ(bridge.untilReply(call), (std::vector<json>{{{"id", call}, {"result", nullptr}}}));
  }
}

}  // namespace
}  // namespace tolvaren
