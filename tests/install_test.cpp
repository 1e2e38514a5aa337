// The install location beside the driver's executable, the client executable's path, starting
// the game, and opening links, all through tolvaren-bridge.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "bridge_process.h"
#include "update_fixtures.h"

namespace tolvaren {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::BridgeProcess;
using testing::describeLine;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

std::string callOnce(BridgeProcess& bridge, int id, const std::string& method,
                     const json& args = json::array()) {
  bridge.call(id, method, args);
  return describeLine(bridge.untilReply(id).back());
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(Install, DirectoryBesideTheExecutable) {
  TempDir tmp;
  BridgeProcess bridge(tmp.path());
  const std::string dir = (tmp.path() / "client").string();
  EXPECT_EQ(callOnce(bridge, 1, "GetInstallDir"), "result:\"" + dir + "\"");
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0755 & ~mask);
  writeFile(fs::path(dir) / "kept.txt", "kept");
  EXPECT_EQ(callOnce(bridge, 2, "GetInstallDir"), "result:\"" + dir + "\"");
  EXPECT_EQ(readFile(fs::path(dir) / "kept.txt"), "kept");
  // The executable's path is formed whether or not the file is there.
  EXPECT_EQ(callOnce(bridge, 3, "GetGameExecutable"), "result:\"" + dir + "/Tolvaren.exe\"");
  EXPECT_FALSE(fs::exists(fs::path(dir) / "Tolvaren.exe"));
}

TEST(Install, FileInTheWayOfTheInstallDirectory) {
  TempDir tmp;
  writeFile(tmp.path() / "client", "not a folder");
  BridgeProcess bridge(tmp.path());
  const std::string dir = (tmp.path() / "client").string();
  const std::string expected = "error:mkdir " + dir + ": Not a directory";
  EXPECT_EQ(callOnce(bridge, 1, "GetInstallDir"), expected);
  EXPECT_EQ(callOnce(bridge, 2, "GetGameExecutable"), expected);
  const size_t before = lines(readFile(tmp.path() / "launcher_debug.log")).size();
  EXPECT_EQ(callOnce(bridge, 3, "StartGame"), expected);
  const auto log = lines(readFile(tmp.path() / "launcher_debug.log"));
  ASSERT_EQ(log.size(), before + 1);
  EXPECT_EQ(log.back().substr(20), "mkdir " + dir + ": Not a directory");
  EXPECT_EQ(readFile(tmp.path() / "client"), "not a folder");
}

TEST(Install, StartFailuresAreNotLogged) {
  TempDir tmp;
  BridgeProcess bridge(tmp.path());
  const std::string exe = (tmp.path() / "client/Tolvaren.exe").string();
  callOnce(bridge, 9, "GetInstallDir");  // the start-up lines are in the log by now
  const std::string logBefore = readFile(tmp.path() / "launcher_debug.log");
  EXPECT_EQ(callOnce(bridge, 1, "StartGame"), "error:start " + exe + ": No such file or directory");
  writeFile(exe,
            "\x7f"
            "ELF but not really a program");
  ::chmod(exe.c_str(), 0755);
  EXPECT_EQ(callOnce(bridge, 2, "StartGame"), "error:start " + exe + ": Exec format error");
  EXPECT_EQ(readFile(tmp.path() / "launcher_debug.log"), logBefore);
}

TEST(Install, StartGameDetachesTheClient) {
  TempDir tmp;
  const fs::path exe = tmp.path() / "client/Tolvaren.exe";
  // A stand-in game that records how it was started, then ends at once. It is written
  // without execute permission, as the updater leaves downloaded files.
  writeFile(exe,
            "#!/bin/sh\n"
            "d=$(dirname \"$0\")\n"
            "{ pwd; echo \"$#\"; echo \"$0\"; echo \"$TOLVAREN_PROBE\"; } > \"$d/record.tmp\"\n"
            "mv \"$d/record.tmp\" \"$d/record.txt\"\n"
            "echo $$ > \"$d/pid.tmp\"; mv \"$d/pid.tmp\" \"$d/pid\"\n"
            "sleep 1\n");
  ::chmod(exe.c_str(), 0644);
  BridgeProcess bridge(tmp.path(), {}, {"TOLVAREN_PROBE=inherited value"});
  EXPECT_EQ(callOnce(bridge, 1, "StartGame"), "result:\"OK\"");
  const fs::path pidFile = tmp.path() / "client/pid";
  for (int i = 0; i < 500 && !fs::exists(pidFile); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const auto got = lines(readFile(tmp.path() / "client/record.txt"));
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0], tmp.path().string());  // the launcher's working directory, not the install's
  EXPECT_EQ(got[1], "0");                  // no arguments besides its own path
  EXPECT_EQ(got[2], exe.string());
  EXPECT_EQ(got[3], "inherited value");
  // While the game runs: its standard streams are the null device, and none of the driver's
  // pipes or sockets leaked into it.
  const fs::path proc = "/proc/" + lines(readFile(pidFile)).at(0);
  for (int fd = 0; fd <= 2; ++fd)
    EXPECT_EQ(fs::read_symlink(proc / "fd" / std::to_string(fd)), "/dev/null");
  for (const auto& link : fs::directory_iterator(proc / "fd")) {
    std::error_code ec;
    const std::string to = fs::read_symlink(link.path(), ec).string();
    EXPECT_EQ(to.find("socket:"), std::string::npos) << to;
    EXPECT_EQ(to.find("pipe:"), std::string::npos) << to;
  }
  // Once the game has ended it is reaped: no zombie stays under the running driver.
  for (int i = 0; i < 500 && fs::exists(proc); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(fs::exists(proc));
}

TEST(Install, OpenLink) {
  TempDir tmp;
  const std::string address = "https://tolvaren.example/a b?c=\"d\"&e";
  {
    BridgeProcess bridge(tmp.path(), {"--no-context"});
    EXPECT_EQ(callOnce(bridge, 1, "OpenLink", {address}), "error:app not initialised yet");
  }
  BridgeProcess bridge(tmp.path());
  bridge.call(1, "OpenLink", {address});
  const auto out = bridge.untilReply(1);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], (json{{"open", address}}));
  EXPECT_EQ(describeLine(out[1]), "result:null");

  // Only web and mail addresses are handed on; others resolve with nothing and are noted.
  int id = 2;
  for (const std::string ok :
       {"http://tolvaren.example", "HTTPS://tolvaren.example/x", "mailto:gm@tolvaren.example"}) {
    SCOPED_TRACE(ok);
    const int call = id++;
    bridge.call(call, "OpenLink", {ok});
    EXPECT_EQ(bridge.untilReply(call),
              (std::vector<json>{{{"open", ok}}, {{"id", call}, {"result", nullptr}}}));
  }
  for (const std::string refused :
       {"file:///etc/passwd", "javascript:alert(1)", "smb://host/share", "/etc/passwd",
        "http:no-host", "https://tolvaren.example/\x01"}) {
    SCOPED_TRACE(refused);
    const int call = id++;
    bridge.call(call, "OpenLink", {refused});
    EXPECT_EQ(bridge.untilReply(call), (std::vector<json>{{{"id", call}, {"result", nullptr}}}));
  }
}

}  // namespace
}  // namespace tolvaren
