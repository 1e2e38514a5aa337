// One file from a real server on 127.0.0.1 into the install directory: progress events, the
// ".part" file, replacement of what stands in the target's place, and the digest.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/app.h"
#include "base/sha256.h"
#include "client_tree.h"
#include "download_fixture.h"
#include "files.h"
#include "local/file_digest.h"
#include "local/files.h"
#include "platform.h"
#include "routed_server.h"
#include "update/download.h"
#include "update_fixtures.h"

namespace tolvaren {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using Fixture = testing::DownloadFixture;

// A file's address derived from the server's file folder names that file, whatever bytes its
// name holds; the manifest tool writes the same address for a file's own "url".
TEST(Download, DerivedAddressesEncodeEveryName) {
  Fixture f;
  struct Case {
    std::string path, target;
  };
  std::vector<Case> cases = {
      {"100%.txt", "/client/files/100%25.txt"},
      {"a#b.dat", "/client/files/a%23b.dat"},
      {"dir/sp ace+semi;&.bin", "/client/files/dir/sp%20ace%2Bsemi%3B%26.bin"},
      {"\xC3\x84rger.ogg", "/client/files/%C3%84rger.ogg"},
      {"/lead/x~y_z-1.pak", "/client/files/lead/x~y_z-1.pak"},
  };
  if (!kBackslashSeparates)
    cases.push_back({"q?x.cfg", "/client/files/q%3Fx.cfg"});  // not a Windows name
  nlohmann::json files = nlohmann::json::array();
  for (const Case& c : cases) {
    const std::string body = "body of " + c.path;
    f.server.route(c.target, body);
    files.push_back({{"path", c.path}, {"size", body.size()}, {"sha256", sha256Hex(body)}});
  }
  f.server.route("/client/manifest.php", nlohmann::json{{"files", files}}.dump());
  ConsoleCapture console;
  Status s = f.app.UpdateFromManifest("/client/manifest.php", f.target("client"));
  ASSERT_TRUE(s.ok()) << s.error().text();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string rel = c.path.front() == '/' ? c.path.substr(1) : c.path;
    // Read back through the launcher's own file calls, which take UTF-8 names on every platform.
    auto digest = sha256File(f.target("client") + "/" + rel);  // UTF-8 kept as it is
    ASSERT_TRUE(digest.ok()) << digest.error().text();
    EXPECT_EQ(digest->sha256, sha256Hex("body of " + c.path));
    EXPECT_EQ(manifest_tool::fileURL(f.url("/client/files/"), rel), f.url(c.target));
  }
}

TEST(Download, ProgressFollowsEveryRead) {
  Fixture f;
  const std::string body(300000, 'p');
  f.server.handle("/a", [&](const testing::Request&, testing::Connection& conn) {
    testing::sendInPieces(conn, body, 40000, std::chrono::milliseconds(5));
  });
  Progress progress(f.app, 200000, 1000);  // 1000: what earlier files of the run received
  ASSERT_TRUE(f.download(f.url("/a"), f.target("a.bin"), sha256Hex(body), progress).ok());
  EXPECT_EQ(readFile(f.target("a.bin")), body);
  EXPECT_FALSE(fs::exists(f.target("a.bin.part")));
  EXPECT_EQ(progress.received(), 301000);
  const auto file = f.ctx->values("update:fileProgress");
  const auto total = f.ctx->values("update:totalProgress");
  ASSERT_GE(file.size(), 2u);
  ASSERT_EQ(file.size(), total.size());
  for (size_t i = 0; i < file.size(); ++i) {
    // Both fractions come from the same read: total = (earlier + this file's count) / plan.
    EXPECT_DOUBLE_EQ(total[i], (1000 + file[i] * 300000) / 200000);
    if (i > 0) {
      EXPECT_GT(file[i], file[i - 1]);
    }
  }
  EXPECT_EQ(file.back(), 1.0);
  EXPECT_DOUBLE_EQ(total.back(), 301000.0 / 200000);  // above 1: never clamped
  // Events alternate file, total for each read.
  const auto events = f.ctx->events();
  for (size_t i = 0; i < events.size(); ++i)
    EXPECT_EQ(events[i].first, i % 2 == 0 ? "update:fileProgress" : "update:totalProgress");
}

TEST(Download, WhichProgressEventsAreSent) {
  const std::string gz(
      "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xcb\x48\xcd\xc9\xc9\x57\x48\xaf\xca\x2c\x50\x28\xcf"
      "\x2f\xca\x49\xe1\xca\x18\x15\xa0\x54\x00\x00\x25\xfa\x59\x05\x54\x01\x00\x00",
      42);
  std::string plain;
  for (int i = 0; i < 20; ++i) plain += "hello gzip world\n";
  struct Case {
    const char* name;
    std::string reply;
    std::string content;
    int64_t planTotal;
    bool listened;  // a shell context takes the events
    bool fileEvents, totalEvents;
  };
  const std::vector<Case> cases = {
      {"declared length", testing::reply(200, "0123456789"), "0123456789", 10, true, true, true},
      {"chunked: no declared length",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab\ncd\r\n3\r\nefg\r\n0\r\n\r\n",
       "ab\ncdefg", 8, true, false, true},
      {"gzip: decoded length unknown", testing::reply(200, gz, {{"Content-Encoding", "gzip"}}),
       plain, 340, true, false, true},
      {"plan total 0", testing::reply(200, "xyz"), "xyz", 0, true, true, false},
      {"plan total negative", testing::reply(200, "xyz"), "xyz", -5, true, true, false},
      {"nobody listening: counted all the same", testing::reply(200, "xyz"), "xyz", 3, false, false,
       false},
      {"empty body", testing::reply(200, ""), "", 10, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.server.handle(
        "/t", [&](const testing::Request&, testing::Connection& conn) { conn.send(c.reply); });
    writeFile(f.target("t.bin"), "old content");
    NoEvents nobody;
    Progress progress(c.listened ? static_cast<const EventSink&>(f.app) : nobody, c.planTotal);
    Status s = f.download(f.url("/t"), f.target("t.bin"), sha256Hex(c.content), progress);
    ASSERT_TRUE(s.ok()) << s.error().text();
    EXPECT_EQ(readFile(f.target("t.bin")), c.content);
    EXPECT_EQ(!f.ctx->values("update:fileProgress").empty(), c.fileEvents);
    EXPECT_EQ(!f.ctx->values("update:totalProgress").empty(), c.totalEvents);
    EXPECT_EQ(progress.received(), static_cast<int64_t>(c.content.size()));
    if (c.totalEvents) {
      EXPECT_DOUBLE_EQ(f.ctx->values("update:totalProgress").back(),
                       static_cast<double>(c.content.size()) / static_cast<double>(c.planTotal));
    }
  }
}

TEST(Download, FailuresLeaveTheTargetAsItWas) {
  Fixture f;
  f.server.handle("/broken", [&](const testing::Request&, testing::Connection& conn) {
    conn.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + std::string(60, 'n'));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    conn.close();
  });
  // 404: the error names the address; neither the folder nor the ".part" is made.
  Status s = f.download(f.url("/missing"), f.target("new/dir/x.bin"), "");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().text(), "download " + f.url("/missing") + " -> http 404");
  EXPECT_FALSE(fs::exists(f.target("new")));

  // A refused connection: the request layer's error.
  s = f.download("http://127.0.0.1:1/x", f.target("y.bin"), "");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().text().rfind("Get \"http://127.0.0.1:1/x\": ", 0), 0u) << s.error().text();

  // A body that breaks off: what arrived stays in ".part", the old target is untouched.
  writeFile(f.target("b.bin"), "old");
  Progress progress(f.app, 100);
  s = f.download(f.url("/broken"), f.target("b.bin"), sha256Hex(std::string(100, 'n')), progress);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(readFile(f.target("b.bin")), "old");
  EXPECT_EQ(readFile(f.target("b.bin.part")), std::string(60, 'n'));
  EXPECT_EQ(progress.received(), 60);
}

TEST(Download, WhatStandsInTheTargetsPlace) {
  Fixture f;
  const std::string body = "fresh bytes", digest = sha256Hex(body);
  for (const char* path : {"/s", "/r", "/d", "/e", "/f"}) f.server.route(path, body);

  // A stale ".part" longer than the new file is emptied first.
  writeFile(f.target("s.bin.part"), std::string(5000, 'z'));
  ASSERT_TRUE(f.download(f.url("/s"), f.target("s.bin"), digest).ok());
  EXPECT_EQ(readFile(f.target("s.bin")), body);
  EXPECT_FALSE(fs::exists(f.target("s.bin.part")));

  // A read-only target is replaced.
  writeFile(f.target("ro.bin"), "read only");
  fs::permissions(f.target("ro.bin"),
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  ASSERT_TRUE(f.download(f.url("/r"), f.target("ro.bin"), digest).ok());
  EXPECT_EQ(readFile(f.target("ro.bin")), body);

  // Missing parent folders are made.
  ASSERT_TRUE(f.download(f.url("/d"), f.target("x/y/z/d.bin"), digest).ok());
  EXPECT_EQ(readFile(f.target("x/y/z/d.bin")), body);

  // An empty folder in the target's place goes.
  fs::create_directories(f.target("emptydir.bin"));
  ASSERT_TRUE(f.download(f.url("/e"), f.target("emptydir.bin"), digest).ok());
  EXPECT_EQ(readFile(f.target("emptydir.bin")), body);

  // A plain file where a folder must go: the platform's error, nothing written.
  writeFile(f.target("file"), "in the way");
  Status s = f.download(f.url("/f"), f.target("file/sub/g.bin"), digest);
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.error().text().find(f.target("file")), std::string::npos) << s.error().text();
}

TEST(Download, TargetThatCannotBeReplaced) {
  Fixture f;
  const std::string body = "complete";
  f.server.route("/b", body);
  // A folder with content cannot be replaced by a rename, nor removed.
  writeFile(f.target("busy.bin/inner"), "keep");
  const auto start = std::chrono::steady_clock::now();
  Status s = f.download(f.url("/b"), f.target("busy.bin"), sha256Hex(body));
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().text(), "failed to replace " + f.target("busy.bin") + " after 10 attempts");
  EXPECT_GE(took, std::chrono::milliseconds(1900));
  EXPECT_EQ(readFile(f.target("busy.bin/inner")), "keep");
  EXPECT_EQ(readFile(f.target("busy.bin.part")), body);
}

TEST(Digest, StreamsWholeFiles) {
  TempDir tmp;
  struct Case {
    const char* name;
    std::string content;
  };
  const std::vector<Case> cases = {
      {"empty", ""},
      {"abc", "abc"},
      {"one buffer exactly", std::string(65536, 'q')},
      {"several buffers and a tail", std::string(3 * 65536 + 17, 'w')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (tmp.path() / c.name).string();
    writeFile(path, c.content);
    auto d = sha256File(path);
    ASSERT_TRUE(d.ok());
    EXPECT_EQ(d->sha256, testing::sha256Hex(c.content));
    EXPECT_EQ(d->size, static_cast<int64_t>(c.content.size()));
  }
  EXPECT_EQ(sha256File((tmp.path() / "empty").string())->sha256,
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  auto missing = sha256File((tmp.path() / "none").string());
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().text().find("none"), std::string::npos);
  EXPECT_FALSE(sha256File(tmp.path().string()).ok());  // a folder has no content to read
}

TEST(Download, StopsAtTheSizeTheManifestLists) {
  Fixture f;
  const std::string body(200000, 'x');
  f.server.route("/announced", body);
  f.server.handle("/endless", [&](const testing::Request&, testing::Connection& conn) {
    // no length announced: only counting stops it
    conn.send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body);
    conn.close();
  });
  writeFile(f.target("mine.bin"), "the player's");
  for (const char* path : {"/announced", "/endless"}) {
    SCOPED_TRACE(path);
    Progress progress(f.app);
    auto part = fetchPart(f.app.client(),
                          {.url = f.url(path),
                           .target = f.target("mine.bin"),
                           .maxBytes = 10,
                           .manifestPath = "mine.bin"},
                          progress);
    ASSERT_FALSE(part.ok());
    EXPECT_EQ(part.error().text(),
              "download mine.bin: the server sent more than the 10 bytes the manifest lists");
    EXPECT_FALSE(fs::exists(f.target("mine.bin.part")));
    EXPECT_EQ(readFile(f.target("mine.bin")), "the player's");
  }
  Progress progress(f.app);
  auto exact = fetchPart(f.app.client(),
                         {.url = f.url("/announced"),
                          .target = f.target("mine.bin"),
                          .maxBytes = static_cast<int64_t>(body.size()),
                          .manifestPath = "mine.bin"},
                         progress);
  ASSERT_TRUE(exact.ok()) << exact.error().text();
}

TEST(Replace, TargetNeverMissing) {
  TempDir tmp;
  const std::string target = (tmp.path() / "t").string();
  // No target yet: the first attempt renames.
  writeFile(target + ".part", "0");
  ASSERT_TRUE(atomicReplace(target + ".part", target).ok());
  EXPECT_EQ(readFile(target), "0");
  // A watcher that looks at the target all the time never finds it missing or empty while it
  // is replaced again and again.
  std::atomic<bool> done{false};
  std::atomic<int> missing{0}, looks{0};
  std::thread watcher([&] {
    while (!done) {
      struct stat st {};
      if (::stat(target.c_str(), &st) != 0 || st.st_size != 1) ++missing;
      ++looks;
    }
  });
  for (int i = 1; i <= 300; ++i) {
    writeFile(target + ".part", std::to_string(i % 10));
    ASSERT_TRUE(atomicReplace(target + ".part", target).ok());
  }
  done = true;
  watcher.join();
  EXPECT_GT(looks.load(), 0);
  EXPECT_EQ(missing.load(), 0);
  EXPECT_EQ(readFile(target), "0");
  EXPECT_FALSE(fs::exists(target + ".part"));
}

}  // namespace
}  // namespace tolvaren
