// The update's hold on a client folder on Windows is a named mutex in Global\, the namespace
// every session shares: the same player signed in twice (a remote desktop session beside the
// console) must not run two updates of one folder at once. Any user may make a mutex under any
// name there, so an object under the name that the player does not own never holds the folder,
// and the player's own runs still keep each other out past it (they move to a second name,
// salted with a key only the player can read).
//
// Under Wine every process runs as one user in one session. The player's run in another session
// is a thread that uses the name every session shares, or a process of its own (hold_probe).
// Another user's object is one made with an owner or an access list that names someone else,
// which Wine lets any program set; Windows refuses an owner outside the caller's token, so there
// those cases are skipped.
#include <gtest/gtest.h>
#include <windows.h>
// (after windows.h)
#include <sddl.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "base/command_line_quoting.h"
#include "base/sha256.h"
#include "files.h"
#include "os/os.h"
#include "os/user_windows.h"
#include "os/utf16_windows.h"

namespace tolvaren {
namespace os {
// Outcomes by name in failure messages.
void PrintTo(FolderHold::Outcome outcome, std::ostream* out) {
  *out << (outcome == FolderHold::Outcome::Held   ? "Held"
           : outcome == FolderHold::Outcome::Busy ? "Busy"
                                                  : "Unavailable");
}
}  // namespace os

namespace {

using Outcome = os::FolderHold::Outcome;
namespace fs = std::filesystem;

// A user no test runs as.
const std::wstring kStranger = L"S-1-5-21-1-2-3-4";
// Another user's mutex that the player may open and wait on: only its owner gives it away.
const std::wstring kStrangersOpenMutex = L"O:" + kStranger + L"D:(A;;GA;;;WD)";

// Holds a named object on a thread of its own until destroyed, as another process would: a mutex
// (owned by that thread) or an event, made with the security descriptor `sddl` (the system's
// default when empty). held() is false when the object could not be made afresh as asked.
class Holder {
 public:
  enum class Kind { Mutex, Event };
  explicit Holder(std::wstring name, std::wstring sddl = {}, Kind kind = Kind::Mutex) {
    thread_ = std::thread([this, name = std::move(name), sddl = std::move(sddl), kind] {
      PSECURITY_DESCRIPTOR descriptor = nullptr;
      if (!sddl.empty())
        ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                             &descriptor, nullptr);
      SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
      SECURITY_ATTRIBUTES* given = descriptor ? &attributes : nullptr;
      const HANDLE object = kind == Kind::Mutex ? CreateMutexW(given, TRUE, name.c_str())
                                                : CreateEventW(given, TRUE, FALSE, name.c_str());
      held_ = object && GetLastError() != ERROR_ALREADY_EXISTS && (sddl.empty() || descriptor);
      if (descriptor) LocalFree(descriptor);
      ready_ = true;
      while (!release_) Sleep(10);
      if (object) {
        if (kind == Kind::Mutex) ReleaseMutex(object);
        CloseHandle(object);
      }
    });
    while (!ready_) Sleep(10);
  }
  ~Holder() {
    release_ = true;
    thread_.join();
  }
  bool held() const { return held_; }

 private:
  std::atomic<bool> ready_{false}, release_{false}, held_{false};
  std::thread thread_;
};

// Another run of the player's in a process of its own (hold_probe): it takes the folder's hold
// and keeps it until this is destroyed (its input ends) or kill() ends it.
class ProbeRun {
 public:
  explicit ProbeRun(const std::string& folder) {
    const char* probe = std::getenv("TOLVAREN_HOLD_PROBE");
    if (!probe) {
      outcome_ = "TOLVAREN_HOLD_PROBE is not set";
      return;
    }
    const fs::path program = fs::absolute(probe);
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE childIn = nullptr, childOut = nullptr;
    CreatePipe(&childIn, &input_, &inherited, 0);
    CreatePipe(&output_, &childOut, &inherited, 0);
    SetHandleInformation(input_, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childIn;
    startup.hStdOutput = childOut;
    startup.hStdError = childOut;
    std::wstring line = os::wide(quoteCommandLine({program.string(), folder}));
    const BOOL started =
        CreateProcessW(program.wstring().c_str(), line.data(), nullptr, nullptr, TRUE,
                       CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process_);
    CloseHandle(childIn);
    CloseHandle(childOut);
    if (!started) {
      outcome_ = "cannot start " + program.string();
      return;
    }
    CloseHandle(process_.hThread);
    // Its one line, or what it wrote before it ended.
    char c = 0;
    DWORD n = 0;
    while (ReadFile(output_, &c, 1, &n, nullptr) && n == 1 && c != '\n') outcome_ += c;
  }
  ~ProbeRun() {
    CloseHandle(input_);
    if (process_.hProcess) {
      WaitForSingleObject(process_.hProcess, 30000);
      CloseHandle(process_.hProcess);
    }
    CloseHandle(output_);
  }
  ProbeRun(const ProbeRun&) = delete;
  ProbeRun& operator=(const ProbeRun&) = delete;
  // Ends the run at once, as a crash would, without letting go of the hold.
  void kill() {
    TerminateProcess(process_.hProcess, 1);
    WaitForSingleObject(process_.hProcess, 30000);
  }
  const std::string& outcome() const { return outcome_; }

 private:
  HANDLE input_ = nullptr, output_ = nullptr;
  PROCESS_INFORMATION process_{};
  std::string outcome_;
};

// A client folder, and the player's local application data in a folder of the test's own (for
// the probe too, which inherits the environment).
class FolderHoldWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(appData_);
    fs::create_directory(folder_);
    saved_ = os::environment("LOCALAPPDATA");
    SetEnvironmentVariableW(L"LOCALAPPDATA", appData_.wstring().c_str());
  }
  void TearDown() override {
    SetEnvironmentVariableW(L"LOCALAPPDATA", saved_ ? os::wide(*saved_).c_str() : nullptr);
  }

  // The digest of the folder's real path, folded: what anyone can derive from the folder.
  std::wstring folderDigest() const {
    Result<std::string> real = os::realPath(folder_);
    EXPECT_TRUE(real.ok());
    const std::string key = os::nameKey(real.ok() ? *real : folder_, os::NameCase::Folded);
    Sha256 digest;
    digest.update(key.data(), key.size());
    return os::wide(digest.hex());
  }
  // The name every run of the player looks at first, from any session.
  std::wstring crossSessionName() const {
    return L"Global\\tolvaren-update-" + os::currentUserSid() + L"-" + folderDigest();
  }
  bool held() const { return os::FolderHold::heldElsewhere(folder_); }
  Outcome take() const {
    os::FolderHold hold;
    return os::FolderHold::take(folder_, hold);
  }

  testing::TempDir tmp_;
  const fs::path appData_ = tmp_.path() / "AppData";
  const fs::path keyFile_ = appData_ / "Tolvaren" / "update-hold.key";
  const std::string folder_ = (tmp_.path() / "client").string();

 private:
  std::optional<std::string> saved_;
};

TEST_F(FolderHoldWindows, ThePlayersRunInAnotherSessionHoldsTheFolder) {
  // Made as the player's launcher makes it: owned by the player and closed to everyone else.
  const std::wstring sid = os::currentUserSid();
  ASSERT_FALSE(sid.empty());
  {
    Holder other(crossSessionName(), L"O:" + sid + L"D:P(A;;GA;;;" + sid + L")");
    ASSERT_TRUE(other.held());
    EXPECT_TRUE(held());
    EXPECT_EQ(take(), Outcome::Busy);
  }
  EXPECT_FALSE(held());
  EXPECT_EQ(take(), Outcome::Held);
}

TEST_F(FolderHoldWindows, ThePlayersOtherRunKeepsThisOneOutPastAnotherUsersMutex) {
  const struct {
    const char* what;
    bool stranger;        // another user's mutex under the name the player looks at first
    bool strangerLeaves;  // ... which goes once the other run holds the folder
  } cases[] = {
      {"nothing else under the name", false, false},
      {"another user's mutex under the name", true, false},
      {"another user's mutex under the name, gone once the other run holds", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<Holder> stranger;
    if (c.stranger) {
      stranger.emplace(crossSessionName(), kStrangersOpenMutex);
      if (!stranger->held()) GTEST_SKIP() << "the system keeps a stranger's owner out of reach";
    }
    ProbeRun other(folder_);
    ASSERT_EQ(other.outcome(), "held");
    if (c.strangerLeaves) stranger.reset();
    EXPECT_TRUE(held());
    EXPECT_EQ(take(), Outcome::Busy);
    // A run that ends without letting go leaves the folder free.
    other.kill();
    EXPECT_FALSE(held());
    EXPECT_EQ(take(), Outcome::Held);
  }
}

TEST_F(FolderHoldWindows, AnObjectUnderTheNameThatThePlayerDoesNotOwnHoldsNothing) {
  const struct {
    const char* what;
    std::wstring sddl;
    Holder::Kind kind;
  } cases[] = {
      // Windows makes these two for the test as well; only Wine the other owners below.
      {"a mutex closed to the player", L"D:P(A;;GA;;;" + kStranger + L")", Holder::Kind::Mutex},
      {"an event", std::wstring(), Holder::Kind::Event},
      {"a mutex owned by Everyone, open to all", L"O:WDD:(A;;GA;;;WD)", Holder::Kind::Mutex},
      {"a mutex owned by another user, open to all", kStrangersOpenMutex, Holder::Kind::Mutex},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Holder stranger(crossSessionName(), c.sddl, c.kind);
    if (!stranger.held()) GTEST_SKIP() << "the system keeps a stranger's owner out of reach";
    EXPECT_FALSE(held());
    EXPECT_EQ(take(), Outcome::Held);
  }
}

TEST_F(FolderHoldWindows, AMutexNamedAfterTheFolderAloneHoldsNothing) {
  // Names anyone can derive from the folder: its real path, folded, hashed, without the player.
  const std::wstring spaces[] = {L"Local\\", L"Global\\"};
  for (const std::wstring& space : spaces) {
    SCOPED_TRACE(os::narrow(space));
    Holder other(space + L"tolvaren-update-" + folderDigest());
    ASSERT_TRUE(other.held());
    EXPECT_FALSE(held());
    EXPECT_EQ(take(), Outcome::Held);
  }
}

TEST_F(FolderHoldWindows, AnOddKeyIsLeftAsItIsAndAStrangersMutexStillBlocksNothing) {
  // Without a usable key there is no second name: the update runs unguarded, never refused.
  const struct {
    const char* what;
    std::optional<std::string> content;  // none: a folder
  } cases[] = {
      {"a short key", "0123456789abcdef"},
      {"a key that is not hex", std::string(64, 'x')},
      {"a folder", std::nullopt},
  };
  Holder stranger(crossSessionName(), kStrangersOpenMutex);
  if (!stranger.held()) GTEST_SKIP() << "the system keeps a stranger's owner out of reach";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(keyFile_.parent_path());
    fs::create_directories(c.content ? keyFile_.parent_path() : keyFile_);
    if (c.content) testing::writeFile(keyFile_, *c.content);
    EXPECT_FALSE(held());
    EXPECT_EQ(take(), Outcome::Unavailable);
    if (c.content)
      EXPECT_EQ(testing::readFile(keyFile_), *c.content);
    else
      EXPECT_TRUE(fs::is_directory(keyFile_));
  }
}

}  // namespace
}  // namespace tolvaren
