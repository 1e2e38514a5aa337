// The page's delivery queue on the GTK main thread: replies and events queued from any thread
// reach the page runtime in order, in batches (shell/delivery_queue.h).
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "shell/delivery_queue.h"

namespace tolvaren::shell::gtk {

class PageQueue : public std::enable_shared_from_this<PageQueue> {
 public:
  explicit PageQueue(WebKitWebView* view) : view_(view) {}

  // Any thread: queues one delivery for the page (DeliveryQueue::push). Dropped once the
  // window has closed.
  void push(std::string item);
  // Main thread: nothing queued before or after this reaches the page any more.
  void close() { queue_.close(); }

 private:
  static gboolean drain(gpointer self);

  WebKitWebView* view_;  // touched on the main thread only
  DeliveryQueue queue_;
};

}  // namespace tolvaren::shell::gtk
