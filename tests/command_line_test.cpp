// The programs' command-line conventions: --help and --version answer on standard output with
// status 0; an unknown option is refused with a usage line on standard error and status 2.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bridge_process.h"

namespace tolvaren {
namespace {

namespace fs = std::filesystem;

struct ProgramRun {
  int status = -1;
  std::string out, err;
};

ProgramRun run(const fs::path& program, const std::string& arg) {
  testing::TempDir tmp;
  const std::string cmd = "cd '" + tmp.path().string() + "' && '" + program.string() + "' " + arg +
                          " </dev/null >out 2>err";
  const int raw = std::system(cmd.c_str());
  ProgramRun r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = testing::readFile(tmp.path() / "out");
  r.err = testing::readFile(tmp.path() / "err");
  return r;
}

TEST(CommandLine, HelpVersionAndUnknownOptions) {
  const char* bridge = std::getenv("TOLVAREN_BRIDGE");
  ASSERT_NE(bridge, nullptr);
  const fs::path dir = fs::path(bridge).parent_path();
  std::vector<std::string> programs{"tolvaren-bridge", "tolvaren-manifest"};
  if (fs::exists(dir / "tolvaren-launcher"))
    programs.push_back("tolvaren-launcher");  // built with the window
  for (const std::string& program : programs) {
    SCOPED_TRACE(program);
    const ProgramRun version = run(dir / program, "--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, program + " 1.0.0\n");
    const ProgramRun help = run(dir / program, "--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: " + program, 0), 0u) << help.out;
    const ProgramRun unknown = run(dir / program, "--frobnicate");
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.out, "");
    EXPECT_NE(unknown.err.find("unknown option --frobnicate"), std::string::npos) << unknown.err;
  }
  EXPECT_NE(run(dir / "tolvaren-bridge", "--frobnicate")
                .err.find("usage: tolvaren-bridge [--no-context]"),
            std::string::npos);
}

}  // namespace
}  // namespace tolvaren
