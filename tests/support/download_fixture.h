// A started App over a routed loopback server with a recording shell context, and a scratch
// folder for the files a download test writes.
#pragma once

#include <memory>
#include <string>

#include "app/app.h"
#include "files.h"
#include "routed_server.h"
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
};

}  // namespace tolvaren::testing
