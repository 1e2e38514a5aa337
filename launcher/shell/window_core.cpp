/*
 * Carries the window's platform-independent life from start-up to exit. start() runs the hook on a
 * detached thread; its events and the replies to page messages meet in one PageDelivery, which
 * holds them until pageLoaded() opens it. closed() and crashed() shut that queue, though contexts
 * on other threads may still share it.
 */
#include "shell/window_core.h"

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>

#include "calls/page_protocol.h"
#include "local/log.h"
#include "shell/page_origin.h"
#include "shell/shell.h"

namespace tolvaren::shell {
namespace {

class WindowContext final : public ShellContext {
 public:
  WindowContext(std::shared_ptr<PageDelivery> delivery, WindowCore::OpenURL openURL)
      : delivery_(std::move(delivery)), openURL_(std::move(openURL)) {}

  void emitEvent(std::string_view name, const Json& value) override {
    delivery_->push(calls::encodeEvent(name, value));
  }
  void openURL(const std::string& address) override { openURL_(address); }

 private:
  std::shared_ptr<PageDelivery> delivery_;
  WindowCore::OpenURL openURL_;
};

}  // namespace

void failFatally(const std::string& text) {
  debuglog::print(text);
  // _Exit runs no destructors or exit handlers and may leave stdio buffers unwritten, so they are
  // flushed first.
  std::fflush(nullptr);
  std::_Exit(EXIT_FAILURE);
}

PageTree pageTreeOrFail(const std::vector<EmbeddedFile>& files) {
  Result<PageTree> tree = PageTree::fromFiles(files);
  if (!tree.ok()) failFatally(tree.error().text());
  return std::move(tree.value());
}

void PageDelivery::push(std::string item) {
  // No wait returned means this push has no drain to schedule. Otherwise the wait is rounded up to
  // whole milliseconds, so the drain is not asked for early: 1200 microseconds plus 999 is 2199,
  // cut to 2 ms.
  const auto wait = queue_.push(std::move(item));
  if (!wait) return;
  // Scheduled outside the queue's lock: a scheduler on the window's thread may drain at once.
  schedule_(shared_from_this(), std::chrono::duration_cast<std::chrono::milliseconds>(
                                    *wait + std::chrono::microseconds(999)));
}

void PageDelivery::drain() {
  // Before the page is there, what is queued waits for open(), which drains it.
  if (!open_) return;
  if (const std::optional<std::string> script = queue_.drain()) evaluate_(*script);
}

void PageDelivery::open() {
  if (open_) return;
  open_ = true;
  schedule_(shared_from_this(), std::chrono::milliseconds(0));
}

std::string WindowCore::pageRuntime(std::string_view channel) const {
  return pageRuntimeScript(methods_.names(), channel);
}

void WindowCore::start(std::shared_ptr<PageDelivery> delivery, OpenURL openURL) {
  delivery_ = std::move(delivery);
  // The thread captures a copy of the hook and a shared context, not `this`, so a hook outliving
  // the window doesn't reach into the core.
  std::thread([startup = startup_,
               ctx = std::make_shared<WindowContext>(delivery_, std::move(openURL))] {
    startup(ctx);
  }).detach();
}

void WindowCore::laterStart() {
  // Needs a non-null instances_, which hearsLaterStarts() checks.
  const InstanceChannel::Request request = instances_->takeRequests();
  if (!request.show) return;
  debuglog::print("another start of the launcher: showing the window");
  // Before the first show, a later start cancels the page's earlier minimise request, so
  // pageLoaded() shows the window normally.
  if (!shown_) {
    minimiseBeforeShow_ = false;
    return;
  }
  backend_.raiseWindow(request.startupId);
}

void WindowCore::pageLoaded() {
  if (shown_) return;
  shown_ = true;
  backend_.showWindow(minimiseBeforeShow_);
  if (delivery_) delivery_->open();
}

void WindowCore::pageMessage(std::string_view source, std::string_view text) {
  // The bridge answers only the page of its own origin.
  if (!isPageAddress(origin_, source)) return;
  handlePageMessage(
      text, methods_, calls_,
      [delivery = delivery_](std::string item) { delivery->push(std::move(item)); }, *this);
}

void WindowCore::crashed(const std::string& logLine, const std::string& boxText) {
  debuglog::print(logLine);
  // Closed before the modal box opens, so what other threads push while it waits is dropped.
  if (delivery_) delivery_->close();
  backend_.showErrorBox(boxText);
  std::fflush(nullptr);
  std::_Exit(EXIT_FAILURE);
}

void WindowCore::closed() {
  if (delivery_) delivery_->close();
}

void WindowCore::minimise() {
  if (shown_)
    backend_.minimiseWindow();
  else
    minimiseBeforeShow_ = true;
}

}  // namespace tolvaren::shell
