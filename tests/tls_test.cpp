// Which https servers the launcher trusts, against the servers tests/support/tls_servers.py runs
// around this test on 127.0.0.1 (the same table on Linux and, with the Windows build, under
// Wine). The stock client and the driver are the product as it ships, with no test setting: on
// Windows they hand libcurl the system's roots; only the trusting client adds the test CA.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bridge_process.h"
#include "files.h"
#include "http_fetch.h"
#include "net/http.h"
#include "routed_server.h"
#include "update_fixtures.h"

namespace tolvaren {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace testing;

const char kBody[] = "served over tls\n";  // what every server answers

std::string env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) ADD_FAILURE() << name << " is not set: run this test through tls_servers.py";
  return value ? value : "";
}

struct Server {
  const char* name;
  const char* variable;  // its origin, set by tls_servers.py
  bool trustedWithTestCA;
};

const std::vector<Server> kServers = {
    {"a certificate from the test CA", "TOLVAREN_TLS_GOOD", true},
    {"a self-signed certificate", "TOLVAREN_TLS_SELF_SIGNED", false},
    {"a certificate from the test CA for another host", "TOLVAREN_TLS_OTHER_HOST", false},
};

TEST(Tls, OnlyAServerWithAValidCertificateForItsNameIsTrusted) {
  http::Client stock;
  http::Client trusting(http::ClientOptions{env("TOLVAREN_TLS_CA")});
  RoutedServer plain;  // "/to/N" redirects to kServers[N], so a transfer starts on plain http
  for (size_t i = 0; i < kServers.size(); ++i)
    plain.handle("/to/" + std::to_string(i), [i](const Request&, Connection& c) {
      c.send(testing::reply(302, "", {{"Location", env(kServers[i].variable) + "/file.bin"}}));
    });
  for (size_t i = 0; i < kServers.size(); ++i) {
    const Server& s = kServers[i];
    SCOPED_TRACE(s.name);
    const std::string url = env(s.variable) + "/file.bin";
    // The system knows no test CA: the stock client refuses every one of them, also at the end
    // of a redirect from plain http.
    for (const std::string& start : {url, plain.origin() + "/to/" + std::to_string(i)}) {
      const Fetched refused = fetch(stock, start);
      EXPECT_EQ(refused.error.rfind("Get \"" + url + "\": ", 0), 0u) << refused.error;
      EXPECT_GT(refused.error.size(), url.size() + 8) << "no cause given";
      EXPECT_EQ(refused.body, "");
    }

    const Fetched withCA = fetch(trusting, url);
    if (s.trustedWithTestCA) {
      EXPECT_EQ(withCA.error, "");
      EXPECT_EQ(withCA.status, 200);
      EXPECT_EQ(withCA.body, kBody);
    } else {
      EXPECT_EQ(withCA.error.rfind("Get \"" + url + "\": ", 0), 0u) << withCA.error;
      EXPECT_EQ(withCA.body, "");
    }
  }
}

// The driver as a player runs it: a manifest entry's file from a server whose certificate does
// not hold is never written, and the run ends with that download's error.
TEST(Tls, TheDriverRefusesAnEntryFromAServerItCannotTrust) {
  for (const Server& s : kServers) {
    SCOPED_TRACE(s.name);
    RoutedServer game(ipconnectPort());
    TempDir tmp;
    BridgeProcess bridge(tmp.path());
    const std::string url = env(s.variable) + "/cdn/file.bin";
    json file = {{"path", "file.bin"}, {"size", sizeof kBody - 1}, {"sha256", sha256Hex(kBody)}};
    file["url"] = url;
    game.route("/client/manifest.php", json{{"files", {file}}}.dump());
    const std::string installDir = (tmp.path() / "client").string();
    const std::string reply =
        callOnce(bridge, 1, "UpdateFromManifest", {"/client/manifest.php", installDir});
    EXPECT_EQ(reply.rfind("error:Get \"" + url + "\": ", 0), 0u) << reply;
    EXPECT_FALSE(fs::exists(tmp.path() / "client" / "file.bin"));
  }
}

}  // namespace
}  // namespace tolvaren
