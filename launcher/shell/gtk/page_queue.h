// The one first-in first-out queue from any thread to the page: call replies and events are
// queued here and evaluated in the web view, in order, on the GTK main thread.
#pragma once

#include <webkit2/webkit2.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace tolvaren::shell::gtk {

class PageQueue : public std::enable_shared_from_this<PageQueue> {
 public:
  explicit PageQueue(WebKitWebView* view) : view_(view) {}

  // Any thread: queues one script for the page. Dropped once the window has closed.
  void push(std::string script);
  // Main thread: nothing queued before or after this reaches the page any more.
  void close();

 private:
  static gboolean drain(gpointer self);

  WebKitWebView* view_;  // touched on the main thread only
  std::mutex mutex_;
  std::deque<std::string> scripts_;
  bool drainScheduled_ = false;
  std::atomic<bool> closed_{false};
};

}  // namespace tolvaren::shell::gtk
