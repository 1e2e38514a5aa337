// The rules of a chain of requests, apart from any server: which replies are followed, where
// the next request goes, which Referer it sends, and what ends the chain.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/redirects.h"

namespace tolvaren::http {
namespace {

// An address that does not parse is recorded as a failure but does not end the test, since EXPECT
// carries on. The fallback to an empty URL keeps the failed result from being dereferenced. The
// text is kept beside the parsed form as written, and the last member stays empty, as for a
// request that nothing redirected.
Hop hopTo(const std::string& address) {
  auto parsed = url::parse(address);
  EXPECT_TRUE(parsed.ok()) << address;
  return Hop{parsed.ok() ? *parsed : url::URL{}, address, {}};
}

TEST(Redirects, FollowedStatuses) {
  // Being in the 3xx range is not enough: 300, 304, 305, 306 and 399 are all turned down.
  for (int status : {301, 302, 303, 307, 308}) EXPECT_TRUE(isFollowedRedirect(status)) << status;
  for (int status : {200, 204, 300, 304, 305, 306, 399, 404})
    EXPECT_FALSE(isFollowedRedirect(status)) << status;
}

TEST(Redirects, WhereTheNextRequestGoesAndWhatEndsTheChain) {
  struct Case {
    const char* name;
    std::string from;  // the address of the request that was redirected
    int count;         // its place in the chain, from 1
    std::string location;
    Redirects redirects;
    std::string error;    // empty: followed
    std::string referer;  // when followed
  };
  const auto any = Redirects::Any, keep = Redirects::KeepHttps;
  // Several cases break two rules at once and so fix the order of the checks. A Location that does
  // not parse is reported even at count 10, and the limit is reported before the step from https
  // to http. A Location failure names the address that was redirected, while the other errors name
  // the address that would have come next. With count 9 the chain goes on, with count 10 it stops,
  // so a chain has at most ten requests.
  const std::vector<Case> cases = {
      {"same origin", "http://a.test/start?q=1", 1, "http://a.test/next", any, "",
       "http://a.test/start?q=1"},
      {"another host", "https://a.test/x", 1, "https://cdn.test/f", keep, "", "https://a.test/x"},
      {"http to https", "http://a.test/x", 1, "https://a.test/y", keep, "", "http://a.test/x"},
      {"https to http, allowed: no Referer", "https://a.test/x", 1, "http://cdn.test/f", any, "",
       ""},
      {"https to http, refused", "https://a.test/x", 1, "http://cdn.test/f", keep,
       "Get \"http://cdn.test/f\": redirected from https to http, which is refused", ""},
      {"the Referer without user information", "http://user:pw@a.test/x", 1, "http://b.test/", any,
       "", "http://a.test/x"},
      {"the Referer without user information that holds an '@'", "http://a@b:pw@a.test/x", 1,
       "http://b.test/", any, "", "http://a.test/x"},
      {"the Referer as sent: escaped, without its fragment", "http://a.test/a b?c d#top", 1,
       "http://b.test/", any, "", "http://a.test/a%20b?c%20d"},
      {"the ninth redirect", "http://a.test/9", 9, "http://a.test/10", any, "", "http://a.test/9"},
      {"the tenth redirect", "http://a.test/10", 10, "http://a.test/11", any,
       "Get \"http://a.test/11\": stopped after 10 redirects", ""},
      {"the limit before the step down", "https://a.test/10", 10, "http://a.test/11", keep,
       "Get \"http://a.test/11\": stopped after 10 redirects", ""},
      {"a Location that did not resolve", "http://a.test/x", 1, "", any,
       "Get \"http://a.test/x\": failed to parse Location header", ""},
      {"a Location that does not parse", "http://a.test/x", 1, "http://a.test/%zz", any,
       "Get \"http://a.test/x\": failed to parse Location header", ""},
      {"a Location that does not parse, at the limit", "http://a.test/x", 10, "http://a.test/%zz",
       any, "Get \"http://a.test/x\": failed to parse Location header", ""},
      {"another scheme", "http://a.test/x", 1, "ftp://a.test/f", any,
       "Get \"ftp://a.test/f\": unsupported protocol scheme \"ftp\"", ""},
      {"no host", "http://a.test/x", 1, "http:///f", any,
       "Get \"http:///f\": http: no Host in request URL", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto next = nextHop(hopTo(c.from), c.count, c.location, c.redirects);
    // A refused hop has no value to look at, so the loop moves on before the checks of the next
    // address.
    if (!c.error.empty()) {
      ASSERT_FALSE(next.ok());
      EXPECT_EQ(next.error().text(), c.error);
      continue;
    }
    ASSERT_TRUE(next.ok()) << next.error().text();
    EXPECT_EQ(next->address, c.location);
    // This comparison works because the followed cases use absolute addresses that are already
    // escaped and have a path, so the request URL equals the Location text.
    EXPECT_EQ(next->target.requestURL(), c.location);
    EXPECT_EQ(next->referer, c.referer);
  }
}

TEST(Redirects, TheFirstRequestIsCheckedAsEveryOther) {
  EXPECT_TRUE(checkHop(hopTo("https://a.test/")).ok());
  // This address has no host either, yet the error is about the scheme, so the scheme is checked
  // first.
  EXPECT_EQ(checkHop(hopTo("mailto:x@a.test")).error().text(),
            "Get \"mailto:x@a.test\": unsupported protocol scheme \"mailto\"");
  // With a single slash the text still parses, as the path "/x" without a host, so it is the check
  // and not the parser that turns it down.
  EXPECT_EQ(checkHop(hopTo("http:/x")).error().text(),
            "Get \"http:/x\": http: no Host in request URL");
}

}  // namespace
}  // namespace tolvaren::http
