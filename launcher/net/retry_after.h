// A server's Retry-After header: how long it asks a client to wait before it asks again.
#pragma once

#include <ctime>
#include <optional>
#include <string_view>

namespace tolvaren::http {

// The wait in milliseconds that `value` asks for, either as delay-seconds ("120") or as an
// HTTP date, counted from `now`; a date already past asks for 0, and anything over a day counts
// as a day. Nothing for a value that is neither.
std::optional<long long> retryAfterMs(std::string_view value, std::time_t now);

}  // namespace tolvaren::http
