// Signed updates: a run with update keys acts only on a manifest whose minisign signature
// verifies, against a loopback server and fixtures that minisign made at test time
// (support/signed_fixtures.sh). A refusal requests no file and leaves the client folder as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>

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
using namespace testing;

const fs::path& fixtures() {
  // Read once, on the first call, and kept for the rest of the process. An unset variable gives an
  // empty path, which SetUp turns into a failure.
  static const fs::path dir = [] {
    const char* env = std::getenv("TOLVAREN_SIGNED_FIXTURES");
    return fs::path(env ? env : "");
  }();
  return dir;
}

std::string fixture(const std::string& name) {
  return testing::readFile(fixtures() / name);
}

// The line ends are stripped because the tests join keys with commas into one setting, as in a +
// "," + b.
std::string keyLine(const std::string& name) {
  std::string line = fixture(name + ".line");
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

// Every file under a folder with its bytes.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  // Keys are relative paths with forward slashes, so two snapshots of a folder compare equal
  // exactly when the same files hold the same bytes. Folders are not recorded, and dir must exist
  // or the iterator throws.
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file())
      files[fs::relative(e.path(), dir).generic_string()] = testing::readFile(e.path());
  return files;
}

constexpr const char* kManifest = "/client/manifest.php";
constexpr const char* kSignature = "/client/manifest.php.minisig";

// The loopback game server: the fixture client's files and the manifest and signature given.
struct SignedServer {
  testing::RoutedServer server;
  // Only the client's files are routed here. A test must call publish before it runs an update.
  SignedServer() {
    server.route("/client/files/Tolvaren.exe", fixture("files/Tolvaren.exe"));
    server.route("/client/files/data/pack.bin", fixture("files/data/pack.bin"));
  }
  // May be called again on the same server to swap in another manifest, as the replay test does.
  // The signature goes through a handler so that its status can be chosen, and the handler
  // captures by value because it runs after this call has returned.
  void publish(const std::string& manifest, int signatureStatus, const std::string& signature) {
    server.route(kManifest, manifest);
    server.handle(kSignature, [=](const testing::Request&, testing::Connection& c) {
      c.send(testing::reply(signatureStatus, signature));
    });
  }
  bool asked(const std::string& target) const {
    const auto t = server.targets();
    return std::find(t.begin(), t.end(), target) != t.end();
  }
  bool askedForFiles() const {
    for (const std::string& t : server.targets())
      if (t.rfind("/client/files/", 0) == 0) return true;
    return false;
  }
};

// Runs one update with a fresh HTTP client. An empty keySetting leaves keys empty, which means a
// run without signature checks. It has to bypass decodePublicKeys, since that rejects an empty
// setting.
Status update(SignedServer& s, const fs::path& installDir, const std::string& keySetting) {
  std::vector<minisign::PublicKey> keys;
  if (!keySetting.empty()) {
    auto decoded = minisign::decodePublicKeys(keySetting);
    // This records a failure without stopping. The run then goes on with no keys, but the test has
    // already failed.
    EXPECT_TRUE(decoded.ok()) << keySetting;
    if (decoded) keys = *decoded;
  }
  http::Client client;
  NoEvents events;
  return runUpdate(client, events, {s.server.origin(), kManifest, installDir.string(), keys});
}

class SignedUpdate : public ::testing::Test {
 protected:
  // Silences the console for the test, which TearDown undoes, and puts an installed client in
  // place so that an update has something to replace and a refusal something to leave alone.
  void SetUp() override {
    ASSERT_FALSE(fixtures().empty()) << "TOLVAREN_SIGNED_FIXTURES names no folder";
    console::setSink([](const std::string&) {});
    client_ = tmp_.path() / "client";
    testing::writeFile(client_ / "Tolvaren.exe", "the installed client\n");
  }
  void TearDown() override { console::setSink(nullptr); }
  testing::TempDir tmp_;
  fs::path client_;
};

TEST_F(SignedUpdate, OnlyAManifestSignedWithTheKeyIsActedOn) {
  const std::string a = keyLine("a"), b = keyLine("b");
  const std::string signedManifest = fixture("new.json"), good = fixture("new.minisig");
  struct Case {
    const char* name;
    std::string keys, manifest;
    int status;
    std::string signature;
    std::string error;  // the start of the refusal's text, "" when the run installs
  };
  // Two keys may be configured, and a signature by either is accepted whichever is listed first.
  // The oversized row appends 5000 newlines to a good signature, which alone exceeds the 4096
  // bytes allowed. The row without keys publishes its signature as 404 and still installs, because
  // it is never requested.
  const std::vector<Case> cases = {
      {"signed, prehashed", a, signedManifest, 200, good, ""},
      {"signed, legacy form", a, signedManifest, 200, fixture("legacy.minisig"), ""},
      {"the next key of two", a + "," + b, signedManifest, 200, fixture("by-b.minisig"), ""},
      {"the current key of two", b + "," + a, signedManifest, 200, good, ""},
      {"no key built in: no signature asked for", "", signedManifest, 404, "", ""},
      {"manifest bytes changed", a, signedManifest + " ", 200, good,
       "manifest signature: does not verify"},
      {"another key", a, signedManifest, 200, fixture("by-b.minisig"),
       "manifest signature: made with key "},
      {"none published", a, signedManifest, 404, "",
       "manifest signature: none published (http 404)"},
      {"empty", a, signedManifest, 200, "", "manifest signature: does not decode"},
      {"truncated", a, signedManifest, 200, good.substr(0, good.size() / 2),
       "manifest signature: does not decode"},
      {"oversized", a, signedManifest, 200, good + std::string(5000, '\n'),
       "manifest signature: larger than 4 KiB"},
      {"trusted comment edited", a, signedManifest, 200, fixture("edited.minisig"),
       "manifest signature: the trusted comment does not verify"},
      {"no signing time", a, signedManifest, 200, fixture("untimed.minisig"),
       "manifest signature: no timestamp in the trusted comment"},
      {"minisign's own trusted comment", a, signedManifest, 200, fixture("default.minisig"), ""},
      {"a few hours ahead of the clock", a, signedManifest, 200, fixture("ahead.minisig"), ""},
      {"made for another file name", a, signedManifest, 200, fixture("beta.minisig"),
       "manifest signature: made for \"manifest-beta.php\", not for \"manifest.php\""},
      {"no file name", a, signedManifest, 200, fixture("nameless.minisig"),
       "manifest signature: no file name in the trusted comment"},
      {"days ahead of the clock", a, signedManifest, 200, fixture("future.minisig"),
       "manifest signature: signed at "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets its own folder. In a shared one, the time recorded by an accepted row could
    // make a later row fail as older than the installed update.
    const fs::path client = tmp_.path() / c.name;
    testing::writeFile(client / "Tolvaren.exe", "the installed client\n");
    const auto before = snapshot(client);
    SignedServer s;
    s.publish(c.manifest, c.status, c.signature);
    const Status st = update(s, client, c.keys);
    if (c.error.empty()) {
      EXPECT_TRUE(st.ok()) << st.error().text();
      EXPECT_EQ(testing::readFile(client / "Tolvaren.exe"), fixture("files/Tolvaren.exe"));
      // The accepted time is recorded only when keys are in use, and likewise the signature is
      // requested only then.
      EXPECT_EQ(fs::exists(client / kAcceptedTimestampFile), !c.keys.empty());
      EXPECT_EQ(s.asked(kSignature), !c.keys.empty());
      continue;
    }
    // Stops the whole test, not just this row, because the next line reads an error that a
    // successful run does not have.
    ASSERT_FALSE(st.ok());
    // Only the start is compared, since some messages go on with details such as a key or a
    // signing time.
    EXPECT_EQ(st.error().text().rfind(c.error, 0), 0u) << st.error().text();
    EXPECT_FALSE(s.askedForFiles());
    // Equality also shows that a refused manifest left no accepted-time record behind, as the
    // folder had none before.
    EXPECT_EQ(snapshot(client), before);
  }
}

// The runs build on each other through the record in client_: the first writes it, the second
// meets an equal time and passes, and the third is refused because its time is strictly older.
TEST_F(SignedUpdate, AnOlderSignedManifestIsRefusedAfterANewerOne) {
  const std::string a = keyLine("a");
  SignedServer s;
  s.publish(fixture("new.json"), 200, fixture("new.minisig"));
  ASSERT_TRUE(update(s, client_, a).ok());
  EXPECT_EQ(testing::readFile(client_ / kAcceptedTimestampFile), "1790000000\n");
  // The same one again is fine: a player may press the button twice.
  ASSERT_TRUE(update(s, client_, a).ok());

  s.publish(fixture("old.json"), 200, fixture("old.minisig"));
  // Taken after the accepted runs, so it holds the new client and its record, and the refusal must
  // leave both untouched.
  const auto before = snapshot(client_);
  const Status replayed = update(s, client_, a);
  ASSERT_FALSE(replayed.ok());
  EXPECT_EQ(replayed.error().text(), "manifest signature: older than the installed update");
  EXPECT_EQ(snapshot(client_), before);

  // A record that is not a number written by the launcher bars every manifest, never lets one in.
  testing::writeFile(client_ / kAcceptedTimestampFile, "soon\n");
  // The old manifest is still published here, yet the error is now about the record and not about
  // age: without a readable time there is nothing to compare with.
  const Status unreadable = update(s, client_, a);
  ASSERT_FALSE(unreadable.ok());
  EXPECT_EQ(unreadable.error().text().rfind("manifest signature: the record of the installed", 0),
            0u);
}

// The field must start the comment or follow a tab or space, which rules out mytimestamp, and its
// value must be digits up to the next separator. The 20-digit value exceeds the int64_t maximum of
// 9223372036854775807 and gives no time instead of a wrapped one.
TEST(MinisignFormat, SigningTimeFromTheTrustedComment) {
  const std::vector<std::pair<std::string, std::optional<int64_t>>> cases = {
      {"timestamp:1797533353\tfile:manifest.php", 1797533353},
      {"timestamp:1797533353\tfile:manifest.php\thashed", 1797533353},
      {"file:manifest.php timestamp:42", 42},
      {"file:manifest.php", std::nullopt},
      {"mytimestamp:42", std::nullopt},
      {"timestamp:", std::nullopt},
      {"timestamp:42x", std::nullopt},
      {"timestamp:-42", std::nullopt},
      {"timestamp:99999999999999999999", std::nullopt},
  };
  for (const auto& [comment, expected] : cases)
    EXPECT_EQ(minisign::timestampOf(comment), expected) << comment;
}

// Here a space does not end the value, so "m a.php" survives whole, while a tab does. A field with
// nothing after the colon gives an empty name, which is distinct from no field at all.
TEST(MinisignFormat, FileNameFromTheTrustedComment) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"timestamp:1797533353\tfile:manifest.php", "manifest.php"},
      {"timestamp:1797533353\tfile:manifest.php\thashed", "manifest.php"},
      {"file:m a.php\ttimestamp:1", "m a.php"},
      {"timestamp:1797533353\tfile:", ""},
      {"timestamp:1797533353", std::nullopt},
      {"timestamp:1797533353\tmyfile:manifest.php", std::nullopt},
  };
  for (const auto& [comment, expected] : cases) {
    const auto got = minisign::fileNameOf(comment);
    // Copied into an optional string so that both sides of the comparison have the same type.
    EXPECT_EQ(got ? std::optional<std::string>(*got) : std::nullopt, expected) << comment;
  }
}

TEST(ManifestSignature, FileNameOfTheManifestAddress) {
  // The name is what follows the last slash once the query and fragment are cut off, so an address
  // ending in a slash has an empty name.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/client/manifest.php", "manifest.php"},
      {"/client/manifest.php?platform=win#top", "manifest.php"},
      {"/manifest-beta.json", "manifest-beta.json"},
      {"/client/", ""},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(manifestFileName(path), name) << path;
}

TEST(MinisignFormat, KeySettingsAndSignatureLineEnds) {
  const std::string a = keyLine("a"), b = keyLine("b");
  EXPECT_TRUE(minisign::decodePublicKeys(a + "," + b).ok());
  // One or two keys are allowed, so a third is refused, as are an empty setting and a trailing
  // comma. A key missing its first character does not decode, and neither does the comment line of
  // a key file.
  const std::vector<std::string> bad = {"", a + ",", a + "," + b + "," + a, a.substr(1),
                                        "untrusted comment: minisign public key"};
  for (const std::string& setting : bad)
    EXPECT_FALSE(minisign::decodePublicKeys(setting).ok()) << setting;

  // A signature file that passed through a Windows editor still reads.
  std::string crlf;
  // Rebuilds the file with a carriage return before each newline. The Valid verdict below shows
  // that the added characters did not end up in the signed trusted comment, which would otherwise
  // no longer verify.
  for (const std::string& line : testing::lines(fixture("new.minisig"))) crlf += line + "\r\n";
  auto sig = minisign::decodeSignature(crlf);
  ASSERT_TRUE(sig.ok()) << sig.error().text();
  auto keys = minisign::decodePublicKeys(a);
  ASSERT_TRUE(keys.ok());
  EXPECT_EQ(minisign::verify(*keys, *sig, fixture("new.json")), minisign::Verdict::Valid);
}

}  // namespace
}  // namespace tolvaren
