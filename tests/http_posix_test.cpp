// The request layer against Debian's nginx on 127.0.0.1: TLS and HTTP/2 from a stock server,
// which only the Linux build has at hand.
#include <gtest/gtest.h>

#include <string>

#include "files.h"
#include "http_fetch.h"
#include "net/http.h"
#include "nginx_server.h"
#include "test_server.h"
#include "update/manifest.h"
#include "update/manifest_fetch.h"
#include "update_fixtures.h"

namespace tolvaren {
namespace {

using namespace testing;

// Runs the request layer against a local nginx with a test certificate and checks trust, protocol
// and redirects from https to http. The suite makes one temporary folder with the certificates and
// the served page, and the tests share it through a static pointer, so `cert` works only between
// suite setup and teardown. Each test starts its own nginx on that folder, plus a plain HTTP
// server as the redirect target.
class HttpTls : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    testing::makeTestCertificates(dir_->path());
    testing::writeFile(dir_->path() / "www" / "hello.txt", "hello over tls");
  }
  static void TearDownTestSuite() { delete dir_; }
  static std::string cert(const char* name) { return (dir_->path() / name).string(); }
  static testing::TempDir* dir_;
};
testing::TempDir* HttpTls::dir_ = nullptr;

TEST_F(HttpTls, TrustsTheTestCAOnlyThroughTheHookAndSpeaksHttp2WhenOffered) {
  // Echoes the Referer it receives, so a reply that ends right after "referer=" shows that none
  // arrived.
  TestServer plain([](const Request& req, Connection& c) {
    c.send(testing::reply(200, "plain, referer=" + req.header("Referer")));
  });
  testing::NginxServer nginx(dir_->path(), "ssl http2",
                             "ssl_certificate " + cert("server.pem") + ";\n" +
                                 "ssl_certificate_key " + cert("server.key") + ";\n" + "root " +
                                 (dir_->path() / "www").string() + ";\n" +
                                 "location = /down { return 302 " + plain.origin() + "/plain; }\n");
  const std::string base = "https://127.0.0.1:" + std::to_string(nginx.port());

  http::Client stock;
  // This client is given no extra CA, so the fetch must fail. Only the start of the error is
  // compared, since the reason after it is not fixed here.
  const Fetched refused = fetch(stock, base + "/hello.txt");
  EXPECT_EQ(refused.error.rfind("Get \"" + base + "/hello.txt\": ", 0), 0u) << refused.error;

  http::Client trusting(http::ClientOptions{cert("ca.pem")});
  const Fetched ok = fetch(trusting, base + "/hello.txt");
  EXPECT_EQ(ok.error, "");
  EXPECT_EQ(ok.body, "hello over tls");
  // The protocol is read from the server's own log, because the body would be the same over
  // HTTP/1.1.
  EXPECT_NE(testing::readFile(nginx.accessLog()).find("GET /hello.txt HTTP/2.0|HTTP/2.0|200"),
            std::string::npos);

  // From https to http the follow-up carries no Referer.
  EXPECT_EQ(fetch(trusting, base + "/down").body, "plain, referer=");
}

// The manifest is what every digest is checked against: fetched from an https origin, it may be
// redirected to another https host but never to plain http. Other requests follow as before.
TEST_F(HttpTls, AnHttpsManifestIsNeverRedirectedToPlainHttp) {
  int plainRequests = 0;
  TestServer plain([&](const Request&, Connection& c) {
    ++plainRequests;
    c.send(testing::reply(200, R"({"files": []})"));
  });
  // `/again` first redirects within https and only its second hop leaves for plain http, so the
  // rule has to hold beyond the first redirect.
  testing::NginxServer nginx(dir_->path(), "ssl",
                             "ssl_certificate " + cert("server.pem") + ";\n" +
                                 "ssl_certificate_key " + cert("server.key") + ";\n" +
                                 "location = /client/manifest.php { return 302 " + plain.origin() +
                                 "/client/manifest.php; }\n" +
                                 "location = /again { return 302 /client/manifest.php; }\n");
  const std::string base = "https://127.0.0.1:" + std::to_string(nginx.port());
  http::Client trusting(http::ClientOptions{cert("ca.pem")});
  ConsoleCapture console;
  for (const char* path : {"/client/manifest.php", "/again"}) {
    auto manifest = fetchManifest(trusting, manifestSource(base, path));
    ASSERT_FALSE(manifest.ok()) << path;
    // Both paths give the same text: the error names the refused target, not the address first
    // asked for.
    EXPECT_EQ(manifest.error().text(), "Get \"" + plain.origin() +
                                           "/client/manifest.php\": redirected from https to "
                                           "http, which is refused");
  }
  // Zero means the redirect was refused before any request went out, not after a reply was read.
  EXPECT_EQ(plainRequests, 0);
  // The same client follows the same redirect in an ordinary fetch, so the refusal belongs to the
  // manifest fetch and not to the client. The count going from 0 to 1 also proves the counter
  // works.
  EXPECT_EQ(fetch(trusting, base + "/client/manifest.php").body, R"({"files": []})");
  EXPECT_EQ(plainRequests, 1);
}

}  // namespace
}  // namespace tolvaren
