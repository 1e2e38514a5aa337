// The update's hold on a client folder on Windows is a named mutex in the session's namespace,
// which other users' processes in the session share. A mutex another user made under a name
// derived from the folder alone (and holds) must not keep the player from updating.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "base/sha256.h"
#include "files.h"
#include "os/os.h"
#include "os/utf16_windows.h"

namespace tolvaren {
namespace {

// Holds the named mutex `name` on a thread of its own until destroyed, as another process would.
class ForeignHolder {
 public:
  explicit ForeignHolder(std::wstring name) {
    thread_ = std::thread([this, name = std::move(name)] {
      const HANDLE mutex = CreateMutexW(nullptr, TRUE, name.c_str());
      held_ = mutex != nullptr;
      ready_ = true;
      while (!release_) Sleep(10);
      if (mutex) {
        ReleaseMutex(mutex);
        CloseHandle(mutex);
      }
    });
    while (!ready_) Sleep(10);
  }
  ~ForeignHolder() {
    release_ = true;
    thread_.join();
  }
  bool held() const { return held_; }

 private:
  std::atomic<bool> ready_{false}, release_{false}, held_{false};
  std::thread thread_;
};

TEST(FolderHoldWindows, AMutexNamedAfterTheFolderAloneHoldsNothing) {
  testing::TempDir tmp;
  const std::string folder = (tmp.path() / "client").string();
  std::filesystem::create_directory(folder);
  // The name anyone can derive from the folder: its real path, folded, hashed.
  Result<std::string> real = os::realPath(folder);
  ASSERT_TRUE(real.ok());
  const std::string key = os::nameKey(*real, os::NameCase::Folded);
  Sha256 digest;
  digest.update(key.data(), key.size());
  ForeignHolder other(L"Local\\tolvaren-update-" + os::wide(digest.hex()));
  ASSERT_TRUE(other.held());
  EXPECT_FALSE(os::FolderHold::heldElsewhere(folder));
  os::FolderHold hold;
  EXPECT_EQ(os::FolderHold::take(folder, hold), os::FolderHold::Outcome::Held);
}

}  // namespace
}  // namespace tolvaren
