// Starting the game as POSIX systems do (a program file started by its path, a shell script,
// a compatibility runner for a Windows client, /proc to look at the started game), and the
// install folder's mode, all through tolvaren-bridge.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "bridge_process.h"
#include "files.h"
#include "update_fixtures.h"

namespace tolvaren {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace testing;

TEST(Install, DirectoryIsMadeWithMode0755LessTheUmask) {
  TempDir tmp;
  BridgeProcess bridge(tmp.path());
  const std::string dir = (tmp.path() / "client").string();
  EXPECT_EQ(callOnce(bridge, 1, "GetInstallDir"), "result:\"" + dir + "\"");
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0755 & ~mask);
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

// A stand-in compatibility runner: records its arguments, working directory and one variable
// of its environment, as a runner would start the game with them.
void writeRunner(const fs::path& file) {
  writeFile(file,
            "#!/bin/sh\n"
            "r=\"$RECORD\"\n"
            "{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; pwd; echo \"$TOLVAREN_PROBE\"; "
            "} > \"$r.tmp\"\n"
            "mv \"$r.tmp\" \"$r\"\n");
  ::chmod(file.c_str(), 0755);
}

std::vector<std::string> awaitRecord(const fs::path& record) {
  for (int i = 0; i < 500 && !fs::exists(record); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return lines(readFile(record));
}

TEST(Install, WindowsClientsStartThroughARunner) {
  TempDir tmp;
  const fs::path exe = tmp.path() / "client/Tolvaren.exe", record = tmp.path() / "record.txt";
  writeFile(exe, std::string("MZ\x90\0", 4) + "a Windows program");
  writeRunner(tmp.path() / "bin/wine");
  writeRunner(tmp.path() / "my runner/proton");
  const std::string path = "PATH=" + (tmp.path() / "bin").string() + ":/usr/bin:/bin";
  const std::vector<std::string> base{"RECORD=" + record.string(), "TOLVAREN_PROBE=inherited"};
  struct Case {
    const char* name;
    std::vector<std::string> env;
    std::vector<std::string> args;  // what the runner was given
  };
  const std::string proton = (tmp.path() / "my runner/proton").string();
  const std::vector<Case> cases = {
      {"wine found on PATH", {path}, {exe.string()}},
      {"the runner the environment names, split like a shell would",
       {path, "TOLVAREN_RUNNER='" + proton + "' run \"--log=a b\""},
       {"run", "--log=a b", exe.string()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(record);
    std::vector<std::string> env = base;
    env.insert(env.end(), c.env.begin(), c.env.end());
    BridgeProcess bridge(tmp.path(), {}, env);
    EXPECT_EQ(callOnce(bridge, 1, "StartGame"), "result:\"OK\"");
    std::vector<std::string> want{std::to_string(c.args.size())};
    want.insert(want.end(), c.args.begin(), c.args.end());
    want.push_back(tmp.path().string());  // the launcher's working directory
    want.push_back("inherited");
    EXPECT_EQ(awaitRecord(record), want);
  }
  // No runner anywhere: a clear error, and nothing started.
  BridgeProcess bridge(tmp.path(), {}, {"PATH=/nonexistent"});
  EXPECT_EQ(
      callOnce(bridge, 1, "StartGame"),
      "error:" + exe.string() +
          " is a Windows program, and no runner to start it was found: install Wine (Debian and "
          "Ubuntu: the \"wine\" package) or set TOLVAREN_RUNNER to a compatibility runner such as "
          "umu-run");
}

}  // namespace
}  // namespace tolvaren
