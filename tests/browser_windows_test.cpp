// Opening an address on Windows when the desktop shell cannot: the usual browsers are tried in
// order on the current drive. Under Wine, C: is the prefix's own drive, so stand-in browsers can
// be put where the real ones live.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "files.h"
#include "os/os.h"
#include "platform.h"

namespace tolvaren {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;

const char* const kAddress = "tolvaren-no-such-scheme:open?x=1&y=a b";  // no program takes it

std::string waitForLines(const fs::path& file, size_t lines) {
  for (int i = 0; i < 200; ++i) {
    if (fs::exists(file)) {
      const std::string text = readFile(file);
      if (static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) return text;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return fs::exists(file) ? readFile(file) : "";
}

class OnDriveC : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    fs::current_path("C:/");
  }
  void TearDown() override {
    for (const fs::path& p : placed_) fs::remove(p);
    fs::current_path(previous_);
  }
  void place(const std::string& path) {
    const char* probe = std::getenv("TOLVAREN_ARGV_PROBE");
    ASSERT_NE(probe, nullptr);
    fs::create_directories(fs::path(path).parent_path());
    fs::copy_file(probe, path, fs::copy_options::overwrite_existing);
    placed_.push_back(path);
  }

 private:
  fs::path previous_;
  std::vector<fs::path> placed_;
};

TEST_F(OnDriveC, TheFirstBrowserThatStartsGetsTheAddressAsItsOneArgument) {
  TempDir tmp;
  const fs::path out = tmp.path() / "started.txt";
  testing::setEnv("TOLVAREN_PROBE_OUT", out.string());
  // No Edge here: the 64-bit Chrome is next, and Firefox after it is never reached.
  place("C:/Program Files/Google/Chrome/Application/chrome.exe");
  place("C:/Program Files/Mozilla Firefox/firefox.exe");
  std::string expected = "chrome.exe\t";
  expected += kAddress;
  expected += '\n';
  EXPECT_TRUE(os::openInBrowser(kAddress));
  EXPECT_EQ(waitForLines(out, 1), expected);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(readFile(out), expected);
}

TEST_F(OnDriveC, NothingToStartIsSaidOnStandardError) {
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(os::openInBrowser(kAddress));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Unable to open default system browser\n");
}

}  // namespace
}  // namespace tolvaren
