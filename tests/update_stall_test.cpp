// An update's requests against a server that stops sending: each try ends once nothing came
// for the stall limit (short here), and after the last the run ends with an error that names
// the address, whether the server went silent before its reply, inside the signature, the
// manifest or a file; a reply that comes slowly but steadily, for far longer than the limit in
// all, is never cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "app/app.h"
#include "app/settings.h"
#include "base/base64.h"
#include "base/console.h"
#include "base/minisign.h"
#include "files.h"
#include "routed_server.h"
#include "update/update.h"
#include "update_fixtures.h"

namespace tolvaren {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Connection;
using testing::Request;

constexpr long kStallMs = 500;
const std::string kFile = "slow client file, long enough to come in many pieces\n";

std::string manifestOf(const std::string& body) {
  return R"({"files":[{"path":"Tolvaren.exe","size":)" + std::to_string(body.size()) +
         R"(,"sha256":")" + testing::sha256Hex(body) + R"("}]})";
}

// A key no signature here is made with: the run stalls before it would check one.
std::vector<minisign::PublicKey> someKey() {
  auto keys = minisign::decodePublicKeys(base64Encode("Ed" + std::string(40, '\x01')));
  EXPECT_TRUE(keys.ok());
  return keys ? *keys : std::vector<minisign::PublicKey>{};
}

// Handlers that send the beginning of a reply and then nothing, until this goes (declared after
// the server, so that the server's threads can end).
class Stall {
 public:
  ~Stall() { release_.set_value(); }
  testing::RoutedServer::Handler after(std::string sent) {
    std::shared_future<void> released = released_;
    return [sent, released](const Request&, Connection& c) {
      if (!sent.empty()) c.send(sent);
      released.wait_for(20s);
    };
  }

 private:
  std::promise<void> release_;
  std::shared_future<void> released_ = release_.get_future().share();
};

class UpdateStall : public ::testing::Test {
 protected:
  void SetUp() override {
    console::setSink([](const std::string&) {});
  }
  void TearDown() override { console::setSink(nullptr); }
  testing::TempDir tmp_;
};

TEST_F(UpdateStall, AServerThatKeepsStoppingEndsTheRun) {
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n";
  struct Case {
    const char* name;
    std::string stalledTarget;  // what stalls
    std::string sent;           // what of its reply is sent first
    bool signedRun;
    std::string error;  // the error's end, after the address
  };
  const std::vector<Case> cases = {
      {"the manifest, before its reply", "/client/manifest.php", "", false,
       ": the server sent no reply for 500 ms"},
      {"the manifest, after its head", "/client/manifest.php", head + "{\"files\":", false,
       ": the server sent nothing more of its reply for 500 ms"},
      {"the signature, after its head", "/client/manifest.php.minisig", head + "untrusted", true,
       ": the server sent nothing more of its reply for 500 ms"},
      {"a file, after its head", "/client/files/Tolvaren.exe",
       "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kFile.size()) + "\r\n\r\nslow", false,
       ": the server sent nothing more of its reply for 500 ms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path client = tmp_.path() / c.name;
    testing::writeFile(client / "Tolvaren.exe", "the installed client\n");
    testing::RoutedServer server;
    server.route("/client/manifest.php", manifestOf(kFile));
    server.route("/client/files/Tolvaren.exe", kFile);
    Stall stall;
    server.handle(c.stalledTarget, stall.after(c.sent));
    http::Client http;
    testing::NoEvents events;
    const Status st =
        runUpdate(http, events,
                  {.origin = server.origin(),
                   .manifestPath = "/client/manifest.php",
                   .installDir = client.string(),
                   .keys = c.signedRun ? someKey() : std::vector<minisign::PublicKey>{},
                   .options = {.stallTimeoutMs = kStallMs, .retry = testing::kQuickRetries}});
    ASSERT_FALSE(st.ok());
    const auto asked = server.targets();
    EXPECT_EQ(std::count(asked.begin(), asked.end(), c.stalledTarget), 4);  // 3 retries
    const std::string address = "\"" + server.origin() + c.stalledTarget + "\"";
    const std::string prefix = c.signedRun ? "manifest signature: Get " : "Get ";
    EXPECT_EQ(st.error().text(), prefix + address + c.error);
    EXPECT_EQ(st.error().kind(), ErrorKind::Stalled);
    EXPECT_EQ(testing::readFile(client / "Tolvaren.exe"), "the installed client\n");
  }
}

// The launcher's setting reaches the run, and a long address is named by its beginning.
TEST_F(UpdateStall, TheSettingBoundsTheRunAndTheErrorCutsALongAddress) {
  testing::RoutedServer server;
  const std::string longPath = "/client/" + std::string(500, 'm') + ".php";
  Stall stall;
  server.handle(longPath, stall.after(""));
  Settings settings{server.origin(), "Tolvaren"};
  settings.UpdatePublicKey = "";
  settings.StallTimeoutMs = kStallMs;
  settings.Retry = testing::kQuickRetries;
  App app(settings);
  const Status st = app.UpdateFromManifest(longPath, (tmp_.path() / "client").string());
  ASSERT_FALSE(st.ok());
  const std::string& text = st.error().text();
  EXPECT_EQ(text.rfind("Get \"" + server.origin() + "/client/mmm", 0), 0u) << text;
  EXPECT_LT(text.size(), 400u) << text;
  EXPECT_NE(text.find("the server sent no reply for 500 ms"), std::string::npos) << text;
}

// Pauses shorter than the limit, before the reply and between its pieces, for much longer than
// the limit in all: the file comes whole.
TEST_F(UpdateStall, ASlowButSteadyServerIsNeverCut) {
  const std::string body = std::string(40, 'x') + kFile;
  testing::RoutedServer server;
  server.handle("/client/manifest.php", [&](const Request&, Connection& c) {
    std::this_thread::sleep_for(100ms);
    c.send(testing::reply(200, manifestOf(body)));
  });
  server.handle("/client/files/Tolvaren.exe", [&](const Request&, Connection& c) {
    std::this_thread::sleep_for(100ms);
    testing::sendInPieces(c, body, 4, 60ms);  // about 1.5 s in all
  });
  const fs::path client = tmp_.path() / "client";
  http::Client http;
  testing::NoEvents events;
  const Status st = runUpdate(http, events,
                              {.origin = server.origin(),
                               .manifestPath = "/client/manifest.php",
                               .installDir = client.string(),
                               .options = {.stallTimeoutMs = kStallMs}});
  ASSERT_TRUE(st.ok()) << st.error().text();
  EXPECT_EQ(testing::readFile(client / "Tolvaren.exe"), body);
}

}  // namespace
}  // namespace tolvaren
