// The window's behaviour that does not depend on the platform, once for both back ends: the page's
// head, the start-up hook on its thread with the window's context, the delivery of replies and
// events, the first show after the page's load (minimised when the page asked before),
// later starts, the page's messages, the crash report and the fatal path. A back end supplies
// only the platform's primitives (WindowBackend) and calls the core from its event handlers, on
// the window's thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/shell_context.h"
#include "calls/call_tracker.h"
#include "calls/method_table.h"
#include "os/single_instance.h"
#include "shell/delivery_queue.h"
#include "shell/page_messages.h"
#include "shell/page_tree.h"

namespace tolvaren::shell {

// Writes `text` to the debug log and ends the process with status 1: for faults after which the
// window could only hang (no page, a web view that cannot be set up).
[[noreturn]] void failFatally(const std::string& text);

// The page's tree from the files built into the program. Without its index.html the page could
// never show, so that ends the process (failFatally).
PageTree pageTreeOrFail(const std::vector<EmbeddedFile>& files);

// The queue of replies and events on its way to the page, shared by the window and every context
// it hands out (contexts outlive the window: calls still running when it closes emit into a
// closed queue). Drains run on the window's thread through the back end's scheduler.
class PageDelivery : public std::enable_shared_from_this<PageDelivery> {
 public:
  // Any thread: arranges one call of drain() on the window's thread after `wait`. It must not
  // touch the window's objects (it may run after the window is gone), only post to its loop.
  using Schedule = std::function<void(std::shared_ptr<PageDelivery>, std::chrono::milliseconds)>;
  // The window's thread: runs a script in the page.
  using Evaluate = std::function<void(const std::string&)>;

  PageDelivery(Schedule schedule, Evaluate evaluate)
      : schedule_(std::move(schedule)), evaluate_(std::move(evaluate)) {}

  // Any thread: queues one delivery (DeliveryQueue::push); dropped once closed.
  void push(std::string item);
  // The window's thread: hands the page what is queued, once the page is there to take it.
  void drain();
  // The window's thread: the page has loaded; what waited for it goes now.
  void open();
  // Nothing queued before or after this reaches the page any more.
  void close() { queue_.close(); }

 private:
  Schedule schedule_;
  Evaluate evaluate_;  // called on the window's thread only
  DeliveryQueue queue_;
  bool open_ = false;  // the window's thread only
};

// The platform's primitives, each called on the window's thread.
class WindowBackend {
 public:
  virtual ~WindowBackend() = default;
  // The first show, once the page has loaded: minimised, or normally and in front.
  virtual void showWindow(bool minimised) = 0;
  virtual void minimiseWindow() = 0;
  // To the front, restored when minimised; `startupId` is the desktop's activation token of the
  // start that asked, when it sent one.
  virtual void raiseWindow(const std::string& startupId) = 0;
  // Ends the window's loop; run() then returns.
  virtual void endLoop() = 0;
  // The system's own move and resize loops, from the page's drag marker and edge band.
  virtual void beginMove() = 0;
  virtual void beginResize(WindowEdge edge) = 0;
  // A modal error box with `text`; returns once the player has dismissed it.
  virtual void showErrorBox(const std::string& text) = 0;
};

class WindowCore final : public PageWindow {
 public:
  using StartupHook = std::function<void(std::shared_ptr<ShellContext>)>;

  // `origin` is the page's (shell/page_origin.h), the only one the bridge answers.
  WindowCore(WindowBackend& backend, std::string_view origin, const calls::MethodTable& methods,
             StartupHook startup, calls::CallTracker& calls, InstanceChannel* instances)
      : backend_(backend),
        origin_(origin),
        methods_(methods),
        startup_(std::move(startup)),
        calls_(calls),
        instances_(instances) {}

  // The page runtime's inline elements for the message channel `channel` (a script expression),
  // which the page's origin puts into the root page's head (shell/page_origin.h).
  std::string pageRuntime(std::string_view channel) const;

  // Opens an address in the system's browser, from any thread, also after the window is gone.
  using OpenURL = std::function<void(const std::string&)>;

  // Starts the start-up hook on a thread of its own with the window's context, whose deliveries
  // go through `delivery` and whose addresses go to `openURL`. It runs beside the page's first
  // load: calls that beat it find no context yet.
  void start(std::shared_ptr<PageDelivery> delivery, OpenURL openURL);

  // Whether later starts of the launcher for this folder come to this window.
  bool hearsLaterStarts() const {
    return instances_ && instances_->role() == InstanceChannel::Role::First;
  }
  // A later start is waiting: the window comes to the front, restored when minimised; before the
  // page first shows, the window is about to appear anyway (and not minimised).
  void laterStart();

  // The page's first load has completed: the window shows, and the deliveries go.
  void pageLoaded();
  bool shown() const { return shown_; }

  // One message from the page, whose document is at `source`; only the page's own origin is
  // answered.
  void pageMessage(std::string_view source, std::string_view text);

  // The web view's process has ended: `logLine` in the debug log, the crash box with `boxText`,
  // and the process ends with status 1 once the player has dismissed it.
  [[noreturn]] void crashed(const std::string& logLine, const std::string& boxText);

  // The window's loop has ended: nothing reaches the page any more.
  void closed();

  // The page's window requests.
  void minimise() override;
  void quit() override { backend_.endLoop(); }
  void beginMove() override { backend_.beginMove(); }
  void beginResize(WindowEdge edge) override { backend_.beginResize(edge); }

 private:
  WindowBackend& backend_;
  std::string_view origin_;
  const calls::MethodTable& methods_;
  StartupHook startup_;
  calls::CallTracker& calls_;
  InstanceChannel* instances_;
  std::shared_ptr<PageDelivery> delivery_;
  bool shown_ = false;
  bool minimiseBeforeShow_ = false;
};

}  // namespace tolvaren::shell
