// The update's hold against another user of the same machine: whatever that user can open in
// the player's folder, and whatever it leaves under the hold file's name, blocks neither the
// player's updates nor the game's start.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bridge_process.h"
#include "local/folder_lock.h"

namespace tolvaren {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kOtherUser = 65534;  // nobody

// A process of the other user that holds an exclusive flock on `path` until it is killed.
class OtherUsersLock {
 public:
  explicit OtherUsersLock(const fs::path& path) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      char ok = 'n';
      if (::setgid(kOtherUser) == 0 && ::setuid(kOtherUser) == 0) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ok = 'y';
      }
      (void)!::write(ready[1], &ok, 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char ok = 'n';
    (void)!::read(ready[0], &ok, 1);
    ::close(ready[0]);
    held_ = ok == 'y';
  }
  ~OtherUsersLock() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool held() const { return held_; }

 private:
  pid_t pid_ = -1;
  bool held_ = false;
};

TEST(FolderLockAgainstOtherUsers, NeitherTheFolderNorAPlantedFileBlocksTheHold) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  testing::TempDir tmp;
  fs::permissions(tmp.path(), fs::perms::others_exec | fs::perms::others_read,
                  fs::perm_options::add);
  const fs::path dir = tmp.path() / "client";
  fs::create_directories(dir);
  fs::permissions(dir, fs::perms(0755));
  const fs::path holdFile = dir / ".tolvaren-update.lock";

  {
    // The folder is readable by all: another user locks it.
    OtherUsersLock folder(dir);
    ASSERT_TRUE(folder.held());
    EXPECT_FALSE(FolderLock::heldElsewhere(dir.string()));
    auto held = FolderLock::take(dir.string());
    ASSERT_TRUE(held.ok()) << held.error().text();
    EXPECT_TRUE(FolderLock::heldElsewhere(dir.string()));
    struct stat st {};
    ASSERT_EQ(::stat(holdFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // The other user cannot open the hold's file to take it.
    OtherUsersLock file(holdFile);
    EXPECT_FALSE(file.held());
  }

  // Another user's file under the hold's name, locked by that user, is replaced.
  fs::remove(holdFile);
  testing::writeFile(holdFile, "");
  ASSERT_EQ(::chown(holdFile.c_str(), kOtherUser, kOtherUser), 0);
  OtherUsersLock planted(holdFile);
  ASSERT_TRUE(planted.held());
  EXPECT_FALSE(FolderLock::heldElsewhere(dir.string()));
  EXPECT_TRUE(FolderLock::take(dir.string()).ok());

  // A link under the name is replaced, never followed.
  fs::remove(holdFile);
  testing::writeFile(tmp.path() / "elsewhere", "kept");
  fs::create_symlink(tmp.path() / "elsewhere", holdFile);
  EXPECT_TRUE(FolderLock::take(dir.string()).ok());
  EXPECT_FALSE(fs::is_symlink(holdFile));
  EXPECT_EQ(testing::readFile(tmp.path() / "elsewhere"), "kept");
}

}  // namespace
}  // namespace tolvaren
