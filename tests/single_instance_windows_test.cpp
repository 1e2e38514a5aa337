// One launcher per client folder on Windows (a named pipe per user and folder): a later start for
// the same folder, however it names the folder, reaches the first and is answered; another
// folder, or a folder whose first launcher has ended, is claimed afresh; a holder that never
// answers leaves the later start to run alone. A pipe's server counts as the first launcher only
// when it runs as the player: the check reads the server's user from its process.
//
// What Wine cannot show, and only Windows can: Wine runs every process as one user, hands a
// pipe's server the full impersonation level whatever the client asks, and refuses neither a
// FILE_FLAG_FIRST_PIPE_INSTANCE creation nor a different instance count beside a pipe made first
// by another program.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "files.h"
#include "os/single_instance.h"
#include "os/user_windows.h"

namespace tolvaren {
namespace {

using Role = InstanceChannel::Role;

// Claims `folder` on a thread of its own while `first` is answered from this one, as the window's
// timer does.
Role claimWhileAnswered(InstanceChannel& first, const std::string& folder, bool& heard) {
  std::atomic<bool> done{false};
  Role role = Role::Unclaimed;
  std::thread later([&] {
    role = InstanceChannel::claim(folder, "").role();
    done = true;
  });
  heard = false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done && std::chrono::steady_clock::now() < until) {
    heard = first.takeRequests().show || heard;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  later.join();
  return role;
}

TEST(SingleInstanceWindows, ALaterStartForTheSameFolderIsAnsweredByTheFirst) {
  testing::TempDir tmp;
  const std::filesystem::path folder = tmp.path() / "Client";
  std::filesystem::create_directory(folder);

  InstanceChannel first = InstanceChannel::claim(folder.string(), "");
  ASSERT_EQ(first.role(), Role::First) << first.problem();
  EXPECT_FALSE(first.takeRequests().show);  // nobody asked yet; does not block

  const std::string names[] = {
      folder.string(),
      (tmp.path() / "client").string(),                    // Windows names ignore case
      (tmp.path() / "Client" / ".." / "Client").string(),  // another spelling
  };
  for (const std::string& name : names) {
    bool heard = false;
    EXPECT_EQ(claimWhileAnswered(first, name, heard), Role::Second) << name;
    EXPECT_TRUE(heard) << name;
  }
}

TEST(SingleInstanceWindows, AnotherFolderOrAnEndedLauncherIsClaimedAfresh) {
  testing::TempDir tmp;
  const std::filesystem::path a = tmp.path() / "a", b = tmp.path() / "b";
  std::filesystem::create_directory(a);
  std::filesystem::create_directory(b);
  {
    InstanceChannel first = InstanceChannel::claim(a.string(), "");
    ASSERT_EQ(first.role(), Role::First) << first.problem();
    InstanceChannel other = InstanceChannel::claim(b.string(), "");
    EXPECT_EQ(other.role(), Role::First) << other.problem();
  }
  EXPECT_EQ(InstanceChannel::claim(a.string(), "").role(), Role::First);
}

TEST(SingleInstanceWindows, AHolderThatNeverAnswersLeavesTheLaterStartAlone) {
  testing::TempDir tmp;
  const std::filesystem::path folder = tmp.path() / "client";
  std::filesystem::create_directory(folder);
  InstanceChannel first = InstanceChannel::claim(folder.string(), "");
  ASSERT_EQ(first.role(), Role::First) << first.problem();
  InstanceChannel later = InstanceChannel::claim(folder.string(), "");  // nobody answers
  EXPECT_EQ(later.role(), Role::Unclaimed);
  EXPECT_FALSE(later.problem().empty());
}

// The check behind that trust: the user of the process serving a pipe, read from its token.
TEST(SingleInstanceWindows, APipeServersUserIsReadFromItsProcess) {
  const std::wstring name =
      L"\\\\.\\pipe\\tolvaren-test-owner-" + std::to_wstring(GetCurrentProcessId());
  const HANDLE server =
      CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 64, 64, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  const HANDLE client =
      CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                  SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
  ASSERT_NE(client, INVALID_HANDLE_VALUE);
  ASSERT_FALSE(os::currentUserSid().empty());
  EXPECT_EQ(os::pipeServerUserSid(client), os::currentUserSid());
  CloseHandle(client);
  CloseHandle(server);

  // Not a pipe: nobody to trust.
  testing::TempDir tmp;
  testing::writeFile(tmp.path() / "plain", "x");
  const HANDLE file = CreateFileW((tmp.path() / "plain").wstring().c_str(), GENERIC_READ, 0,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(os::pipeServerUserSid(file), L"");
  CloseHandle(file);
}

}  // namespace
}  // namespace tolvaren
