// One launcher per client folder: a later start for the same folder reaches the first and is
// answered; another folder, or a folder whose first launcher has ended, is claimed afresh.
#include "os/single_instance.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <future>

#include "files.h"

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

}  // namespace
}  // namespace tolvaren
