// The driver is killed outright (SIGKILL; TerminateProcess on Windows) at many points of an update
// run: planning, mid-download, between files. At every point each target must hold either its old
// content or exactly the new one, and the next run must bring the install exactly to the manifest.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "bridge_process.h"
#include "files.h"
#include "routed_server.h"
#include "update_fixtures.h"

namespace tolvaren {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace testing;

std::string pattern(size_t size, char seed) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>(seed + i * 7 % 251);
  return s;
}

struct ClientFile {
  std::string path, fresh, old;  // old empty: missing before the run
};

// The manifest, and the client's files slowly, in small pieces, so that kills land everywhere.
void serveSlowly(testing::RoutedServer& server, const std::vector<ClientFile>& files) {
  json entries = json::array();
  for (const auto& f : files) {
    entries.push_back({{"path", f.path}, {"size", f.fresh.size()}, {"sha256", sha256Hex(f.fresh)}});
    server.handle("/client/files/" + f.path,
                  [body = f.fresh](const testing::Request&, testing::Connection& c) {
                    testing::sendInPieces(c, body, 16384, std::chrono::milliseconds(2));
                  });
  }
  server.route("/client/manifest.php", json{{"files", entries}}.dump());
}

void resetInstall(const fs::path& dir, const std::vector<ClientFile>& files) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const auto& f : files)
    if (!f.old.empty()) writeFile(dir / f.path, f.old);
}

// Every target is missing (only if it was missing before), old or complete; nothing else
// but ".part" files lies in the install directory.
void expectNoPartialTarget(const fs::path& dir, const std::vector<ClientFile>& files,
                           const std::string& when) {
  SCOPED_TRACE(when);
  for (const auto& f : files) {
    const fs::path target = dir / f.path;
    if (!fs::exists(target)) {
      EXPECT_TRUE(f.old.empty()) << f.path << " vanished";
      continue;
    }
    const std::string now = readFile(target);
    EXPECT_TRUE(now == f.fresh || (!f.old.empty() && now == f.old))
        << f.path << " holds " << now.size() << " bytes that are neither old nor new";
  }
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    const std::string rel = fs::relative(entry.path(), dir).generic_string();
    bool known = false;
    for (const auto& f : files) known = known || rel == f.path || rel == f.path + ".part";
    EXPECT_TRUE(known) << rel;
  }
}

std::string runToEnd(const fs::path& folder, const std::string& installDir) {
  BridgeProcess bridge(folder);
  bridge.call(1, "UpdateFromManifest", {"/client/manifest.php", installDir});
  return describeLine(bridge.untilReply(1).back());
}

TEST(CrashSafety, KilledAnywhereThenRunAgain) {
  // The large file last: most of the run then lies after the first files are in place, where
  // a kill leaves some files new and others old (first, its download would take most of the
  // run and the small files' replacements a moment at its end that the kills may miss).
  const std::vector<ClientFile> files = {
      {"data/one.bin", pattern(400000, 'c'), pattern(1000, 'd')},
      {"data/two.bin", pattern(300000, 'e'), ""},
      {"Tolvaren.exe", pattern(500000, 'f'), pattern(500000, 'g')},
      {"deep/er/three.bin", pattern(200000, 'h'), ""},
      {"empty.txt", "", "was not empty"},
      {"big.pak", pattern(3 << 20, 'a'), pattern(3 << 20, 'b')},  // same size: planning hashes it
  };
  testing::RoutedServer server(testing::ipconnectPort());  // where the bridge asks
  serveSlowly(server, files);
  TempDir tmp;
  const fs::path dir = tmp.path() / "client";

  // How long a whole run takes here, from the call to its reply (not the driver's start-up or
  // exit, which take long under Wine), to spread the kills over it.
  resetInstall(dir, files);
  std::chrono::milliseconds whole{};
  {
    BridgeProcess bridge(tmp.path());
    bridge.call(0, "GetInstallDir", json::array());  // answered once the driver is up
    bridge.untilReply(0);
    const auto start = std::chrono::steady_clock::now();
    bridge.call(1, "UpdateFromManifest", {"/client/manifest.php", dir.string()});
    ASSERT_EQ(describeLine(bridge.untilReply(1).back()), "result:null");
    whole = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                  start);
  }

  const int kKills = 16;
  int leftParts = 0, leftMixed = 0;  // the kills must land mid-download and between files too
  for (int k = 0; k < kKills; ++k) {
    resetInstall(dir, files);
    const auto delay = whole * k / kKills;
    {
      BridgeProcess bridge(tmp.path());
      bridge.call(0, "GetInstallDir", json::array());
      bridge.untilReply(0);
      bridge.call(1, "UpdateFromManifest", {"/client/manifest.php", dir.string()});
      std::this_thread::sleep_for(delay);
      bridge.kill();
      bridge.wait();
    }
    const std::string when = "killed after " + std::to_string(delay.count()) + " ms";
    expectNoPartialTarget(dir, files, when);
    int fresh = 0, parts = 0;
    for (const auto& f : files) {
      fresh += fs::exists(dir / f.path) && readFile(dir / f.path) == f.fresh && f.fresh != f.old;
      parts += fs::exists(dir / (f.path + ".part"));
    }
    leftParts += parts > 0;
    leftMixed += fresh > 0 && fresh < static_cast<int>(files.size());
    ASSERT_EQ(runToEnd(tmp.path(), dir.string()), "result:null") << when;
    for (const auto& f : files)
      EXPECT_EQ(readFile(dir / f.path), f.fresh) << when << ": " << f.path;
  }
  EXPECT_GT(leftParts, 0);
  EXPECT_GT(leftMixed, 0);
}

}  // namespace
}  // namespace tolvaren
