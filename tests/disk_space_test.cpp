// Free space checked after planning and before the first byte: against a stand-in that reports
// too little, and against the real file system.
#include "local/disk_space.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>

#include "base/console.h"
#include "base/events.h"
#include "files.h"
#include "routed_server.h"
#include "update/resume_record.h"
#include "update/update.h"
#include "update_fixtures.h"

namespace tolvaren {
namespace {

namespace fs = std::filesystem;
using namespace testing;

TEST(DiskSpace, TooLittleRoomFailsTheRunBeforeAnyDownload) {
  testing::TempDir tmp;
  const std::string installDir = (tmp.path() / "client").string();
  testing::RoutedServer server;
  const std::string content(3 << 20, 'x');
  server.route("/client/manifest.php", nlohmann::json{{"files",
                                                       {{{"path", "big.pak"},
                                                         {"size", content.size()},
                                                         {"sha256", testing::sha256Hex(content)}}}}}
                                           .dump());
  server.route("/client/files/big.pak", content);
  http::Client client;
  NoEvents events;
  console::setSink([](const std::string&) {});
  std::string asked;
  auto tenMiB = [&](const std::string& folder) -> Result<int64_t> {
    asked = folder;
    return int64_t{10} << 20;
  };
  Status s =
      runUpdate(client, events, {server.origin(), "/client/manifest.php", installDir, {}, tenMiB});
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().text(), "not enough free space in " + installDir +
                                  ": the update needs 19.0 MiB, 10.0 MiB are free");
  EXPECT_EQ(asked, installDir);
  EXPECT_EQ(server.targets(), std::vector<std::string>{"/client/manifest.php"});
  EXPECT_FALSE(fs::exists(installDir));

  // Room enough, or no answer from the file system: the run goes on.
  auto plenty = [](const std::string&) -> Result<int64_t> { return int64_t{1} << 40; };
  auto unknown = [](const std::string&) -> Result<int64_t> { return Error("statvfs: no"); };
  EXPECT_TRUE(
      runUpdate(client, events, {server.origin(), "/client/manifest.php", installDir, {}, plenty})
          .ok());
  EXPECT_TRUE(checkRoom(installDir, int64_t{1} << 50, unknown).ok());
  console::setSink(nullptr);
}

// Declared sizes whose sum overflows 64 bits: the plan is larger than any disk, and the run
// fails with the free-space error before any file is requested (and without overflow, which the
// sanitizer build would catch).
TEST(DiskSpace, HostileSizesAreMoreThanAnyDiskHolds) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  const std::vector<std::vector<int64_t>> cases = {
      {kMax},
      {int64_t{1} << 62, int64_t{1} << 62},
      {int64_t{1} << 62, int64_t{1} << 62, int64_t{1} << 62, int64_t{1} << 62},
      {kMax, 1},
      {kMax - kSpaceMargin + 1},
  };
  testing::TempDir tmp;
  const std::string installDir = (tmp.path() / "client").string();
  http::Client client;
  NoEvents events;
  console::setSink([](const std::string&) {});
  auto oneTiB = [](const std::string&) -> Result<int64_t> { return int64_t{1} << 40; };
  for (const auto& sizes : cases) {
    SCOPED_TRACE(::testing::PrintToString(sizes));
    nlohmann::json files = nlohmann::json::array();
    for (size_t i = 0; i < sizes.size(); ++i)
      files.push_back({{"path", "f" + std::to_string(i)},
                       {"size", sizes[i]},
                       {"sha256", std::string(64, '0')}});
    testing::RoutedServer server;
    server.route("/client/manifest.php", nlohmann::json{{"files", files}}.dump());
    Status s = runUpdate(client, events,
                         {server.origin(), "/client/manifest.php", installDir, {}, oneTiB});
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().text(),
              "not enough free space in " + installDir +
                  ": the update needs 8796093022208.0 MiB, 1048576.0 MiB are free");
    EXPECT_EQ(server.targets(), std::vector<std::string>{"/client/manifest.php"});
  }
  console::setSink(nullptr);
}

// The launcher's temporary files that earlier runs left go at the start of a run, unless the
// run downloads their entries: those are counted as room, since the run gets their space back.
// Files of other programs that end in ".part", and the manifest's own, stay and are not room.
TEST(DiskSpace, TemporaryFilesOfEarlierRunsGoOrCountAsRoom) {
  testing::TempDir tmp;
  const fs::path dir = tmp.path() / "client", outside = tmp.path() / "outside";
  const std::string big(3 << 20, 'b'), cut(2 << 20, 'c'), listed(2 << 20, 'l');
  const std::map<std::string, std::string> before = {
      {"gone.bin.part", "a cut download of a name no longer listed"},
      {"sub/deeper/current.bin.part", "of a file already up to date"},
      {"big.pak.part", cut},    // this run downloads big.pak: kept
      {"listed.part", listed},  // the manifest's own file of that name
      {"notes.part", "the player's"},
      {"mods/addon.zip.part", "a browser's unfinished download"},
      {".hidden.part", "dot-named: not an update's"},
      {".big.pak.part.resume", "the record of a cut download that stays"},
      {"notes.txt", "not a temporary file"},
  };
  for (const auto& [name, content] : before) writeFile(dir / name, content);
  // Records of cut downloads: one beside its temporary file, one whose file is gone.
  ASSERT_TRUE(
      writeResumeRecord((dir / "gone.bin.part").string(), {std::string(64, 'a'), 9, "\"v\""}));
  ASSERT_TRUE(
      writeResumeRecord((dir / "lost.dat.part").string(), {std::string(64, 'a'), 9, "\"v\""}));
  writeFile(outside / "x.part", "behind a folder link");
  std::error_code noLinks;  // Windows may refuse to make links: then those cases are left out
  fs::create_symlink(outside, dir / "linked", noLinks);
  if (!noLinks) fs::create_symlink(outside / "x.part", dir / "link.part", noLinks);
  auto e = [](const std::string& path, const std::string& content) {
    return nlohmann::json{
        {"path", path}, {"size", content.size()}, {"sha256", testing::sha256Hex(content)}};
  };
  testing::RoutedServer server;
  server.route("/client/manifest.php",
               nlohmann::json{{"files",
                               {e("sub/deeper/current.bin", "now"), e("listed.part", listed),
                                e("big.pak", big)}}}
                   .dump());
  writeFile(dir / "sub/deeper/current.bin", "now");
  http::Client client;
  NoEvents events;
  console::setSink([](const std::string&) {});
  // 3 MiB to fetch and the 16 MiB margin; 2 MiB of it lie in big.pak.part already. The file
  // itself is not served: the run fails after the check, with what it kept in place.
  const int64_t free = (int64_t{17} << 20) + (1 << 19);
  auto freeSpace = [&](const std::string&) -> Result<int64_t> { return free; };
  Status s = runUpdate(client, events,
                       {server.origin(), "/client/manifest.php", dir.string(), {}, freeSpace});
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().text(), "download " + server.origin() + "/client/files/big.pak -> http 404");
  for (const auto& [name, content] : before) {
    const bool stays = name != "gone.bin.part" && name != "sub/deeper/current.bin.part";
    EXPECT_EQ(fs::exists(dir / name), stays) << name;
  }
  EXPECT_FALSE(fs::exists(dir / ".gone.bin.part.resume"));
  EXPECT_FALSE(fs::exists(dir / ".lost.dat.part.resume"));
  EXPECT_EQ(readFile(outside / "x.part"), "behind a folder link");
  if (!noLinks) {
    EXPECT_TRUE(fs::is_symlink(dir / "link.part"));
  }

  // With less room than the rest needs, the check still fails: the listed "listed.part" is
  // no room the run gets back.
  auto tight = [](const std::string&) -> Result<int64_t> { return int64_t{16} << 20; };
  s = runUpdate(client, events, {server.origin(), "/client/manifest.php", dir.string(), {}, tight});
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().text(), "not enough free space in " + dir.string() +
                                  ": the update needs 17.0 MiB, 16.0 MiB are free");
  console::setSink(nullptr);
}

TEST(DiskSpace, AsksTheRealFileSystem) {
  testing::TempDir tmp;
  auto free = freeBytes((tmp.path() / "not/made/yet").string());  // the nearest existing folder
  ASSERT_TRUE(free.ok()) << free.error().text();
  EXPECT_GT(*free, 0);
  EXPECT_TRUE(checkRoom(tmp.path().string(), 1).ok());
  Status tooMuch = checkRoom(tmp.path().string(), int64_t{1} << 60);
  ASSERT_FALSE(tooMuch.ok());
  EXPECT_EQ(tooMuch.error().text().rfind(
                "not enough free space in " + tmp.path().string() + ": the update needs ", 0),
            0u);
}

}  // namespace
}  // namespace tolvaren
