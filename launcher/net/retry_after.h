// A server's Retry-After header: how long it asks a client to wait before it asks again; and
// the replies that say a server is busy for now.
#pragma once

#include <ctime>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "net/http.h"

namespace tolvaren::http {

// The wait in milliseconds that `value` asks for, either as delay-seconds ("120") or as an
// HTTP date, counted from `now`; a date already past asks for 0, and anything over a day counts
// as a day. Nothing for a value that is neither.
std::optional<long long> retryAfterMs(std::string_view value, std::time_t now);

// Whether a status is one a server may get over soon: 408, 429, 500, 502, 503, 504.
bool busyStatus(int status);

// `error`, the failure for `reply`: for a busy status with ErrorKind::ServerBusy and the reply's
// Retry-After, else as it is.
Error busyError(Error error, const Response& reply);

}  // namespace tolvaren::http
