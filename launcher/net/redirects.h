// The rules of a chain of requests: which replies lead to another request, where that one
// goes, and the Referer it sends. Pure: the transfer sends and reads, these decide.
#pragma once

#include <string>

#include "base/result.h"
#include "net/http.h"
#include "net/url.h"

namespace tolvaren::http {

inline constexpr int kMaxRequestsPerChain = 10;

// One request of a chain.
struct Hop {
  url::URL target;
  std::string address;  // as the caller or the Location wrote it: errors name it
  std::string referer;  // empty: none sent
};

// Whether a reply of this status that carries a Location header is followed.
bool isFollowedRedirect(int status);

// Whether a request may go out at all: a web address with a host. The error names the address.
Status checkHop(const Hop& hop);

// The request that follows `from`, the `count`th request of its chain, whose reply redirected
// to `location` (the absolute address its Location header resolves to, empty when it does not
// resolve); or the error that ends the chain there. The Referer names `from`'s address without
// its user information, and is left out where https would step down to http.
Result<Hop> nextHop(const Hop& from, int count, const std::string& location, Redirects redirects);

}  // namespace tolvaren::http
