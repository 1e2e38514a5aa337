// Another try after a failure a short network drop or a busy server explains: the pauses
// between tries, what the page shows while the run waits, and the loop that runs them.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/events.h"
#include "base/result.h"

namespace tolvaren {

struct RetryPolicy {
  // One pause a retry: three retries after the first try.
  std::vector<std::chrono::milliseconds> pauses{std::chrono::seconds(1), std::chrono::seconds(4),
                                                std::chrono::seconds(15)};
  // A server's Retry-After is honoured up to this; a longer one is cut to it.
  std::chrono::milliseconds retryAfterCap = std::chrono::seconds(60);
};

// A policy with these pauses, in milliseconds separated by commas ("1000,4000,15000"); a word
// that is not a whole number is passed over.
RetryPolicy retryPolicyOfMs(std::string_view pauses);

// Whether a failure is worth another try: the connection refused, reset or cut, a name that
// did not resolve, a stall, or a busy server (408, 429, 500, 502, 503, 504).
bool worthRetrying(const Error& error);

// The pause before retry `retry` (1 for the first): the server's Retry-After where the failure
// carries one, up to the cap, else the policy's own.
std::chrono::milliseconds pauseBefore(int retry, const Error& error, const RetryPolicy& policy);

// The page's status line while the run waits, for example
// "Connection lost, retrying in 4 s (2/3)…" or "Server busy, retrying in 15 s (3/3)…".
std::string retryStatus(const Error& error, std::chrono::milliseconds left, int retry, int retries);

// Runs `attempt` until it succeeds, fails in a way no retry mends, or the retries run out:
// the last failure then, as it came. Between tries the status line counts the pause down each
// second; `abandon` (may be null) ends the wait at once with the last failure.
Status withRetries(const RetryPolicy& policy, const EventSink& events,
                   const std::atomic<bool>* abandon, const std::function<Status()>& attempt);

}  // namespace tolvaren
