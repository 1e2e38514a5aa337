// The update's hold against another user of the same machine, and between the player's own
// processes: whatever another user can open or lock in the player's folder, on any file
// system (an exFAT disk shows every file as the player's, whatever its mode), blocks neither
// the player's updates nor the game's start; two of the player's processes exclude each other
// by whichever path they reach the folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>

#include "exfat_mount.h"
#include "files.h"
#include "local/folder_lock.h"
#include "os/os.h"
#include "platform.h"

namespace tolvaren {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kOtherUser = 65534;  // nobody

// A process that runs `take` (as the other user when `asOtherUser`) and keeps what it took
// until it is killed.
class Holder {
 public:
  Holder(const std::function<bool()>& take, bool asOtherUser) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      char ok = 'n';
      if (!asOtherUser || (::setgid(kOtherUser) == 0 && ::setuid(kOtherUser) == 0))
        ok = take() ? 'y' : 'n';
      (void)!::write(ready[1], &ok, 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char ok = 'n';
    (void)!::read(ready[0], &ok, 1);
    ::close(ready[0]);
    held_ = ok == 'y';
  }
  ~Holder() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  bool held() const { return held_; }

 private:
  pid_t pid_ = -1;
  bool held_ = false;
};

// Another user's process with an exclusive flock on `path` (file or folder).
std::function<bool()> otherUsersFlock(const fs::path& path) {
  return [path] {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  };
}

// The player's own launcher taking the update's hold by `path`.
std::function<bool()> playersHold(const fs::path& path) {
  return [path] {
    static std::optional<Result<FolderLock>> kept;
    kept.emplace(FolderLock::take(path.string()));
    return kept->ok();
  };
}

// XDG_RUNTIME_DIR for the life of the object.
class RuntimeFolder {
 public:
  explicit RuntimeFolder(const fs::path& dir) {
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) old_ = old;
    testing::setEnv("XDG_RUNTIME_DIR", dir.string());
  }
  ~RuntimeFolder() {
    if (old_)
      testing::setEnv("XDG_RUNTIME_DIR", *old_);
    else
      ::unsetenv("XDG_RUNTIME_DIR");
  }
  RuntimeFolder(const RuntimeFolder&) = delete;
  RuntimeFolder& operator=(const RuntimeFolder&) = delete;

 private:
  std::optional<std::string> old_;
};

std::vector<fs::path> entriesOf(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path());
  return out;
}

mode_t modeOf(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A folder others may enter, as a client folder unpacked for all to read is.
void openToOthers(const fs::path& dir) {
  fs::permissions(dir, fs::perms::others_exec | fs::perms::others_read, fs::perm_options::add);
}

// The player's holds folder, as the launcher finds it.
fs::path holdsFolder() {
  const int fd = os::openHoldsFolder();
  if (fd < 0) return {};
  std::error_code failed;
  fs::path path = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), failed);
  ::close(fd);
  return path;
}

// The file the hold of `dir` takes, in `holds`: named by the folder's device and inode.
fs::path holdFileOf(const fs::path& dir, const fs::path& holds) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return {};
  char name[64];
  std::snprintf(name, sizeof name, "update-%llx-%llx.lock",
                static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  return holds / name;
}

// Runs `body` in a child process with mounts of its own, in which /tmp and the home folder of
// the user database's root are empty folders below `tmp`, so that a test may take, squat or
// open up the holds folder without touching the machine's; what `body` returns is the child's
// verdict (empty: it held). `tmp` itself is out of reach there: a client folder goes home.
std::string inOwnMounts(const fs::path& tmp, const std::function<std::string()>& body) {
  const fs::path fakeTmp = tmp / "mounted-tmp", fakeHome = tmp / "mounted-home";
  fs::create_directories(fakeTmp);
  fs::create_directories(fakeHome);
  fs::permissions(fakeTmp, fs::perms(01777));
  int verdict[2];
  if (::pipe(verdict) != 0) return "pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(verdict[0]);
    std::string said;
    const passwd* root = ::getpwuid(0);
    // The home first: the folders of both lie below /tmp, out of reach once it is covered.
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 || !root ||
        ::mount(fakeHome.c_str(), root->pw_dir, nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(fakeTmp.c_str(), "/tmp", nullptr, MS_BIND, nullptr) != 0)
      said = std::string("cannot make mounts of its own: ") + std::strerror(errno);
    else
      said = body();
    (void)!::write(verdict[1], said.data(), said.size());
    ::_exit(0);
  }
  ::close(verdict[1]);
  std::string said;
  char buf[256];
  for (ssize_t n; (n = ::read(verdict[0], buf, sizeof buf)) > 0;)
    said.append(buf, static_cast<size_t>(n));
  ::close(verdict[0]);
  ::waitpid(pid, nullptr, 0);
  return said;
}

TEST(FolderLockAgainstOtherUsers, NeitherTheFolderNorAFileInItBlocksTheHold) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  testing::TempDir tmp;
  openToOthers(tmp.path());
  const fs::path run = tmp.path() / "run";
  fs::create_directories(run);
  fs::permissions(run, fs::perms(0700));
  RuntimeFolder runtime(run);
  const fs::path dir = tmp.path() / "client";
  fs::create_directories(dir);
  fs::permissions(dir, fs::perms(0777));
  const fs::path oldHoldFile = dir / ".tolvaren-update.lock";

  {
    // Another user locks the folder, and a file it left in it under the name the hold once had.
    Holder folder(otherUsersFlock(dir), true);
    ASSERT_TRUE(folder.held());
    testing::writeFile(oldHoldFile, "");
    ASSERT_EQ(::chown(oldHoldFile.c_str(), kOtherUser, kOtherUser), 0);
    Holder planted(otherUsersFlock(oldHoldFile), true);
    ASSERT_TRUE(planted.held());

    EXPECT_FALSE(FolderLock::heldElsewhere(dir.string()));
    auto held = FolderLock::take(dir.string());
    ASSERT_TRUE(held.ok()) << held.error().text();
    EXPECT_TRUE(FolderLock::heldElsewhere(dir.string()));
    // The hold's file lies in the player's holds folder, where no other user can reach it.
    const fs::path holds = holdsFolder();
    ASSERT_EQ(modeOf(holds), 0700u);
    ASSERT_TRUE(fs::exists(holdFileOf(dir, holds)));
    EXPECT_EQ(modeOf(holdFileOf(dir, holds)), 0600u);
    Holder file(otherUsersFlock(holdFileOf(dir, holds)), true);
    EXPECT_FALSE(file.held());
  }
  // Let go: its file goes with it.
  EXPECT_FALSE(fs::exists(holdFileOf(dir, holdsFolder())));

  // A link in the folder is never followed.
  fs::remove(oldHoldFile);
  testing::writeFile(tmp.path() / "elsewhere", "kept");
  fs::create_symlink(tmp.path() / "elsewhere", oldHoldFile);
  EXPECT_TRUE(FolderLock::take(dir.string()).ok());
  EXPECT_EQ(testing::readFile(tmp.path() / "elsewhere"), "kept");
}

TEST(FolderLockAgainstOtherUsers, AnotherUsersLockOnAnExfatFolderBlocksNothing) {
  testing::TempDir tmp;
  openToOthers(tmp.path());
  testing::ExfatMount exfat(tmp.path());
  if (!exfat.mounted()) GTEST_SKIP() << "no exFAT mount here: " << exfat.why();
  const fs::path dir = exfat.path() / "client";
  fs::create_directories(dir);
  // An earlier launcher's hold file: 0600 and the player's, as exFAT shows every file.
  const fs::path oldHoldFile = dir / ".tolvaren-update.lock";
  testing::writeFile(oldHoldFile, "");
  fs::permissions(oldHoldFile, fs::perms(0600));

  Holder file(otherUsersFlock(oldHoldFile), true);
  ASSERT_TRUE(file.held()) << "exFAT keeps modes here: the other user cannot open the file";
  Holder folder(otherUsersFlock(dir), true);
  ASSERT_TRUE(folder.held());
  EXPECT_FALSE(FolderLock::heldElsewhere(dir.string()));
  auto held = FolderLock::take(dir.string());
  ASSERT_TRUE(held.ok()) << held.error().text();
  EXPECT_TRUE(FolderLock::heldElsewhere(dir.string()));
}

// A second name for `dir` mounted on `at` while the object lives (root only).
class BindMount {
 public:
  BindMount(const fs::path& dir, const fs::path& at) : at_(at) {
    fs::create_directories(at);
    mounted_ = ::mount(dir.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) == 0;
  }
  ~BindMount() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  BindMount(const BindMount&) = delete;
  BindMount& operator=(const BindMount&) = delete;
  bool mounted() const { return mounted_; }

 private:
  fs::path at_;
  bool mounted_ = false;
};

TEST(FolderLockOfOneUser, TwoProcessesExcludeEachOtherByAnyPathToTheFolder) {
  testing::TempDir tmp;
  std::optional<testing::ExfatMount> exfat;
  if (::geteuid() == 0) exfat.emplace(tmp.path());
  std::vector<fs::path> folders = {tmp.path() / "client"};
  if (exfat && exfat->mounted()) folders.push_back(exfat->path() / "client");

  for (size_t i = 0; i < folders.size(); ++i) {
    const fs::path& dir = folders[i];
    SCOPED_TRACE(dir.string());
    fs::create_directories(dir / "sub");
    const fs::path link = tmp.path() / ("link" + std::to_string(i));
    fs::create_directory_symlink(dir, link);
    std::vector<fs::path> aliases = {link, dir / "sub" / "..", "/proc/self/root" + dir.string()};
    const fs::path boundAt = tmp.path() / ("bound" + std::to_string(i));
    const BindMount bound(dir, boundAt);
    if (bound.mounted()) aliases.push_back(boundAt);

    for (const fs::path& alias : aliases) {
      SCOPED_TRACE(alias.string());
      {
        Holder other(playersHold(alias), false);
        ASSERT_TRUE(other.held());
        EXPECT_TRUE(FolderLock::heldElsewhere(dir.string()));
        auto again = FolderLock::take(dir.string());
        ASSERT_FALSE(again.ok());
        EXPECT_EQ(again.error().text(), "an update is already running");
      }
      {
        auto held = FolderLock::take(dir.string());
        ASSERT_TRUE(held.ok()) << held.error().text();
        EXPECT_TRUE(FolderLock::heldElsewhere(alias.string()));
        Holder other(playersHold(alias), false);
        EXPECT_FALSE(other.held());
      }
    }
  }
}

TEST(FolderLockOfOneUser, ARuntimeFolderOthersCouldReachIsNotUsed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
  testing::TempDir tmp;
  const fs::path dir = tmp.path() / "client";
  fs::create_directories(dir);
  const fs::path open = tmp.path() / "open", others = tmp.path() / "others",
                 good = tmp.path() / "good", link = tmp.path() / "link";
  for (const fs::path& d : {open, others, good}) fs::create_directories(d);
  fs::permissions(open, fs::perms(0777));
  fs::permissions(others, fs::perms(0700));
  ASSERT_EQ(::chown(others.c_str(), kOtherUser, kOtherUser), 0);
  fs::permissions(good, fs::perms(0700));
  fs::create_directory_symlink(good, link);

  for (const fs::path& runtimeDir : {open, others, link}) {
    SCOPED_TRACE(runtimeDir.string());
    RuntimeFolder runtime(runtimeDir);
    auto held = FolderLock::take(dir.string());
    ASSERT_TRUE(held.ok()) << held.error().text();
    // Held all the same, elsewhere.
    EXPECT_FALSE(FolderLock::take(dir.string()).ok());
    EXPECT_EQ(entriesOf(runtimeDir), std::vector<fs::path>{});
  }
}

// A window the desktop starts has XDG_RUNTIME_DIR, a driver started from a shell (su, sudo,
// cron) may not, and HOME and XDG_CACHE_HOME may differ too: both take one hold all the same.
TEST(FolderLockOfOneUser, OneHoldWhateverTheEnvironmentSays) {
  testing::TempDir tmp;
  const fs::path dir = tmp.path() / "client", runtime = tmp.path() / "runtime";
  for (const fs::path& d : {dir, runtime}) fs::create_directories(d);
  fs::permissions(runtime, fs::perms(0700));
  const std::function<bool()> desktop = [&] {
    testing::setEnv("XDG_RUNTIME_DIR", runtime.string());
    return playersHold(dir)();
  };
  const std::function<bool()> shell = [&] {
    ::unsetenv("XDG_RUNTIME_DIR");
    testing::setEnv("HOME", (tmp.path() / "home").string());
    testing::setEnv("XDG_CACHE_HOME", (tmp.path() / "cache").string());
    return playersHold(dir)();
  };
  for (const bool desktopFirst : {true, false}) {
    SCOPED_TRACE(desktopFirst ? "the window first" : "the shell first");
    Holder first(desktopFirst ? desktop : shell, false);
    ASSERT_TRUE(first.held());
    Holder second(desktopFirst ? shell : desktop, false);
    EXPECT_FALSE(second.held());
  }
  EXPECT_EQ(entriesOf(runtime), std::vector<fs::path>{});
}

// Another user that makes the name in /tmp first only moves the holds to the home folder the
// user database gives: it neither blocks the player nor ends the exclusion.
TEST(FolderLockOfOneUser, ANameInTmpTakenByAnotherUserSendsTheHoldsHome) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  testing::TempDir tmp;
  const std::string said = inOwnMounts(tmp.path(), [&]() -> std::string {
    const fs::path dir = fs::path(::getpwuid(0)->pw_dir) / "client";
    fs::create_directories(dir);
    const fs::path taken = "/tmp/tolvaren-0";
    fs::create_directory(taken);
    fs::permissions(taken, fs::perms(0777));
    if (::chown(taken.c_str(), kOtherUser, kOtherUser) != 0) return "chown";
    Holder first(playersHold(dir), false);
    if (!first.held()) return "the first hold was refused";
    Holder second(playersHold(dir), false);
    if (second.held()) return "two holds at once";
    const fs::path home = ::getpwuid(0)->pw_dir;
    if (holdsFolder() != home / ".cache/tolvaren-holds")
      return "holds in " + holdsFolder().string();
    if (!fs::exists(holdFileOf(dir, holdsFolder()))) return "no hold file at home";
    if (!entriesOf(taken).empty()) return "a file in the other user's folder";
    return "";
  });
  EXPECT_EQ(said, "");
}

// A hold file that is not the player's alone (planted by another user while the holds folder
// was open to others, and locked by them for ever; or with a second name elsewhere) holds
// nothing and is replaced by one that is.
TEST(FolderLockOfOneUser, AHoldFileThatIsNotThePlayersAloneIsReplaced) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  testing::TempDir tmp;
  const std::string said = inOwnMounts(tmp.path(), [&]() -> std::string {
    const fs::path dir = fs::path(::getpwuid(0)->pw_dir) / "client";
    fs::create_directories(dir);
    const fs::path holds = holdsFolder();
    const fs::path file = holdFileOf(dir, holds);
    fs::permissions(holds, fs::perms(0777));
    Holder planted(
        [&] {
          const int fd = ::open(file.c_str(), O_RDWR | O_CREAT, 0600);
          return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        },
        true);
    if (!planted.held()) return "the other user could not plant the file";
    if (FolderLock::heldElsewhere(dir.string())) return "the planted file counts as a hold";
    Holder first(playersHold(dir), false);
    if (!first.held()) return "the planted file blocks the player";
    Holder second(playersHold(dir), false);
    if (second.held()) return "two holds at once";
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || st.st_uid != 0)
      return "the hold file is not the player's";
    if (modeOf(holds) != 0700u) return "the holds folder stays open to others";
    return "";
  });
  EXPECT_EQ(said, "");
  // A second name: the player's own file, linked from elsewhere.
  const fs::path dir = tmp.path() / "client";
  fs::create_directories(dir);
  const fs::path holds = holdsFolder();
  const fs::path file = holdFileOf(dir, holds), elsewhere = tmp.path() / "elsewhere";
  testing::writeFile(elsewhere, "");
  fs::remove(file);
  fs::create_hard_link(elsewhere, file);
  Holder linked(otherUsersFlock(elsewhere), false);
  ASSERT_TRUE(linked.held());
  EXPECT_FALSE(FolderLock::heldElsewhere(dir.string()));
  auto held = FolderLock::take(dir.string());
  EXPECT_TRUE(held.ok());
  EXPECT_EQ(fs::hard_link_count(elsewhere), 1u);
}

}  // namespace
}  // namespace tolvaren
