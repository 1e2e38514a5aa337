// A whole update run of one big file served by a FlakyFile: the run's folder, the server and
// what the page was told.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "base/console.h"
#include "files.h"
#include "flaky_file.h"
#include "local/disk_space.h"
#include "routed_server.h"
#include "update/update.h"
#include "update_fixtures.h"

namespace tolvaren::testing {

constexpr int64_t kSize = 1'000'000;  // above the size from which a download is recorded

struct FlakyRun {
  TempDir tmp;
  std::filesystem::path dir = tmp.path() / "client";
  std::shared_ptr<FlakyFile> file = std::make_shared<FlakyFile>([] {
    std::string body(kSize, '\0');
    for (int64_t i = 0; i < kSize; ++i) body[i] = static_cast<char>('a' + i * 7 % 26);
    return body;
  }());
  RoutedServer server;
  PageView page;

  FlakyRun() {
    server.route(
        "/client/manifest.php",
        nlohmann::json{
            {"files",
             {{{"path", "big.pak"}, {"size", kSize}, {"sha256", sha256Hex(file->body())}}}}}
            .dump());
    server.handle("/client/files/big.pak", FlakyFile::handler(file));
    writeFile(dir / "big.pak", "the installed copy");
    console::setSink([](const std::string&) {});
  }
  ~FlakyRun() { console::setSink(nullptr); }
  Status run() {
    http::Client client;
    return runUpdate(client, page,
                     {.origin = server.origin(),
                      .manifestPath = "/client/manifest.php",
                      .installDir = dir.string(),
                      .options = {.stallTimeoutMs = 300, .retry = kQuickRetries}});
  }
};

}  // namespace tolvaren::testing
