#include "app.h"

#include "strformat.h"
#include "url.h"

namespace tolvaren {

App::App(Settings settings) : settings_(std::move(settings)) {}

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

Result<http::Response> App::httpGET(const std::string& path) const {
  (void)safeCtx();  // requests run under the context; it is never cancelled
  // Pasted after the origin, anything but a path could name another host ("@evil.example/").
  if (!path.empty() && path.front() != '/')
    return errorf("path %s must begin with '/'", url::quote(path).c_str());
  return http::sharedClient().get(settings_.IPConnect + path);
}

Result<http::Response> App::httpGETNotSecuence(const std::string& url) const {
  (void)safeCtx();
  return http::sharedClient().get(url);
}

}  // namespace tolvaren
