// Retrying after a drop or a busy server: which failures get another try, how long the run
// waits, what the page reads meanwhile, and the Retry-After header.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "base/events.h"
#include "net/retry_after.h"
#include "update/retry.h"
#include "update_fixtures.h"

namespace tolvaren {
namespace {

using std::chrono::milliseconds;

// Checks the retry rules piece by piece and then joined together in withRetries. worthRetrying
// decides by the kind of error, pauseBefore picks the wait, retryStatus words it for the page, and
// withRetries runs an action until it succeeds, fails for good or is abandoned. The loop tests use
// this policy of millisecond pauses so that they really wait without slowing the suite.
// Retry-After parsing is tested apart, against a fixed clock.
const RetryPolicy kQuick{{milliseconds(1), milliseconds(2), milliseconds(3)}, milliseconds(50)};

// An error built without a kind, like the 404 here, counts as final.
TEST(Retry, WhichFailuresGetAnotherTry) {
  EXPECT_TRUE(worthRetrying(Error("reset", ErrorKind::ConnectionLost)));
  EXPECT_TRUE(worthRetrying(Error("http 503", ErrorKind::ServerBusy)));
  EXPECT_TRUE(worthRetrying(Error("stalled", ErrorKind::Stalled)));
  EXPECT_FALSE(worthRetrying(Error("http 404")));
}

TEST(Retry, PausesFollowThePolicyUnlessTheServerSaysOtherwise) {
  const RetryPolicy policy;  // 1 s, 4 s, 15 s; Retry-After up to 60 s
  const Error lost("reset", ErrorKind::ConnectionLost);
  EXPECT_EQ(pauseBefore(1, lost, policy), std::chrono::seconds(1));
  EXPECT_EQ(pauseBefore(2, lost, policy), std::chrono::seconds(4));
  EXPECT_EQ(pauseBefore(3, lost, policy), std::chrono::seconds(15));
  // The server's 7 s replaces the 4 s that the policy holds for the second retry.
  EXPECT_EQ(pauseBefore(2, Error("busy", ErrorKind::ServerBusy).withRetryAfterMs(7000), policy),
            std::chrono::seconds(7));
  // A Retry-After of zero is an answer in its own right: it gives no pause at all, not the
  // policy's 1 s.
  EXPECT_EQ(pauseBefore(1, Error("busy", ErrorKind::ServerBusy).withRetryAfterMs(0), policy),
            milliseconds(0));
  // One hour is asked for, and the policy's ceiling cuts it to 60 s.
  EXPECT_EQ(pauseBefore(1, Error("busy", ErrorKind::ServerBusy).withRetryAfterMs(3600000), policy),
            std::chrono::seconds(60));
}

TEST(Retry, StatusLineNamesTheCauseTheWaitAndTheTry) {
  EXPECT_EQ(retryStatus(Error("reset", ErrorKind::ConnectionLost), milliseconds(4000), 2, 3),
            "Connection lost, retrying in 4 s (2/3)\u2026");
  // Part seconds round up, so 14001 ms reads as 15 s.
  EXPECT_EQ(retryStatus(Error("stalled", ErrorKind::Stalled), milliseconds(14001), 3, 3),
            "Connection lost, retrying in 15 s (3/3)\u2026");
  // Even a zero wait is shown as 1 s.
  EXPECT_EQ(retryStatus(Error("http 503", ErrorKind::ServerBusy), milliseconds(0), 1, 3),
            "Server busy, retrying in 1 s (1/3)\u2026");
}

TEST(Retry, TriesUntilSuccessAndTellsThePage) {
  testing::PageView events;
  int tries = 0;
  // The action fails on tries 1 and 2 and succeeds on try 3, so two status lines appear. The null
  // argument means that no abandon flag is watched.
  const Status result = withRetries(kQuick, events, nullptr, [&]() -> Status {
    if (++tries < 3) return Error("reset", ErrorKind::ConnectionLost);
    return {};
  });
  EXPECT_TRUE(result.ok());
  EXPECT_EQ(tries, 3);
  EXPECT_EQ(events.status(),
            (std::vector<std::string>{"Connection lost, retrying in 1 s (1/3)\u2026",
                                      "Connection lost, retrying in 1 s (2/3)\u2026"}));
}

TEST(Retry, EndsWithTheLastFailureAsItCame) {
  struct Case {
    const char* name;
    ErrorKind kind;
    int tries;  // one first try, and three retries where they may help
  };
  for (const Case& c : {Case{"always busy", ErrorKind::ServerBusy, 4},
                        Case{"never there", ErrorKind::General, 1}}) {
    SCOPED_TRACE(c.name);
    testing::PageView events;
    int tries = 0;
    const Status result = withRetries(kQuick, events, nullptr, [&]() -> Status {
      ++tries;
      // Numbering the text by try shows which failure is handed back: after four tries it must end
      // in "http 4", with nothing added around it.
      return Error("download 'a.bin' -> http " + std::to_string(tries), c.kind);
    });
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(tries, c.tries);
    EXPECT_EQ(result.error().text(), "download 'a.bin' -> http " + std::to_string(c.tries));
  }
}

TEST(Retry, AnAbandonedRunStopsWaiting) {
  testing::PageView events;
  std::atomic<bool> abandon{true};
  int tries = 0;
  // With an hour's pause, the test would hang if the wait did not heed the flag. The flag is set
  // from the start, yet the first try still runs.
  const RetryPolicy slow{{std::chrono::hours(1)}, std::chrono::hours(1)};
  const Status result = withRetries(slow, events, &abandon, [&]() -> Status {
    ++tries;
    return Error("reset", ErrorKind::ConnectionLost);
  });
  EXPECT_FALSE(result.ok());
  EXPECT_EQ(tries, 1);
}

TEST(RetryAfter, DelaysAndDates) {
  const std::time_t now = 1'700'000'000;  // Tue, 14 Nov 2023 22:13:20 GMT
  struct Case {
    const char* value;
    std::optional<long long> ms;
  };
  // A date is measured from `now`: 22:13:50 less 22:13:20 gives 30000 ms, and a date already past
  // gives 0. A huge delay is cut to 24 hours, while empty, negative or wordy values give no delay
  // at all, which differs from 0.
  for (const Case& c : {
           Case{"120", 120000},
           Case{" 0 ", 0},
           Case{"99999999999", 24LL * 3600 * 1000},
           Case{"Tue, 14 Nov 2023 22:13:50 GMT", 30000},
           Case{"Tue, 14 Nov 2023 22:00:00 GMT", 0},
           Case{"", std::nullopt},
           Case{"-5", std::nullopt},
           Case{"soon", std::nullopt},
       }) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(http::retryAfterMs(c.value, now), c.ms);
  }
}

}  // namespace
}  // namespace tolvaren
