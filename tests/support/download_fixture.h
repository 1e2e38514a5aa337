// A started App over a routed loopback server with a recording shell context, and a scratch
// folder for the files a download test writes, taken as the install folder.
#pragma once

#include <memory>
#include <string>

#include "app/app.h"
#include "files.h"
#include "routed_server.h"
#include "update/download.h"
#include "update/finisher.h"
#include "update_fixtures.h"

namespace tolvaren::testing {

struct DownloadFixture {
  TempDir tmp;
  std::shared_ptr<RecordingContext> ctx = std::make_shared<RecordingContext>();
  RoutedServer server;
  App app{Settings{server.origin(), "Tolvaren"}};
  DownloadFixture() { app.startup(ctx); }
  std::string target(const std::string& rel) const { return (tmp.path() / rel).string(); }
  std::string url(const std::string& path) const { return server.origin() + path; }

  // One file the way an update run takes it: streamed into its ".part" below the install
  // folder, then verified against `sha256` and put in place by the finisher.
  Status download(const std::string& address, const std::string& path, const std::string& sha256,
                  Progress& progress) {
    auto part = fetchPart(
        app.client(), {.url = address, .target = path, .within = tmp.path().string()}, progress);
    if (!part) return part.error();
    FileFinisher finisher;
    finisher.push({std::move(*part), path, sha256, 0});
    return finisher.finish();
  }
  Status download(const std::string& address, const std::string& path, const std::string& sha256) {
    Progress progress(app);
    return download(address, path, sha256, progress);
  }
};

}  // namespace tolvaren::testing
