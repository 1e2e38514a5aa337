#include "app/app.h"

#include <chrono>
#include <thread>

#include "base/json_out.h"
#include "base/minisign.h"
#include "local/folder_lock.h"
#include "local/game_start.h"
#include "local/install_dir.h"
#include "local/log.h"
#include "net/links.h"
#include "net/url.h"
#include "update/manifest_paths.h"
#include "update/update.h"

namespace tolvaren {
namespace {

constexpr const char* kGameWaitsForUpdate = "the game cannot start while an update is running";

// Holds the one-run-at-a-time flag for the duration of a run.
class RunGuard {
 public:
  explicit RunGuard(std::atomic<bool>& flag) : flag_(flag), owned_(!flag.exchange(true)) {}
  ~RunGuard() {
    if (owned_) flag_.store(false);
  }
  bool owned() const { return owned_; }

 private:
  std::atomic<bool>& flag_;
  bool owned_;
};

// The fixed, simulated sequence of status texts and progress values; touches neither the
// network nor the disk. Returns the four texts.
std::vector<std::string> playUpdateSequence(const EventSink& events) {
  const std::vector<std::string> texts{"Checking updates...", "Downloading client.bin",
                                       "Verifying files...", "Ready to start"};
  for (const std::string& text : texts) {
    events.emit("update:status", Json(text));
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
  }
  for (int i = 0; i <= 100; ++i) {
    events.emit("update:totalProgress", jsonNumber(static_cast<double>(i) / 100.0));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return texts;
}

}  // namespace

App::App(Settings settings, http::Client& client)
    : settings_(std::move(settings)), client_(client) {}

void App::startup(std::shared_ptr<ShellContext> ctx) {
  if (!ctx) return;
  ShellContext* expected = nullptr;
  ShellContext* raw = ctx.get();
  // Only the first hook stores; ctxOwner_ is written by that one thread only.
  if (ctx_.compare_exchange_strong(expected, raw, std::memory_order_acq_rel)) {
    ctxOwner_ = std::move(ctx);
  }
}

ShellContext& App::safeCtx() const {
  static BackgroundContext background;
  ShellContext* ctx = ctx_.load(std::memory_order_acquire);
  return ctx ? *ctx : background;
}

void App::emit(std::string_view name, const Json& value) const {
  if (ShellContext* ctx = ctx_.load(std::memory_order_acquire)) ctx->emitEvent(name, value);
}

Result<std::vector<std::string>> App::CheckUpdates() {
  return playUpdateSequence(*this);
}

Result<std::string> App::GetGameExecutable() {
  return gameExecutable(settings_.ClientPath);
}

Result<std::string> App::GetInstallDir() {
  return installDirectory();
}

Result<std::vector<NewsShort>> App::GetNews(const std::string& path) {
  return queryNews(client_, settings_.IPConnect, path, {.timeoutMs = settings_.QueryTimeoutMs});
}

Result<InfoResponse> App::GetServerInfo(const std::string& path) {
  return queryServerInfo(client_, settings_.IPConnect, path,
                         {.timeoutMs = settings_.QueryTimeoutMs});
}

Status App::OpenLink(const std::string& address) {
  if (!hasContext()) return Error("app not initialised yet");
  if (!isWebOrMailAddress(address)) {
    // Like a browser that cannot be opened: noted, and the call still succeeds.
    debuglog::print("OpenLink: not opening " + url::quote(address) +
                    ": only http, https and mailto addresses are opened");
    return {};
  }
  safeCtx().openURL(address);
  return {};
}

Result<std::string> App::StartGame() {
  // The client may be half way through being replaced, and would be marked executable and
  // started in its old form; the page never asks for this, a driver might.
  if (updateRunning_.load()) return Error(kGameWaitsForUpdate);
  if (auto dir = GetInstallDir(); dir && FolderLock::heldElsewhere(*dir))
    return Error(kGameWaitsForUpdate);
  auto exe = GetGameExecutable();
  if (!exe) {
    // The caller's result would read "error execute client"; only the error reaches the page.
    debuglog::print(exe.error().text());
    return exe.error();
  }
  if (Status s = startDetached(*exe); !s) return s.error();
  return std::string("OK");
}

Status App::UpdateFromManifest(const std::string& manifestPath, const std::string& installDir) {
  // Two runs at once would write the same ".part" files and interleave their events.
  RunGuard guard(updateRunning_);
  if (!guard.owned()) return Error(kUpdateRunning);
  if (Status usable = checkInstallFolder(installDir); !usable) return usable;
  std::vector<minisign::PublicKey> keys;
  if (!settings_.UpdatePublicKey.empty()) {
    auto decoded = minisign::decodePublicKeys(settings_.UpdatePublicKey);
    if (!decoded) return Error("manifest signature: the update key: " + decoded.error().text());
    keys = std::move(*decoded);
  }
  // The same for another launcher or driver process on the same folder, for the whole run.
  auto folder = FolderLock::take(installDir);
  if (!folder) return folder.error();
  if (settings_.MaxDownloadBytesPerSecond > 0)
    debuglog::print("update: downloads limited to " +
                    std::to_string(settings_.MaxDownloadBytesPerSecond) + " bytes a second");
  return runUpdate(client_, *this,
                   {.origin = settings_.IPConnect,
                    .manifestPath = manifestPath,
                    .installDir = installDir,
                    .keys = std::move(keys),
                    .options = {settings_.StallTimeoutMs, settings_.MaxDownloadBytesPerSecond,
                                settings_.Retry}});
}

}  // namespace tolvaren
