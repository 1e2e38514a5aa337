// The one first-in first-out queue from any thread to the page: call replies and events are
// queued here and handed to the page runtime in order, in batches, on the GTK main thread.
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

  // Any thread: queues one delivery for the page, as the JSON text of an array the runtime
  // understands: ["event", name, [value]] or ["reply", id, result, error]. Dropped once the
  // window has closed.
  void push(std::string item);
  // Main thread: nothing queued before or after this reaches the page any more.
  void close();

 private:
  static gboolean drain(gpointer self);

  // Drains are at least this far apart: a flood of events then reaches the page as one batch
  // per 30 Hz frame instead of one evaluation per handful of events. Every event still arrives,
  // in order; the bars move as smoothly as the eye follows them, and painting them costs the
  // web process half of what 60 Hz would.
  static constexpr gint64 kMinDrainIntervalUs = 33000;

  WebKitWebView* view_;  // touched on the main thread only
  std::mutex mutex_;
  std::deque<std::string> items_;
  bool drainScheduled_ = false;
  std::atomic<gint64> lastDrainUs_{0};  // monotonic time of the last drain
  std::atomic<bool> closed_{false};
};

}  // namespace tolvaren::shell::gtk
