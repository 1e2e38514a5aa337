// Opening an address where the launcher has no GIO of its own: through the desktop's opener,
// xdg-open, found on PATH and given the address as its one argument.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "files.h"
#include "os/os.h"
#include "platform.h"

namespace tolvaren {
namespace {

using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// Each test replaces PATH for the whole test process, so the fixture saves it and puts it back;
// otherwise later tests would search a temporary folder. A PATH that was unset comes back as an
// empty one.
class WithPath : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = std::getenv("PATH") ? std::getenv("PATH") : ""; }
  void TearDown() override { testing::setEnv("PATH", previous_); }

 private:
  std::string previous_;
};

TEST_F(WithPath, TheDesktopOpenerGetsTheAddressAsItsOneArgument) {
  TempDir tmp;
  const auto out = tmp.path() / "opened.txt";
  // The script sets its own PATH because the one it inherits holds only the temporary folder,
  // where mv is not found. It writes to a ".tmp" name and renames, so the file the test waits for
  // appears only when complete.
  writeFile(tmp.path() / "xdg-open",
            "#!/bin/sh\nPATH=/usr/bin:/bin\nprintf '%s|' \"$#\" \"$@\" >'" + out.string() +
                ".tmp'\nmv '" + out.string() + ".tmp' '" + out.string() + "'\n");
  ::chmod((tmp.path() / "xdg-open").c_str(), 0755);
  testing::setEnv("PATH", tmp.path().string());
  const std::string address = "https://example.test/a b?x=$(id)&y=`id`;z";
  EXPECT_TRUE(os::openInBrowser(address));
  for (int i = 0; i < 200 && !std::filesystem::exists(out); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  // printf reuses its format for each argument: first the count, then the address, unsplit and
  // unexpanded.
  EXPECT_EQ(readFile(out), "1|" + address + "|");
}

TEST_F(WithPath, NothingToStartIsSaidOnStandardError) {
  TempDir empty;
  testing::setEnv("PATH", empty.path().string());
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(os::openInBrowser("https://example.test/"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Unable to open default system browser\n");
}

}  // namespace
}  // namespace tolvaren
