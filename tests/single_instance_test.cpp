// One launcher per client folder: a later start for the same folder reaches the first and is
// answered; another folder, or a folder whose first launcher has ended, is claimed afresh;
// another user can neither take the name first nor keep the first launcher's loop busy.
#include "os/single_instance.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <future>
#include <vector>

#include "base/sha256.h"
#include "base/unique_fd.h"
#include "files.h"
#include "os/os.h"

namespace tolvaren {
namespace {

using Role = InstanceChannel::Role;

// Answers one later start on the first channel, on a thread of its own, as the window's loop does.
std::future<InstanceChannel::Request> answerOnce(InstanceChannel& first) {
  return std::async(std::launch::async, [&first] {
    pollfd p{first.fd(), POLLIN, 0};
    ::poll(&p, 1, 10000);
    return first.takeRequests();
  });
}

TEST(SingleInstance, ALaterStartForTheSameFolderIsAnsweredByTheFirst) {
  testing::TempDir tmp;
  const std::string folder = (tmp.path() / "client").string();
  std::filesystem::create_directory(folder);

  InstanceChannel first = InstanceChannel::claim(folder, "");
  ASSERT_EQ(first.role(), Role::First) << first.problem();
  EXPECT_TRUE(first.takeRequests().show == false);  // nobody asked yet; does not block

  struct Case {
    const char* what;
    std::string path;  // the same folder, named differently
    std::string token;
    std::string heard;
  };
  const Case cases[] = {
      {"the desktop's token travels", folder, "host-1234_TIME98765", "host-1234_TIME98765"},
      {"no token", folder, "", ""},
      {"a token with spaces or control characters is dropped", folder, "a b\n", ""},
      {"the same folder through a '..' path", (tmp.path() / "client" / ".." / "client").string(),
       "t", "t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto answer = answerOnce(first);
    InstanceChannel later = InstanceChannel::claim(c.path, c.token);
    EXPECT_EQ(later.role(), Role::Second) << later.problem();
    const InstanceChannel::Request request = answer.get();
    EXPECT_TRUE(request.show);
    EXPECT_EQ(request.startupId, c.heard);
  }

  // Another folder is not affected.
  const std::string other = (tmp.path() / "other").string();
  std::filesystem::create_directory(other);
  InstanceChannel elsewhere = InstanceChannel::claim(other, "");
  EXPECT_EQ(elsewhere.role(), Role::First) << elsewhere.problem();
}

TEST(SingleInstance, TheFolderIsFreeAgainOnceTheFirstHasEnded) {
  testing::TempDir tmp;
  const std::string folder = tmp.path().string();
  {
    InstanceChannel first = InstanceChannel::claim(folder, "");
    ASSERT_EQ(first.role(), Role::First) << first.problem();
  }
  InstanceChannel next = InstanceChannel::claim(folder, "");
  EXPECT_EQ(next.role(), Role::First) << next.problem();
}

TEST(SingleInstance, AFirstThatNeverAnswersLeavesTheLaterStartToRunAlone) {
  testing::TempDir tmp;
  InstanceChannel first = InstanceChannel::claim(tmp.path().string(), "");
  ASSERT_EQ(first.role(), Role::First);
  // Nobody takes the request: the later start gives up after its wait and says why.
  InstanceChannel later = InstanceChannel::claim(tmp.path().string(), "");
  EXPECT_EQ(later.role(), Role::Unclaimed);
  EXPECT_NE(later.problem().find("did not answer"), std::string::npos) << later.problem();
}

TEST(SingleInstance, NamesDependOnUserAndFolder) {
  const std::string a = InstanceChannel::socketName(1000, "/home/a/client");
  EXPECT_NE(a, InstanceChannel::socketName(1001, "/home/a/client"));
  EXPECT_NE(a, InstanceChannel::socketName(1000, "/home/b/client"));
  EXPECT_LT(a.size(), 100u);  // fits an abstract socket address
}

// Another user who makes the socket name first, as anyone could with the abstract name an
// earlier launcher used (the user's number and the folder's digest), changes nothing.
TEST(SingleInstance, AnotherUserCannotTakeTheNameFirst) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  testing::TempDir tmp;
  const std::string folder = (tmp.path() / "client").string();
  std::filesystem::create_directory(folder);
  char* real = ::realpath(folder.c_str(), nullptr);
  ASSERT_NE(real, nullptr);
  Sha256 digest;
  digest.update(real, std::strlen(real));
  std::free(real);
  const std::string name = "tolvaren-launcher/" + std::to_string(::getuid()) + "/" + digest.hex();
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t squatter = ::fork();
  if (squatter == 0) {
    char ok = 'n';
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path + 1, name.data(), name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (::setgid(65534) == 0 && ::setuid(65534) == 0 &&
        ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), length) == 0 &&
        ::listen(fd.get(), 16) == 0)
      ok = 'y';
    (void)!::write(ready[1], &ok, 1);
    for (;;) ::pause();
  }
  char ok = 'n';
  (void)!::read(ready[0], &ok, 1);
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_EQ(ok, 'y');
  InstanceChannel first = InstanceChannel::claim(folder, "");
  EXPECT_EQ(first.role(), Role::First) << first.problem();
  ::kill(squatter, SIGKILL);
  ::waitpid(squatter, nullptr, 0);
}

// Many later starts at once (or a flood of connections) are answered a few at a time: the
// window's loop gets its turn between them.
TEST(SingleInstance, AFloodOfStartsIsAnsweredAFewAtATime) {
  testing::TempDir tmp;
  const std::string folder = tmp.path().string();
  InstanceChannel first = InstanceChannel::claim(folder, "");
  ASSERT_EQ(first.role(), Role::First) << first.problem();
  char* real = ::realpath(folder.c_str(), nullptr);
  ASSERT_NE(real, nullptr);
  const std::string name = InstanceChannel::socketName(::getuid(), real);
  std::free(real);
  UniqueFd holds(os::openHoldsFolder());
  ASSERT_TRUE(holds);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = "/proc/self/fd/" + std::to_string(holds.get()) + "/" + name + ".sock";
  std::memcpy(addr.sun_path, path.data(), path.size());

  constexpr int kStarts = 2 * InstanceChannel::kRequestsPerCall;  // within the backlog
  std::vector<UniqueFd> starts;
  for (int i = 0; i < kStarts; ++i) {
    starts.emplace_back(::socket(AF_UNIX, SOCK_STREAM, 0));
    ASSERT_EQ(::connect(starts.back().get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr),
              0);
    ASSERT_EQ(::send(starts.back().get(), "show\n", 5, MSG_NOSIGNAL), 5);
  }
  const auto answered = [&] {
    int n = 0;
    for (const UniqueFd& s : starts) {
      pollfd p{s.get(), POLLIN, 0};
      n += ::poll(&p, 1, 0) == 1 ? 1 : 0;
    }
    return n;
  };
  for (int call = 1; call <= 2; ++call) {
    SCOPED_TRACE(call);
    EXPECT_TRUE(first.takeRequests().show);
    EXPECT_EQ(answered(), call * InstanceChannel::kRequestsPerCall);
  }
}

}  // namespace
}  // namespace tolvaren
