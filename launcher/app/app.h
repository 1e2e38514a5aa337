// App: the one back-end service object, a thin front over the modules. It holds the build-time
// settings, the shared request client and the shell context once the start-up hook has stored
// it, and offers the bound methods that the page calls.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings.h"
#include "base/events.h"
#include "base/json.h"
#include "base/result.h"
#include "base/shell_context.h"
#include "net/http.h"
#include "server/news.h"
#include "server/server_info.h"

namespace tolvaren {

class App final : public EventSink {
 public:
  explicit App(Settings settings = {}, http::Client& client = http::sharedClient());
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // The start-up hook: stores the shell context once; later calls change nothing.
  void startup(std::shared_ptr<ShellContext> ctx);
  // The stored shell context, or a background context while none is stored.
  ShellContext& safeCtx() const;
  bool hasContext() const { return ctx_.load(std::memory_order_acquire) != nullptr; }

  // Events reach the page once the shell context is stored; before that they are skipped.
  bool active() const override { return hasContext(); }
  void emit(std::string_view name, const Json& value) const override;

  http::Client& client() const { return client_; }

  // ---- bound methods (the page reaches them by these names) ----
  Result<std::vector<std::string>> CheckUpdates();
  Result<std::string> GetGameExecutable();
  Result<std::string> GetInstallDir();
  Result<std::vector<NewsShort>> GetNews(const std::string& path);
  Result<InfoResponse> GetServerInfo(const std::string& path);
  Status OpenLink(const std::string& address);
  Result<std::string> StartGame();
  Status UpdateFromManifest(const std::string& manifestPath, const std::string& installDir);

 private:
  Settings settings_;
  http::Client& client_;
  std::atomic<ShellContext*> ctx_{nullptr};
  std::shared_ptr<ShellContext> ctxOwner_;  // keeps the stored context alive
  std::atomic<bool> updateRunning_{false};
};

}  // namespace tolvaren
