// The programs' command-line conventions: --help and --version answer on standard output with
// status 0; an unknown option is refused with a usage line on standard error and status 2.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/command_line.h"
#include "base/byte_rate.h"
#include "bridge_process.h"
#include "files.h"
#include "os/os.h"
#include "platform.h"

namespace tolvaren {
namespace {

namespace fs = std::filesystem;

using testing::ProgramRun;

// The built program `name` (with the platform's ending, as the driver's file has it).
fs::path builtProgram(const std::string& name) {
  // TOLVAREN_BRIDGE must be set before this is called, since a path cannot be made from a null
  // pointer. The other programs are looked for beside the driver and take its extension: with
  // "x/tolvaren-bridge.exe", the name "tolvaren-manifest" gives "x/tolvaren-manifest.exe".
  const fs::path bridge = std::getenv("TOLVAREN_BRIDGE");
  return bridge.parent_path() / (name + bridge.extension().string());
}

ProgramRun run(const fs::path& program, const std::string& arg) {
  testing::TempDir tmp;
  return testing::runProgram(program, {arg}, tmp.path());
}

TEST(ByteRate, ReadsWhatAPersonWrites) {
  struct Case {
    const char* text;
    int64_t bytes;  // -1: refused
  };
  // Units count in steps of 1024 and may be in either case: "1.5m" is 1.5 * 1048576 = 1572864
  // bytes. "0.0001k" is about 0.1 byte and becomes 1, since 0 has a meaning of its own. The last
  // case would fit in 64 bits and is refused all the same, so the reader's upper limit lies below
  // the type's.
  for (const Case& c : {
           Case{"0", 0},
           Case{"800", 800},
           Case{"800k", 800 * 1024},
           Case{"5M", 5 * 1024 * 1024},
           Case{"1.5m", 3 * 512 * 1024},
           Case{"2G", 2LL * 1024 * 1024 * 1024},
           Case{"0.0001k", 1},  // above 0 never rounds down to "no limit"
           Case{"", -1},
           Case{"k", -1},
           Case{"-5M", -1},
           Case{"5MB", -1},
           Case{"1.2.3", -1},
           Case{"5 M", -1},
           Case{"9999999999999999", -1},
       }) {
    SCOPED_TRACE(c.text);
    const Result<int64_t> rate = parseByteRate(c.text);
    if (c.bytes < 0) {
      ASSERT_FALSE(rate.ok());
      EXPECT_NE(rate.error().text().find("is not a rate in bytes per second"), std::string::npos);
    } else {
      ASSERT_TRUE(rate.ok()) << rate.error().text();
      EXPECT_EQ(*rate, c.bytes);
    }
  }
}

TEST(CommandLine, OptionsWithAValue) {
  struct Case {
    std::vector<std::string> words;
    // Empty when the program is to go on; otherwise the status it must end with.
    std::optional<int> exitNow;
    std::string rate;  // the value read, when the program goes on
  };
  // A value may follow as the next word or after "=", and when the option is repeated the last one
  // wins. The option as the last word, with nothing after it, is an error, and so is a longer name
  // that merely begins like a known one.
  for (const Case& c : {
           Case{{"--max-download-rate", "5M"}, std::nullopt, "5M"},
           Case{{"--max-download-rate=800k"}, std::nullopt, "800k"},
           Case{{"--max-download-rate=1k", "--max-download-rate", "2k"}, std::nullopt, "2k"},
           Case{{"--max-download-rate="}, std::nullopt, ""},  // given, empty: the reader refuses it
           Case{{"--max-download-rate"}, 2, ""},
           Case{{"--max-download-rates=5M"}, 2, ""},
       }) {
    SCOPED_TRACE(c.words.front());
    // The program's own name comes first, as in argv, so the case's words start at index 1.
    std::vector<std::string> words{"tolvaren-bridge"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    ::testing::internal::CaptureStderr();
    const CommandLine read = readCommandLine(words, {.program = "tolvaren-bridge",
                                                     .usage = "usage: tolvaren-bridge",
                                                     .help = "",
                                                     .valued = {"--max-download-rate"}});
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(read.exitNow, c.exitNow);
    // The values are looked at only when the program would go on. The count is asserted first
    // because at() throws on a missing key.
    if (!c.exitNow) {
      ASSERT_EQ(read.values.count("--max-download-rate"), 1u);
      EXPECT_EQ(read.values.at("--max-download-rate"), c.rate);
    }
  }
}

// The rate comes from the command line or the environment, a bad one ends the driver at once,
// and a good one reaches the update run.
TEST(CommandLine, TheDownloadRateReachesTheUpdate) {
  const fs::path bridge = builtProgram("tolvaren-bridge");
  std::vector<std::string> programs{"tolvaren-bridge"};
  if (fs::exists(builtProgram("tolvaren-launcher")))
    programs.push_back("tolvaren-launcher");  // built with the window
  for (const std::string& program : programs) {
    SCOPED_TRACE(program);
    testing::TempDir tmp;
    const ProgramRun bad =
        testing::runProgram(builtProgram(program), {"--max-download-rate", "5X"}, tmp.path());
    EXPECT_EQ(bad.status, 2);
    // The message names where the bad value came from: the option here, the environment variable
    // in the block below.
    EXPECT_NE(bad.err.find(program + ": --max-download-rate: "), std::string::npos) << bad.err;
    EXPECT_NE(bad.err.find("is not a rate in bytes per second"), std::string::npos) << bad.err;
  }
  {
    testing::TempDir tmp;
    testing::setEnv("TOLVAREN_MAX_DOWNLOAD_RATE", "fast");
    const ProgramRun bad = testing::runProgram(bridge, {}, tmp.path());
    // Emptied as soon as the child has ended and before the checks, so that the driver started
    // below does not inherit the bad rate.
    testing::setEnv("TOLVAREN_MAX_DOWNLOAD_RATE", "");
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("tolvaren-bridge: TOLVAREN_MAX_DOWNLOAD_RATE: "), std::string::npos)
        << bad.err;
  }
  testing::TempDir dir;
  testing::BridgeProcess driver(dir.path(), {"--max-download-rate=800k"});
  // The reply is awaited but its content is not checked: this part is about the limit reaching the
  // run, which the log shows.
  driver.call(1, "UpdateFromManifest", {"/client/manifest.php", (dir.path() / "client").string()});
  driver.untilReply(1);
  // The end of its input is what lets the driver finish, so this must come before wait(). The log
  // is read only after the exit.
  driver.closeInput();
  EXPECT_EQ(driver.wait(), 0);
  // 800k is 800 * 1024 = 819200, so the log shows the parsed number and not the text that was
  // given.
  EXPECT_NE(testing::readFile(dir.path() / "launcher_debug.log")
                .find("update: downloads limited to 819200 bytes a second"),
            std::string::npos);
}

TEST(CommandLine, HelpVersionAndUnknownOptions) {
  // Checked first because builtProgram makes a path from this variable without looking for null.
  ASSERT_NE(std::getenv("TOLVAREN_BRIDGE"), nullptr);
  std::vector<std::string> programs{"tolvaren-bridge", "tolvaren-manifest"};
  if (fs::exists(builtProgram("tolvaren-launcher")))
    programs.push_back("tolvaren-launcher");  // built with the window
  for (const std::string& program : programs) {
    SCOPED_TRACE(program);
    const ProgramRun version = run(builtProgram(program), "--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, program + " 1.0.0\n");
    const ProgramRun help = run(builtProgram(program), "--help");
    EXPECT_EQ(help.status, 0);
    // rfind with position 0 can match only at the start, so the help must begin with the usage
    // line.
    EXPECT_EQ(help.out.rfind("usage: " + program, 0), 0u) << help.out;
    // On Windows the launcher passes over what a shortcut adds and starts
    // (tests/windows/launcher_start.sh).
    if (program == "tolvaren-launcher" && tolvaren::os::launcherPassesOverUnknownArguments())
      continue;
    const ProgramRun unknown = run(builtProgram(program), "--frobnicate");
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.out, "");
    EXPECT_NE(unknown.err.find("unknown option --frobnicate"), std::string::npos) << unknown.err;
  }
  // The loop looks only for the refusal itself; the usage line that goes with it is checked here
  // for the driver alone, since it lists that program's own options.
  EXPECT_NE(run(builtProgram("tolvaren-bridge"), "--frobnicate")
                .err.find("usage: tolvaren-bridge [--no-context]"),
            std::string::npos);
}

}  // namespace
}  // namespace tolvaren
