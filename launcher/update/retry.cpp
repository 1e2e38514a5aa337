/*
 * Repeats an attempt while its failure is of a kind worth retrying and pauses remain. The loop
 * takes each wait from the server's wish or the policy, then sleeps it out in short steps that
 * watch the abandon flag and refresh the status line. The number of pauses is the number of
 * retries, so a policy without pauses means a single attempt.
 */
#include "update/retry.h"

#include <algorithm>
#include <thread>

#include "base/json_out.h"
#include "base/strformat.h"

namespace tolvaren {

using std::chrono::milliseconds;

RetryPolicy retryPolicyOfMs(std::string_view pauses) {
  RetryPolicy policy;
  // The default pauses go first: a text with no usable word gives a policy without retries.
  policy.pauses.clear();
  while (!pauses.empty()) {
    const size_t comma = pauses.find(',');
    const std::string_view word = pauses.substr(0, comma);
    pauses = comma == std::string_view::npos ? std::string_view() : pauses.substr(comma + 1);
    // Nine digits at most keep the sum below far from overflow. "1000,x,4000" gives two pauses,
    // not three.
    if (word.empty() || word.size() > 9 || word.find_first_not_of("0123456789") != word.npos)
      continue;
    long long ms = 0;
    for (const char c : word) ms = ms * 10 + (c - '0');
    policy.pauses.emplace_back(ms);
  }
  return policy;
}

bool worthRetrying(const Error& error) {
  switch (error.kind()) {
    case ErrorKind::Stalled:
    case ErrorKind::ConnectionLost:
    case ErrorKind::ServerBusy:
      return true;
    case ErrorKind::General:
      break;
  }
  return false;
}

milliseconds pauseBefore(int retry, const Error& error, const RetryPolicy& policy) {
  // Zero counts as an answer and means no wait; only a negative value falls through to the policy.
  if (error.retryAfterMs() >= 0)
    return std::min(milliseconds(error.retryAfterMs()), policy.retryAfterCap);
  if (policy.pauses.empty()) return milliseconds(0);
  // Retry 1 takes index 0. With three pauses, retry 5 is held at index 2, the last.
  const size_t index =
      std::clamp<size_t>(static_cast<size_t>(std::max(retry, 1)) - 1, 0, policy.pauses.size() - 1);
  return policy.pauses[index];
}

std::string retryStatus(const Error& error, milliseconds left, int retry, int retries) {
  // Whole seconds, rounded up: "in 0 s" would read as if nothing were waited for.
  const long long seconds = std::max<long long>(1, (left.count() + 999) / 1000);
  const char* what = error.kind() == ErrorKind::ServerBusy ? "Server busy" : "Connection lost";
  return strformat("%s, retrying in %lld s (%d/%d)\u2026", what, seconds, retry, retries);
}

namespace {

// Waits `pause`, telling the page each second how long is left; false when `abandon` cut it.
bool waitShowing(milliseconds pause, const Error& error, int retry, int retries,
                 const EventSink& events, const std::atomic<bool>* abandon) {
  constexpr milliseconds kStep(100);
  const auto until = std::chrono::steady_clock::now() + pause;
  long long shown = -1;
  for (;;) {
    if (abandon && abandon->load(std::memory_order_relaxed)) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) return true;
    // Rounded up, so that a remainder under a millisecond still sleeps instead of spinning on a
    // zero wait.
    const milliseconds left = std::chrono::ceil<milliseconds>(until - now);
    // The same rounding as in retryStatus, so an event goes out just when the text changes: 1001
    // ms shows 2, 1000 ms shows 1.
    const long long second = std::max<long long>(1, (left.count() + 999) / 1000);
    if (second != shown) {
      shown = second;
      events.emit("update:status", toJson(retryStatus(error, left, retry, retries)));
    }
    std::this_thread::sleep_for(std::min(kStep, left));
  }
}

}  // namespace

Status withRetries(const RetryPolicy& policy, const EventSink& events,
                   const std::atomic<bool>* abandon, const std::function<Status()>& attempt) {
  const int retries = static_cast<int>(policy.pauses.size());
  for (int retry = 1;; ++retry) {
    Status tried = attempt();
    // With three pauses the fourth failure is returned, its retry number being 4.
    if (tried || retry > retries || !worthRetrying(tried.error())) return tried;
    const milliseconds pause = pauseBefore(retry, tried.error(), policy);
    if (!waitShowing(pause, tried.error(), retry, retries, events, abandon)) return tried;
  }
}

}  // namespace tolvaren
