/*
 * Turns a redirecting reply into the next request of its chain, or into the error that ends it.
 * nextHop checks the location, the length of the chain and the step from https to http in that
 * order, then builds the Referer and puts the new hop through checkHop.
 */
#include "net/redirects.h"

#include <utility>

namespace tolvaren::http {

bool isFollowedRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

Status checkHop(const Hop& hop) {
  if (hop.target.scheme != "http" && hop.target.scheme != "https")
    return Error("Get " + url::quote(hop.address) + ": unsupported protocol scheme " +
                 url::quote(hop.target.scheme));
  if (hop.target.host.empty())
    return Error("Get " + url::quote(hop.address) + ": http: no Host in request URL");
  return {};
}

Result<Hop> nextHop(const Hop& from, int count, const std::string& location, Redirects redirects) {
  auto parsed = url::parse(location);
  if (location.empty() || !parsed.ok())
    return Error("Get " + url::quote(from.address) + ": failed to parse Location header");
  // `count` starts at 1, so the tenth request may still be sent but its redirect is refused.
  if (count == kMaxRequestsPerChain)
    return Error("Get " + url::quote(location) + ": stopped after 10 redirects");
  const bool downgrade = from.target.scheme == "https" && parsed->scheme == "http";
  if (redirects == Redirects::KeepHttps && downgrade)
    return Error("Get " + url::quote(location) +
                 ": redirected from https to http, which is refused");
  std::string referer = downgrade ? "" : from.target.requestURL();
  // Never the user information, which may itself hold an '@': it ends where its length says.
  const std::string prefix = from.target.scheme + "://" + from.target.userinfo + "@";
  if (!from.target.userinfo.empty() && referer.starts_with(prefix))
    referer = from.target.scheme + "://" + referer.substr(prefix.size());
  Hop next{std::move(parsed.value()), location, std::move(referer)};
  if (Status s = checkHop(next); !s) return s.error();
  return next;
}

}  // namespace tolvaren::http
