// Which proxy each address goes through, for NO_PROXY lists of every form.
#include "net/proxy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvaren {
namespace {

// Feeds NO_PROXY lists and proxy settings through ProxyRules::parse, then compares what proxyFor
// returns for a parsed address, where an empty string means a direct connection. The first test
// holds the proxy fixed and varies the list and the address. The second leaves the list empty and
// varies the proxy of each scheme, which parse takes as the HTTP proxy first and the HTTPS proxy
// second.
TEST(ProxyRules, ChoosesTheProxyPerAddress) {
  const std::string kProxy = "http://proxy.test:3128";
  struct Case {
    const char* noProxy;
    const char* address;
    bool direct;
  };
  // An entry's port is held against the scheme's default port when the address names none:
  // "game.example:443" covers the plain https address, while "game.example:8080" does not cover
  // the plain http one.
  const std::vector<Case> cases = {
      {"", "http://game.example/x", false},
      {"", "http://127.0.0.5/x", true},  // loopback never goes through a proxy
      {"", "http://localhost:8080/", true},
      {"", "http://[::1]:80/", true},
      {"", "http://[::ffff:127.0.0.1]/", true},
      {"*", "http://game.example/", true},
      {"game.example", "http://game.example/", true},
      {"game.example", "http://cdn.game.example/", true},
      {"game.example", "http://othergame.example/", false},
      {".game.example", "http://game.example/", false},
      {".game.example", "http://cdn.game.example/", true},
      {"*.game.example", "http://cdn.game.example/", true},
      {"*.game.example", "http://game.example/", false},
      {"GAME.Example", "http://game.EXAMPLE/", true},
      {" a.test , game.example ", "http://game.example/", true},
      {"game.example:8080", "http://game.example:8080/", true},
      {"game.example:8080", "http://game.example/", false},
      {"game.example:443", "https://game.example/", true},
      {"10.0.0.0/8", "http://10.20.30.40/", true},
      {"10.0.0.0/8", "http://11.0.0.1/", false},
      {"10.0.0.0/8", "http://game.example/", false},
      {"10.0.0.0/x", "http://10.0.0.1/", false},
      {"192.168.1.7", "http://192.168.1.7:81/", true},
      {"2001:db8::/32", "http://[2001:db8::1]/", true},
      {"[2001:db8::1]", "http://[2001:db8::1]/", true},
      {"[2001:db8::1]:8443", "https://[2001:db8::1]:8443/", true},
      {"[2001:db8::1]:8443", "https://[2001:db8::1]/", false},
      // Entries that name no host are passed over.
      {"[]", "http://game.example/", false},
      {":80", "http://game.example/", false},
      {",,", "http://game.example/", false},
      {"[]:80, game.example", "http://game.example/", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.noProxy) + " / " + c.address);
    // Both schemes get the same proxy, so the https rows can share one expected value with the
    // http rows.
    const auto rules = http::ProxyRules::parse(kProxy, kProxy, c.noProxy);
    auto address = url::parse(c.address);
    ASSERT_TRUE(address.ok());
    EXPECT_EQ(rules.proxyFor(*address), c.direct ? "" : kProxy);
  }
}

TEST(ProxyRules, ProxyPerSchemeWithAndWithoutItsOwnScheme) {
  auto http = *url::parse("http://game.example/"), https = *url::parse("https://game.example/");
  const auto rules = http::ProxyRules::parse("plain.test:3128", "", "");
  EXPECT_EQ(rules.proxyFor(http), "http://plain.test:3128");
  EXPECT_EQ(rules.proxyFor(https), "");
  // The mirror case: a scheme that is already written, here socks5, is kept as it stands.
  const auto secure = http::ProxyRules::parse("", "socks5://s.test:1080", "");
  EXPECT_EQ(secure.proxyFor(http), "");
  EXPECT_EQ(secure.proxyFor(https), "socks5://s.test:1080");
  // Under CGI, HTTP_PROXY is a request header and not ours to use.
  EXPECT_EQ(http::ProxyRules::parse("plain.test:3128", "", "", true).proxyFor(http), "");
}

}  // namespace
}  // namespace tolvaren
