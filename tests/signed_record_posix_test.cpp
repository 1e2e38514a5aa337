// The client folder's record of the newest signed manifest it accepted: whatever another hand
// puts at its name (a link, a dangling link, another user's file, a FIFO) bars the update with
// an error that says what was found, and never reads as "no record", which would let an older
// signed manifest in. Fixtures from support/signed_fixtures.sh; a loopback server.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "base/console.h"
#include "base/events.h"
#include "base/minisign.h"
#include "files.h"
#include "routed_server.h"
#include "update/manifest_signature.h"
#include "update/update.h"
#include "update_fixtures.h"

namespace tolvaren {
namespace {

namespace fs = std::filesystem;

std::string fixture(const std::string& name) {
  const char* dir = std::getenv("TOLVAREN_SIGNED_FIXTURES");
  return testing::readFile(fs::path(dir ? dir : "") / name);
}

std::vector<minisign::PublicKey> key() {
  std::string line = fixture("a.line");
  while (!line.empty() && line.back() == '\n') line.pop_back();
  auto keys = minisign::decodePublicKeys(line);
  EXPECT_TRUE(keys.ok()) << line;
  return keys ? *keys : std::vector<minisign::PublicKey>{};
}

class SignedRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("TOLVAREN_SIGNED_FIXTURES"), nullptr);
    console::setSink([](const std::string&) {});
  }
  void TearDown() override { console::setSink(nullptr); }
  testing::TempDir tmp_;
};

TEST_F(SignedRecord, ARecordNotWrittenByThisUserBarsTheUpdate) {
  // Each plants something at the record's name that would say "nothing accepted yet", or a
  // time older than the old manifest's, were it believed.
  const fs::path elsewhere = tmp_.path() / "elsewhere";
  testing::writeFile(elsewhere, "1\n");
  struct Case {
    const char* name;
    std::function<bool(const fs::path& record)> plant;
    std::string found;  // what the error says of the record
  };
  const std::vector<Case> cases = {
      {"a link to a file of the attacker's",
       [&](const fs::path& r) { return ::symlink(elsewhere.c_str(), r.c_str()) == 0; },
       "is a link"},
      {"a dangling link",
       [&](const fs::path& r) {
         return ::symlink((tmp_.path() / "nothing").c_str(), r.c_str()) == 0;
       },
       "is a link"},
      {"another user's file",
       [](const fs::path& r) {
         testing::writeFile(r, "1\n");
         const passwd* nobody = ::getpwnam("nobody");
         return nobody && ::chown(r.c_str(), nobody->pw_uid, nobody->pw_gid) == 0;
       },
       "belongs to another user"},
      {"a FIFO", [](const fs::path& r) { return ::mkfifo(r.c_str(), 0600) == 0; },
       "is not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path client = tmp_.path() / c.name;
    testing::writeFile(client / "Tolvaren.exe", "the installed client\n");
    const fs::path record = client / kAcceptedTimestampFile;
    if (std::string(c.name) == "another user's file" && ::geteuid() != 0) {
      std::fprintf(stderr, "skipped: only root can give a file to another user\n");
      continue;
    }
    ASSERT_TRUE(c.plant(record));

    testing::RoutedServer server;
    server.route("/client/manifest.php", fixture("old.json"));
    server.route("/client/manifest.php.minisig", fixture("old.minisig"));
    server.route("/client/files/data/pack.bin", fixture("files/data/pack.bin"));
    http::Client client_http;
    testing::NoEvents events;
    const Status st = runUpdate(client_http, events,
                                {server.origin(), "/client/manifest.php", client.string(), key()});
    if (st.ok()) {
      ADD_FAILURE() << "the older manifest was accepted";
      continue;
    }
    EXPECT_EQ(st.error().text(), "manifest signature: the record of the installed update (" +
                                     record.string() + ") " + c.found +
                                     "; remove it to accept the server's manifest");
    const auto asked = server.targets();
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "/client/files/data/pack.bin"), 0);
    // Left as it was: the thing planted and the file a link led to.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(record)) || fs::exists(record));
    EXPECT_EQ(testing::readFile(elsewhere), "1\n");
    EXPECT_EQ(testing::readFile(client / "Tolvaren.exe"), "the installed client\n");
  }
}

// Once the player removes what was found, the next signed manifest is accepted and recorded in
// a file of the launcher's own.
TEST_F(SignedRecord, AfterTheBadRecordIsRemovedTheNextManifestIsRecorded) {
  const fs::path client = tmp_.path() / "client";
  const fs::path record = client / kAcceptedTimestampFile;
  fs::create_directories(client);
  ASSERT_EQ(::symlink((tmp_.path() / "nothing").c_str(), record.c_str()), 0);
  testing::RoutedServer server;
  server.route("/client/manifest.php", fixture("new.json"));
  server.route("/client/manifest.php.minisig", fixture("new.minisig"));
  server.route("/client/files/Tolvaren.exe", fixture("files/Tolvaren.exe"));
  server.route("/client/files/data/pack.bin", fixture("files/data/pack.bin"));
  http::Client http;
  testing::NoEvents events;
  auto run = [&] {
    return runUpdate(http, events,
                     {server.origin(), "/client/manifest.php", client.string(), key()});
  };
  ASSERT_FALSE(run().ok());
  fs::remove(record);
  const Status st = run();
  ASSERT_TRUE(st.ok()) << st.error().text();
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(record)));
  EXPECT_EQ(testing::readFile(record), "1790000000\n");
}

}  // namespace
}  // namespace tolvaren
