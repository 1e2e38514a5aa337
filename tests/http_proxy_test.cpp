// Proxies from the environment. The client reads the environment once, so this executable
// sets it before the first request, pointing both proxies at a recording server.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "net/http.h"
#include "platform.h"
#include "test_server.h"
#include "update/retry.h"
#include "update_fixtures.h"

namespace tolvaren {
namespace {

using testing::Connection;
using testing::Request;
using testing::TestServer;

TestServer& proxy() {
  static TestServer server([](const Request& req, Connection& c) {
    if (req.method == "CONNECT") {
      // The host's first label names the proxy's answer ("407.example.test:443"); 403 else.
      const int status = std::atoi(req.target.c_str());
      c.send(testing::reply(status > 0 ? status : 403, "no tunnels here",
                            {{"Proxy-Authenticate", "Basic realm=\"proxy\""}}));
      c.close();
      return;
    }
    c.send(testing::reply(200, "via proxy: " + req.target));
  });
  return server;
}

const bool kEnvironment = [] {
  const std::string address = "127.0.0.1:" + std::to_string(proxy().port());
  testing::setEnv("HTTP_PROXY", address);  // upper case, which libcurl alone would ignore
  testing::setEnv("https_proxy", "http://" + address);
  testing::setEnv("NO_PROXY", "skip.example.test, .inner.test");
  return true;
}();

std::string targetsSeenByProxy() {
  std::string out;
  for (const auto& r : proxy().requests()) out += r.method + " " + r.target + ";";
  return out;
}

TEST(HttpProxy, SendsAbsoluteFormRequestsThroughTheProxy) {
  auto response = http::sharedClient().get("http://game.example.test/client/info.php?x=1");
  ASSERT_TRUE(response.ok()) << response.error().text();
  std::string body;
  ASSERT_TRUE(response->body.readAll(body).ok());
  EXPECT_EQ(body, "via proxy: http://game.example.test/client/info.php?x=1");
  const auto requests = proxy().requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().header("Host"), "game.example.test");
  EXPECT_FALSE(requests.back().hasHeader("Proxy-Connection"));
}

TEST(HttpProxy, TunnelsHttpsThroughTheLowerCaseProxy) {
  auto response = http::sharedClient().get("https://secure.example.test/news");
  EXPECT_FALSE(response.ok());
  EXPECT_NE(targetsSeenByProxy().find("CONNECT secure.example.test:443;"), std::string::npos)
      << targetsSeenByProxy();
}

// A proxy that refuses the tunnel will refuse it again: only its own trouble with the server
// behind it is worth another try.
TEST(HttpProxy, ARefusedTunnelIsNotRetried) {
  struct Case {
    int status;         // the proxy's answer to CONNECT
    std::string error;  // empty: a failure worth retrying
  };
  const std::vector<Case> cases = {
      {403, "the proxy refused the connection: 403"},
      {407, "the proxy refused the connection: 407"},
      {502, ""},
      {503, ""},
      {504, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    const std::string host = std::to_string(c.status) + ".example.test";
    const std::string address = "https://" + host + "/client/manifest.php";
    const Status st =
        withRetries(testing::kQuickRetries, testing::NoEvents(), nullptr, [&]() -> Status {
          auto response = http::sharedClient().get(address);
          return response.ok() ? Status() : Status(response.error());
        });
    ASSERT_FALSE(st.ok());
    const auto requests = proxy().requests();
    const auto connects = std::count_if(requests.begin(), requests.end(), [&](const Request& r) {
      return r.method == "CONNECT" && r.target == host + ":443";
    });
    if (c.error.empty()) {
      EXPECT_TRUE(worthRetrying(st.error())) << st.error().text();
      EXPECT_EQ(connects, 4);  // 3 retries
    } else {
      EXPECT_EQ(st.error().text(), "Get \"" + address + "\": " + c.error);
      EXPECT_FALSE(worthRetrying(st.error()));
      EXPECT_EQ(connects, 1);
    }
  }
}

TEST(HttpProxy, NeverProxiesLoopbackNorWhatNoProxyExempts) {
  TestServer direct([](const Request&, Connection& c) { c.send(testing::reply(200, "direct")); });
  const std::string before = targetsSeenByProxy();
  for (const std::string host : {"127.0.0.1", "localhost"}) {
    auto response =
        http::sharedClient().get("http://" + host + ":" + std::to_string(direct.port()) + "/d");
    ASSERT_TRUE(response.ok()) << host << ": " << response.error().text();
    std::string body;
    ASSERT_TRUE(response->body.readAll(body).ok());
    EXPECT_EQ(body, "direct");
  }
  // Exempt names go straight to a name lookup that fails here; the proxy never sees them.
  EXPECT_FALSE(http::sharedClient().get("http://skip.example.test/x").ok());
  EXPECT_FALSE(http::sharedClient().get("http://deep.inner.test/x").ok());
  EXPECT_EQ(targetsSeenByProxy(), before);
}

}  // namespace
}  // namespace tolvaren
