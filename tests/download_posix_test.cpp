// What POSIX file systems can put in a download's way: links, FIFOs and devices at its names,
// and the modes of what the download makes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/app.h"
#include "base/sha256.h"
#include "download_fixture.h"
#include "files.h"
#include "flaky_run.h"
#include "local/file_digest.h"
#include "routed_server.h"
#include "update/download.h"
#include "update/update.h"
#include "update_fixtures.h"

namespace tolvaren {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using Fixture = testing::DownloadFixture;

TEST(Download, LinksFifosAndModesAtTheTargetsPlace) {
  Fixture f;
  const std::string body = "fresh bytes", digest = sha256Hex(body);
  for (const char* path : {"/l", "/p", "/d"}) f.server.route(path, body);

  // A link planted at the ".part" name is replaced, never written through.
  writeFile(f.target("outside.txt"), "not yours");
  fs::create_symlink(f.target("outside.txt"), f.target("l.bin.part"));
  ASSERT_TRUE(f.download(f.url("/l"), f.target("l.bin"), digest).ok());
  EXPECT_EQ(readFile(f.target("l.bin")), body);
  EXPECT_EQ(readFile(f.target("outside.txt")), "not yours");

  // A FIFO in the target's place is replaced like any file.
  ASSERT_EQ(::mkfifo(f.target("fifo.bin").c_str(), 0644), 0);
  ASSERT_TRUE(f.download(f.url("/p"), f.target("fifo.bin"), digest).ok());
  EXPECT_EQ(readFile(f.target("fifo.bin")), body);

  // Missing parent folders are made with 0755 (less the umask).
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ASSERT_TRUE(f.download(f.url("/d"), f.target("x/y/z/d.bin"), digest).ok());
  EXPECT_EQ(readFile(f.target("x/y/z/d.bin")), body);
  struct stat st {};
  ::stat(f.target("x/y").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0755 & ~mask);
  ::stat(f.target("x/y/z/d.bin").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

// A folder link inside the client folder would take a download out of it: the run refuses the
// entry before anything is fetched, and the download itself neither follows one nor makes its
// folders through one. The client folder itself may be a link.
TEST(Download, NeverThroughAFolderLinkInsideTheClientFolder) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // name in tmp -> what it points to
    std::vector<std::string> folders;                        // made in tmp first
    std::string path;                                        // the manifest's entry
    std::string linked;  // the folder the refusal names, below the client folder ("": none)
  };
  const std::vector<Case> cases = {
      {"a folder link", {{"client/saves", "outside"}}, {"client"}, "saves/evil.txt", "saves"},
      {"a link deeper down", {{"client/a/b", "outside"}}, {"client/a"}, "a/b/c/evil.txt", "a/b"},
      {"a link to a folder yet to be made",
       {{"client/gone", "outside/new"}},
       {"client"},
       "gone/evil.txt",
       "gone"},
      {"a link that climbs back in", {{"client/up", ".."}}, {"client"}, "up/client/evil.txt", "up"},
      {"the client folder itself a link", {{"client", "real"}}, {"real"}, "d/x.txt", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    fs::create_directories(tmp.path() / "outside");
    for (const std::string& f : c.folders) fs::create_directories(tmp.path() / f);
    for (const auto& [name, to] : c.links) {
      const fs::path target = to == ".." ? fs::path("..") : tmp.path() / to;
      fs::create_symlink(target, tmp.path() / name);
    }
    const std::string dir = (tmp.path() / "client").string();
    RoutedServer server;
    server.route(
        "/client/manifest.php",
        nlohmann::json{{"files", {{{"path", c.path}, {"size", 4}, {"sha256", sha256Hex("evil")}}}}}
            .dump());
    server.route("/client/files/" + c.path, "evil");
    http::Client client;
    NoEvents events;
    ConsoleCapture console;
    Status s = runUpdate(client, events, {server.origin(), "/client/manifest.php", dir});
    if (c.linked.empty()) {
      ASSERT_TRUE(s.ok()) << s.error().text();
      EXPECT_EQ(readFile(tmp.path() / "real" / c.path), "evil");
      continue;
    }
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().text(), "manifest path " + c.path + ": folder " + dir + "/" + c.linked +
                                    " is a link, which updates never write through");
    EXPECT_EQ(server.targets(), std::vector<std::string>{"/client/manifest.php"});
    for (const auto& e : fs::recursive_directory_iterator(tmp.path() / "outside"))
      ADD_FAILURE() << "written outside: " << e.path();
    EXPECT_FALSE(fs::exists(tmp.path() / "evil.txt"));

    // The download's own folder making, should the folder turn into a link after planning.
    Fixture f;
    f.server.route("/x", "evil");
    Progress progress(f.app);
    auto part =
        fetchPart(f.app.client(), {.url = f.url("/x"), .target = dir + "/" + c.path, .within = dir},
                  progress);
    ASSERT_FALSE(part.ok());
    EXPECT_EQ(part.error().text(),
              "folder " + dir + "/" + c.linked + " is a link, which updates never write through");
    for (const auto& e : fs::recursive_directory_iterator(tmp.path() / "outside"))
      ADD_FAILURE() << "written outside: " << e.path();
  }
}

TEST(Digest, ReadsOnlyRegularFiles) {
  TempDir tmp;
  // Only regular files are read: a FIFO without a writer or an endless device would hang.
  const std::string fifo = (tmp.path() / "fifo").string(), zero = (tmp.path() / "zero").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", zero);
  for (const std::string& special : {fifo, zero}) {
    auto d = sha256File(special);
    ASSERT_FALSE(d.ok());
    EXPECT_EQ(d.error().text(), "read " + special + ": not a regular file");
  }
}

// Another user's file at the temporary file's name, beside the player's own record of a cut
// download: started afresh, not refused run after run.
TEST(Download, AnotherUsersPartIsReplacedNotContinued) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  FlakyRun run;
  run.file->script(std::vector<Fault>(4, {Fault::DropAfter, 200'000}));
  ASSERT_FALSE(run.run().ok());
  ASSERT_EQ(::chown((run.dir / "big.pak.part").c_str(), 65534, 65534), 0);
  const Status again = run.run();
  ASSERT_TRUE(again.ok()) << again.error().text();
  EXPECT_EQ(run.file->rangesAsked().back(), "");
  EXPECT_EQ(readFile(run.dir / "big.pak"), run.file->body());
}

}  // namespace
}  // namespace tolvaren
