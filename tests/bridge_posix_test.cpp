// The driver's files as POSIX modes show them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "bridge_process.h"
#include "files.h"

namespace tolvaren {
namespace {

TEST(BridgeDriver, MakesItsLogWithTheUsualModeLessTheUmask) {
  testing::TempDir dir;
  testing::BridgeProcess driver(dir.path());
  driver.closeInput();
  EXPECT_EQ(driver.wait(), 0);

  struct stat st {};
  ASSERT_EQ(::stat((dir.path() / "launcher_debug.log").c_str(), &st), 0);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

}  // namespace
}  // namespace tolvaren
