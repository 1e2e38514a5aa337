// Whole update runs through tolvaren-bridge against a real server on the build's IPConnect
// port: the exact order of events, console lines and the reply, and what ends up on disk.
#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "base/json_out.h"
#include "bridge_process.h"
#include "files.h"
#include "routed_server.h"
#include "update_fixtures.h"

namespace tolvaren {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace testing;

// Writes an expected progress value through jsonNumber, so that a fraction such as 8/11 needs no
// digits typed by hand. describeLine prints the driver's numbers with dump() as well, which makes
// the two texts comparable.
std::string num(double v) {
  return jsonNumber(v).dump();
}

// The game web server on the port the build's IPConnect origin names, where the bridge asks.
struct GameServer : testing::RoutedServer {
  // The port is fixed by the build, so two of these cannot listen at once. The loops below make
  // one per case and let it go out of scope before the next.
  GameServer() : RoutedServer(testing::ipconnectPort()) {}
  void manifest(const json& m) { route("/client/manifest.php", m.dump()); }
};

// Size and digest both come from content, so the entry holds just for these bytes. Tests of a
// mismatch serve other bytes or write the entry by hand.
json entry(const std::string& path, const std::string& content) {
  return {{"path", path}, {"size", content.size()}, {"sha256", sha256Hex(content)}};
}

// A driver in a fresh folder; its install directory is that folder's "client".
struct DriverRun {
  // The order of the members matters: bridge and installDir are built from tmp, so it must come
  // before them, and it is destroyed after them.
  TempDir tmp;
  BridgeProcess bridge{tmp.path()};
  std::string installDir = (tmp.path() / "client").string();
  int nextId = 1;

  // Sends one call and returns its lines in the order they came, in describeLine's form. The last
  // is the reply, so tests read the outcome from back() and the events from the indexes before it.
  std::vector<std::string> call(const std::string& method, const json& args = json::array()) {
    const int id = nextId++;
    bridge.call(id, method, args);
    std::vector<std::string> out;
    for (const json& line : bridge.untilReply(id)) out.push_back(describeLine(line));
    return out;
  }
  std::vector<std::string> update() {
    return call("UpdateFromManifest", {"/client/manifest.php", installDir});
  }
  // file and exists look under this run's own folder, whatever installDir says. A test that points
  // installDir elsewhere has to read that folder itself.
  std::string file(const std::string& rel) const { return readFile(tmp.path() / "client" / rel); }
  bool exists(const std::string& rel) const { return fs::exists(tmp.path() / "client" / rel); }
};

// Both visible files are on disk with the right content. The hidden entry is not on disk, yet it
// is skipped with a console line and does not count as a file to fetch.
TEST(UpdateRun, UpToDate) {
  GameServer server;
  DriverRun run;
  writeFile(fs::path(run.installDir) / "a.bin", "alpha");
  writeFile(fs::path(run.installDir) / "d/b.bin", "beta");
  server.manifest(
      {{"base_url", "http://cdn.example/"},
       {"files", {entry("a.bin", "alpha"), entry(".hidden", "x"), entry("d/b.bin", "beta")}}});
  EXPECT_EQ(run.update(), (std::vector<std::string>{
                              "console:Manifest OK. base_url: http://cdn.example/",
                              "console:Skip: .hidden",
                              "status:Up to date",
                              "total:1",
                              "console:No files to download.",
                              "result:null",
                          }));
  // The exact list shows that a run with nothing to fetch asks for the manifest and no more.
  EXPECT_EQ(server.targets(), std::vector<std::string>{"/client/manifest.php"});
}

TEST(UpdateRun, TwoFilesFromTheServerFileBase) {
  GameServer server;
  DriverRun run;
  writeFile(fs::path(run.installDir) / "same.bin", "same");
  // As long as "new", so the size alone cannot show that this file is out of date; the digest has
  // to.
  writeFile(fs::path(run.installDir) / "old.bin", "0ld");
  // base_url names another host to show that it is printed but not used: the files are expected
  // from this server's /client/files/. The leading slashes of "//lead/new.bin" stay in the status
  // line and are dropped from the address and the path on disk.
  server.manifest({{"base_url", "http://elsewhere.example/files"},
                   {"files",
                    {entry("same.bin", "same"), entry("//lead/new.bin", "new file"),
                     entry("old.bin", "new")}}});
  server.route("/client/files/lead/new.bin", "new file");
  server.route("/client/files/old.bin", "new");
  const std::string base = server.origin() + "/client/files/";
  // Total progress is weighted by bytes still to fetch: 8 for the new file and 3 for old.bin,
  // while same.bin is left out. After the first file that makes 8/11. The final 1 comes twice,
  // once with the last file and once with "Ready".
  EXPECT_EQ(run.update(), (std::vector<std::string>{
                              "console:Manifest OK. base_url: http://elsewhere.example/files",
                              "status:Downloading //lead/new.bin",
                              "console:Downloading: " + base + "lead/new.bin -> " +
                                  fs::path(run.installDir).generic_string() + "/lead/new.bin",
                              "file:1",
                              "total:" + num(8.0 / 11),
                              "status:Downloading old.bin",
                              "console:Downloading: " + base + "old.bin -> " +
                                  fs::path(run.installDir).generic_string() + "/old.bin",
                              "file:1",
                              "total:1",
                              "status:Ready",
                              "total:1",
                              "console:Update completed in: " + run.installDir,
                              "result:null",
                          }));
  EXPECT_EQ(run.file("lead/new.bin"), "new file");
  EXPECT_EQ(run.file("old.bin"), "new");
  // The download goes to a ".part" name first; none may stay behind after a good run.
  EXPECT_FALSE(run.exists("old.bin.part"));
  // Once in place, the next run finds nothing to do.
  EXPECT_EQ(run.update()[1], "status:Up to date");
}

TEST(UpdateRun, EntryWithItsOwnAddress) {
  GameServer server;
  testing::RoutedServer other;
  DriverRun run;
  json own = entry("own.bin", "from elsewhere");
  // The escaped space and the query have to reach the other server as written, since its route
  // below is registered under that same text.
  own["url"] = other.origin() + "/cdn/own%20file.bin?x=1";
  server.manifest({{"base_url", "http://ignored.example"}, {"files", {own}}});
  other.route("/cdn/own%20file.bin?x=1", "from elsewhere");
  const auto lines = run.update();
  EXPECT_EQ(lines.back(), "result:null");
  // The "Manifest OK" and status lines come first, at 0 and 1.
  EXPECT_EQ(lines[2], "console:Downloading: " + own["url"].get<std::string>() + " -> " +
                          fs::path(run.installDir).generic_string() + "/own.bin");
  EXPECT_EQ(run.file("own.bin"), "from elsewhere");
  // The game server gave the manifest alone; the file's bytes came from the other server.
  EXPECT_EQ(server.targets(), std::vector<std::string>{"/client/manifest.php"});
}

TEST(UpdateRun, FailureOnTheThirdOfFive) {
  GameServer server;
  DriverRun run;
  json files = json::array();
  for (int i = 1; i <= 5; ++i) {
    const std::string name = "f" + std::to_string(i) + ".bin";
    files.push_back(entry(name, "content " + std::to_string(i)));
    // f3 is listed in the manifest but gets no route, so asking for it ends in a 404.
    if (i != 3) server.route("/client/files/" + name, "content " + std::to_string(i));
  }
  server.manifest({{"files", files}});
  const std::string base = server.origin() + "/client/files/";
  const auto lines = run.update();
  // One manifest line, four for each of the two good files (status, address, file and total
  // progress), two for f3 and the error: 1 + 8 + 2 + 1 = 12. f1 therefore fills 1 to 4, f2 5 to 8,
  // and f3 starts at 9. It is an ASSERT because the indexes below rely on it.
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[5], "status:Downloading f2.bin");
  EXPECT_EQ(lines[9], "status:Downloading f3.bin");
  EXPECT_EQ(lines[10], "console:Downloading: " + base + "f3.bin -> " +
                           fs::path(run.installDir).generic_string() + "/f3.bin");
  EXPECT_EQ(lines[11], "error:download " + base + "f3.bin -> http 404");
  // Files finished before the failure stay in place; a failed run does not undo them.
  EXPECT_EQ(run.file("f1.bin"), "content 1");
  EXPECT_EQ(run.file("f2.bin"), "content 2");
  for (const char* absent : {"f3.bin", "f3.bin.part", "f4.bin", "f5.bin"})
    EXPECT_FALSE(run.exists(absent)) << absent;
  // A count of four also shows that f3 was asked for once: a 404 is an answer, not a lost
  // connection, and is not tried again.
  EXPECT_EQ(server.targets().size(), 4u);  // the manifest and three files; f4 and f5 not asked for
}

// A file that does not match its digest is fetched once more, from zero, after the others; one
// that still does not match ends the run and never replaces the player's copy, while the files
// that matched are in place.
TEST(UpdateRun, AFileFailingVerificationIsFetchedOnceMore) {
  for (const bool mendsItself : {false, true}) {
    SCOPED_TRACE(mendsItself ? "right the second time" : "wrong every time");
    GameServer server;
    DriverRun run;
    writeFile(fs::path(run.installDir) / "b.bin", "old b");
    writeFile(fs::path(run.installDir) / "c.bin", "old c");
    server.manifest({{"files",
                      {entry("a.bin", "a"), entry("b.bin", "good b"), entry("c.bin", "new c"),
                       entry("d.bin", "d")}}});
    for (const auto& [name, body] :
         std::map<std::string, std::string>{{"a.bin", "a"}, {"c.bin", "new c"}, {"d.bin", "d"}})
      server.route("/client/files/" + name, body);
    // Shared because the handler keeps its own copy of what it captures and runs on a server
    // thread, while the test reads the count afterwards.
    auto served = std::make_shared<int>(0);
    server.handle("/client/files/b.bin", [served, mendsItself](const Request&, Connection& c) {
      // "bad  b" has two spaces to make it six bytes like "good b", so the size check passes and
      // the digest is what fails. The second request gets the right body in the case that mends
      // itself.
      c.send(reply(200, ++*served == 2 && mendsItself ? "good b" : "bad  b"));
    });
    const auto lines = run.update();
    // Two in both cases: the first fetch and one more. A file that is wrong again is not asked for
    // a third time.
    EXPECT_EQ(*served, 2);
    if (mendsItself) {
      EXPECT_EQ(lines.back(), "result:null");
      EXPECT_EQ(run.file("b.bin"), "good b");
    } else {
      EXPECT_EQ(lines.back(), "error:checksum mismatch for b.bin");
      // "Ready" would tell the page that the game can start, so it must not appear although three
      // of the four files did arrive.
      for (const auto& line : lines) EXPECT_NE(line, "status:Ready");
      EXPECT_EQ(run.file("b.bin"), "old b");  // a file that does not match never replaces it
    }
    EXPECT_EQ(run.file("a.bin"), "a");
    EXPECT_EQ(run.file("c.bin"), "new c");
    EXPECT_EQ(run.file("d.bin"), "d");
    // Walks the whole install folder, so a leftover part of any file is found, not just one of
    // b.bin.
    for (const auto& e : fs::recursive_directory_iterator(run.installDir))
      EXPECT_NE(e.path().extension(), ".part") << e.path();
  }
}

TEST(UpdateRun, FailuresThatEndTheRun) {
  struct Case {
    const char* name;
    json manifest;
    std::map<std::string, std::string> files;
    // Compared as the start of the error line, so a case may give just the part that matters, such
    // as "json: cannot unmarshal".
    std::string error;
    std::map<std::string, std::string> before, after;  // files in the install folder; "" absent
    // Set where the manifest itself must be refused, before a file is asked for.
    bool onlyManifestAsked = false;
  };
  // Far more than the 10 bytes its entry lists. The entry's digest is the true one for this body,
  // so the size limit alone can be what refuses it.
  const std::string big(300000, 'b');
  // Each case breaks one thing and keeps the rest valid: "abd" has the listed size of "abc", and
  // where a bad path or a duplicate follows a good entry, the good file has a route. That it is
  // still not asked for shows that the paths are checked before the first download.
  const std::vector<Case> cases = {
      {"digest differs: the player's file stays",
       {{"files", {{{"path", "x.bin"}, {"size", 3}, {"sha256", sha256Hex("abc")}}}}},
       {{"/client/files/x.bin", "abd"}},
       "checksum mismatch for x.bin",
       {{"x.bin", "old"}},
       {{"x.bin", "old"}, {"x.bin.part", ""}}},
      {"empty digest: nothing in place",
       {{"files", {{{"path", "e.bin"}, {"size", 1}, {"sha256", ""}}}}},
       {{"/client/files/e.bin", "e"}},
       "checksum mismatch for e.bin",
       {},
       {{"e.bin", ""}, {"e.bin.part", ""}}},
      {"a body longer than the manifest's size",
       {{"files",
         {entry("ok.bin", "ok"),
          {{"path", "long.bin"}, {"size", 10}, {"sha256", sha256Hex(big)}}}}},
       {{"/client/files/ok.bin", "ok"}, {"/client/files/long.bin", big}},
       "download long.bin: the server sent more than the 10 bytes the manifest lists",
       {{"long.bin", "mine"}},
       {{"ok.bin", "ok"}, {"long.bin", "mine"}, {"long.bin.part", ""}}},
      {"path climbing out: nothing fetched",
       {{"files", {entry("ok.bin", "ok"), entry("../../escape.bin", "x")}}},
       {{"/client/files/ok.bin", "ok"}},
       "manifest path ../../escape.bin leads outside the install directory",
       {},
       {{"ok.bin", ""}},
       true},
      {"one file twice: nothing fetched",
       {{"files", {entry("dup.bin", "d"), entry("./dup.bin", "d")}}},
       {{"/client/files/dup.bin", "d"}},
       "manifest paths dup.bin and ./dup.bin name the same file",
       {},
       {{"dup.bin", ""}},
       true},
      {"a negative size",
       json::parse(R"({"files":[{"path":"a","size":-1}]})"),
       {},
       "json: cannot unmarshal number -1 into FileEntry.size: a size cannot be negative",
       {},
       {},
       true},
      {"size as a string",
       json::parse(R"({"files":[{"path":"a","size":"1"}]})"),
       {},
       "json: cannot unmarshal",
       {},
       {},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameServer server;
    DriverRun run;
    // Written before the run, so that a failed download has a player's copy it could damage.
    for (const auto& [f, content] : c.before) writeFile(fs::path(run.installDir) / f, content);
    server.manifest(c.manifest);
    for (const auto& [t, b] : c.files) server.route(t, b);
    const auto lines = run.update();
    ASSERT_FALSE(lines.empty());
    // rfind with position 0 tests for a prefix: it gives 0 if the line starts with the text and
    // npos otherwise.
    EXPECT_EQ(lines.back().rfind("error:" + c.error, 0), 0u) << lines.back();
    for (const auto& line : lines) EXPECT_NE(line, "status:Ready");
    for (const auto& [f, content] : c.after) {
      // An empty content in the table stands for a file that must not exist, so existence is
      // compared first and the content just for files that should be there.
      EXPECT_EQ(run.exists(f), !content.empty()) << f;
      if (!content.empty()) {
        EXPECT_EQ(run.file(f), content) << f;
      }
    }
    if (c.onlyManifestAsked) {
      EXPECT_EQ(server.targets(), std::vector<std::string>{"/client/manifest.php"});
    }
  }
  // A manifest the server does not have.
  GameServer server;
  DriverRun run;
  // The whole output is this one line: without a manifest there is no "Manifest OK" and no status.
  EXPECT_EQ(run.call("UpdateFromManifest", {"/client/nothing.php", run.installDir}),
            std::vector<std::string>{"error:manifest http 404"});
}

// Paths and addresses from the manifest read whole while they are of a sensible length, and past
// it as a prefix with their length: a manifest must not make the page's status line, the
// console or the error text megabytes long.
TEST(UpdateRun, LongPathsAndAddressesAreQuotedByAPrefix) {
  const std::string huge(1 << 20, 'h');
  // The form a long text is quoted in: its first 1024 bytes, then its full length, here 1 << 20 =
  // 1048576.
  const std::string cut = huge.substr(0, 1024) + "... (1048576 bytes)";
  std::string deep;  // within the limits, past the quoting length
  // Ten folder names of 199 letters with a slash each make 2000 bytes, and "x.bin" makes 2005.
  // That is past the 1024 that are quoted but under the limit of 4096 for a path, and each name
  // stays below the 255 bytes common file systems allow, so the file can really be written.
  for (int i = 0; i < 10; ++i) deep.append(199, 'd').append(1, '/');
  deep += "x.bin";
  const std::string deepCut =
      deep.substr(0, 1024) + "... (" + std::to_string(deep.size()) + " bytes)";
  json ownAddress = entry("u.bin", "u");
  ownAddress["url"] = "http://127.0.0.1:1/" + huge;  // nothing listens there
  struct Case {
    const char* name;
    json files;
    // Starts are enough because the ends hold addresses and folders that differ from run to run.
    // The number of lines is compared exactly, so an extra or missing line still fails.
    std::vector<std::string> starts;  // the start of each line, in order
  };
  const std::vector<Case> cases = {
      {"a path of a megabyte",
       {entry(huge, "x")},
       {"console:Manifest OK", "error:manifest path " + cut + " is longer than 4096 bytes"}},
      {"a skipped path of a megabyte",
       {entry(huge + "/.x", "x")},
       {"console:Manifest OK", "console:Skip: " + huge.substr(0, 1024) + "... (1048579 bytes)",
        "status:Up to date", "total:1", "console:No files to download.", "result:null"}},
      {"an address of a megabyte",
       {ownAddress},
       {"console:Manifest OK", "status:Downloading u.bin",
        "console:Downloading: http://127.0.0.1:1/" + cut.substr(0, 1024 - 19),
        // Refused: tried again three times, the page told each time.
        "status:Connection lost, retrying in 1 s (1/3)", "status:Downloading u.bin",
        "status:Connection lost, retrying in 1 s (2/3)", "status:Downloading u.bin",
        "status:Connection lost, retrying in 1 s (3/3)", "status:Downloading u.bin",
        "error:Get \"http://127.0.0.1:1/" + cut.substr(0, 1024 - 19) + "\"... (1048595 bytes)"}},
      {"a path of 2,000 bytes",
       {entry(deep, "deep")},
       {"console:Manifest OK", "status:Downloading " + deepCut, "console:Downloading: ", "file:1",
        "total:1", "status:Ready", "total:1", "console:Update completed in: ", "result:null"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameServer server;
    server.manifest({{"files", c.files}});
    // Registered for every case, though just the last one has an entry that leads to it.
    server.route("/client/files/" + deep, "deep");
    DriverRun run;
    const auto lines = run.update();
    // Must hold before the loop, which reads both lists by the same index.
    ASSERT_EQ(lines.size(), c.starts.size());
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].substr(0, c.starts[i].size()), c.starts[i]) << lines[i].substr(0, 200);
      // Room for a line that quotes two shortened texts, as "Downloading: address -> file" does
      // with a little over 1024 bytes each. With the 2005-byte path written out twice the line
      // would pass 4000.
      EXPECT_LT(lines[i].size(), 3000u) << lines[i].substr(0, 200);
    }
  }
}

TEST(UpdateRun, SecondRunOrGameStartWhileOneIsUnderWayIsRefused) {
  GameServer server;
  DriverRun run;
  server.manifest({{"files", {entry("slow.bin", "slow")}}});
  server.route("/client/files/slow.bin", "slow");
  // Keeps the reply back until release() below, so the first run is certain to be under way when
  // the other calls arrive.
  server.hold("/client/files/slow.bin");
  // Sent through the bridge directly, since run.call would wait for a reply that cannot come
  // before the release.
  run.bridge.call(1, "UpdateFromManifest", {"/client/manifest.php", run.installDir});
  // Wait until the first run is downloading.
  for (auto line = run.bridge.next(); line; line = run.bridge.next())
    if (describeLine(*line).rfind("console:Downloading:", 0) == 0) break;
  // Id 1 was used by the direct call above without counting it. The next calls need other ids so
  // that their replies are not taken for the first run's.
  run.nextId = 2;
  // One line and nothing else: the refused run reports no status or progress that the page could
  // mistake for the first run's.
  EXPECT_EQ(run.update(), std::vector<std::string>{"error:an update is already running"});
  EXPECT_EQ(run.call("StartGame"),
            std::vector<std::string>{"error:the game cannot start while an update is running"});
  server.release();
  std::vector<std::string> rest;
  // Picks up the first run's remaining lines, up to the reply that was still owed.
  for (const json& line : run.bridge.untilReply(1)) rest.push_back(describeLine(line));
  EXPECT_EQ(rest.back(), "result:null");
  // The refused calls did not disturb the first run, which finishes its file.
  EXPECT_EQ(run.file("slow.bin"), "slow");
  // Once it has ended, the next run is accepted.
  EXPECT_EQ(run.update().back(), "result:null");
}

// Two drivers are two processes, so a flag inside one of them would not be enough to refuse the
// second: the hold on the folder has to be visible across processes.
TEST(UpdateRun, AnotherProcessUpdatingTheSameFolderIsRefusedUntilItEnds) {
  GameServer server;
  DriverRun first;
  server.manifest({{"files", {entry("slow.bin", "slow")}}});
  server.route("/client/files/slow.bin", "slow");
  server.hold("/client/files/slow.bin");
  first.bridge.call(1, "UpdateFromManifest", {"/client/manifest.php", first.installDir});
  for (auto line = first.bridge.next(); line; line = first.bridge.next())
    if (describeLine(*line).rfind("console:Downloading:", 0) == 0) break;

  DriverRun second;
  // The second driver keeps its own folder for itself and shares just the install directory, which
  // is what the refusal depends on.
  second.installDir = first.installDir;
  EXPECT_EQ(second.update(), std::vector<std::string>{"error:an update is already running"});
  // Another folder is not held.
  server.route("/other/manifest.php", json{{"files", {entry("fast.bin", "fast")}}}.dump());
  // The files' base stays /client/files/ even for a manifest under /other/. This file is not held,
  // so the run can end while the first one is still waiting.
  server.route("/client/files/fast.bin", "fast");
  DriverRun elsewhere;
  EXPECT_EQ(
      elsewhere.call("UpdateFromManifest", {"/other/manifest.php", elsewhere.installDir}).back(),
      "result:null");

  // A holder killed outright leaves no lock behind.
  first.bridge.kill();
  // Waits until the killed process is really gone; until then it could still hold the folder and
  // the next update would be refused by chance.
  EXPECT_EQ(first.bridge.wait(), -1);
  // Needed before the second run, which asks for the same held file and would otherwise wait for
  // it too.
  server.release();
  EXPECT_EQ(second.update().back(), "result:null");
  EXPECT_EQ(readFile(fs::path(first.installDir) / "slow.bin"), "slow");
}

TEST(UpdateRun, CheckUpdatesPlaysItsFixedSequence) {
  DriverRun run;
  // A steady clock, so that a change of the system time during the run cannot falsify the
  // duration.
  const auto start = std::chrono::steady_clock::now();
  const auto lines = run.call("CheckUpdates");
  const auto took = std::chrono::steady_clock::now() - start;
  std::vector<std::string> expected = {"status:Checking updates...",
                                       "status:Downloading client.bin", "status:Verifying files...",
                                       "status:Ready to start"};
  // Both ends are included, which makes 101 progress lines from 0 to 1. They follow the four
  // status lines, so "total:0" is at index 4.
  for (int i = 0; i <= 100; ++i) expected.push_back("total:" + num(i / 100.0));
  expected.push_back(
      R"(result:["Checking updates...","Downloading client.bin","Verifying files...","Ready to start"])");
  EXPECT_EQ(lines, expected);
  // The expected lines come from num, so a change in how it writes numbers could pass unnoticed on
  // both sides. This literal ties the form down.
  EXPECT_EQ(expected[5], "total:0.01");
  // Just a lower bound: the pauses of the sequence must really happen, while a slow machine may
  // take longer.
  EXPECT_GE(took, std::chrono::milliseconds(4400));
  EXPECT_FALSE(fs::exists(run.installDir));  // it touches neither the disk nor the network
}

}  // namespace
}  // namespace tolvaren
