/*
 * Reads how long a busy server asks to be left alone and attaches it to the error for its reply.
 * busyError uses busyStatus to decide whether the error changes at all, and retryAfterMs to find
 * the wait.
 */
#include "net/retry_after.h"

#include <curl/curl.h>

#include <algorithm>
#include <string>

namespace tolvaren::http {

std::optional<long long> retryAfterMs(std::string_view value, std::time_t now) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  if (value.empty()) return std::nullopt;
  if (std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    // A day is more than any client waits; longer delays are counted as a day.
    constexpr long long kDayMs = 24LL * 3600 * 1000;
    // Stopping at eight digits bounds the sum below at 99999999, so neither it nor the product
    // with 1000 can overflow.
    if (value.size() > 8) return kDayMs;
    long long seconds = 0;
    for (const char c : value) seconds = seconds * 10 + (c - '0');
    // "120" gives 120000; "90000" is over a day and gives 86400000.
    return std::min(seconds * 1000, kDayMs);
  }
  const std::string text(value);
  const std::time_t at = curl_getdate(text.c_str(), nullptr);
  if (at == -1) return std::nullopt;
  return at <= now ? 0LL : static_cast<long long>(at - now) * 1000;
}

bool busyStatus(int status) {
  return status == 408 || status == 429 || status == 500 || status == 502 || status == 503 ||
         status == 504;
}

Error busyError(Error error, const Response& reply) {
  if (!busyStatus(reply.status)) return error;
  Error busy(error.text(), ErrorKind::ServerBusy);
  const auto wait = retryAfterMs(reply.header("Retry-After"), std::time(nullptr));
  // A missing or unreadable header still leaves the error marked busy, just without a wait.
  return wait ? std::move(busy).withRetryAfterMs(*wait) : busy;
}

}  // namespace tolvaren::http
