// App: the one back-end service object. It holds the shell context once the start-up hook has
// stored it, the build-time settings, and the bound methods that the page calls.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "download.h"
#include "http.h"
#include "news.h"
#include "result.h"
#include "server_info.h"
#include "settings.h"
#include "shell_context.h"

namespace tolvaren {

class App {
 public:
  explicit App(Settings settings = {});
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // The start-up hook: stores the shell context once; later calls change nothing.
  void startup(std::shared_ptr<ShellContext> ctx);
  // The stored shell context, or a background context while none is stored.
  ShellContext& safeCtx() const;
  bool hasContext() const { return ctx_.load(std::memory_order_acquire) != nullptr; }
  // Emits an event when the shell context is stored; skips it otherwise.
  void emit(std::string_view name, const Json& value) const;

  const Settings& settings() const { return settings_; }

  // The two request forms: IPConnect followed by a path, or an absolute address.
  Result<http::Response> httpGET(const std::string& path) const;
  Result<http::Response> httpGETNotSecuence(const std::string& url) const;

  // ---- bound methods (the page reaches them by these names) ----
  Result<std::vector<std::string>> CheckUpdates();
  Result<std::string> GetGameExecutable();
  Result<std::string> GetInstallDir();
  Result<std::vector<NewsShort>> GetNews(const std::string& path);
  Result<InfoResponse> GetServerInfo(const std::string& path);
  Status OpenLink(const std::string& address);
  Result<std::string> StartGame();
  Status UpdateFromManifest(const std::string& manifestPath, const std::string& installDir);

  // ---- the updater's single-file step, used by UpdateFromManifest ----
  Status downloadWithProgress(const std::string& url, const std::string& target,
                              int64_t planTotal, int64_t* runningCounter);
  // Its first half: the reply streamed into target + ".part" with the progress events, the
  // data written but neither forced to disk nor in place. Once `abandon` is set the transfer
  // stops at its next read and the ".part" is removed; so it is when the body passes `bound`.
  Result<PartFile> fetchPart(const std::string& url, const std::string& target, int64_t planTotal,
                             int64_t* runningCounter, const std::atomic<bool>* abandon = nullptr,
                             const SizeBound& bound = {});

 private:
  Settings settings_;
  std::atomic<ShellContext*> ctx_{nullptr};
  std::shared_ptr<ShellContext> ctxOwner_;  // keeps the stored context alive
  std::atomic<bool> updateRunning_{false};
};

}  // namespace tolvaren
