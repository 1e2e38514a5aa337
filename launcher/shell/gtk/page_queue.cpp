#include "shell/gtk/page_queue.h"

#include <utility>

namespace tolvaren::shell::gtk {

void PageQueue::push(std::string item) {
  if (closed_.load()) return;
  bool schedule = false;
  {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(item));
    schedule = !drainScheduled_;
    drainScheduled_ = true;
  }
  // Scheduled outside the lock: on the main thread g_main_context_invoke runs drain() at once.
  if (schedule) {
    auto* keep = new std::shared_ptr<PageQueue>(shared_from_this());
    const GDestroyNotify release = [](gpointer p) {
      delete static_cast<std::shared_ptr<PageQueue>*>(p);
    };
    const gint64 wait = lastDrainUs_.load() + kMinDrainIntervalUs - g_get_monotonic_time();
    if (wait <= 0)
      g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, &PageQueue::drain, keep, release);
    else
      g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>((wait + 999) / 1000),
                         &PageQueue::drain, keep, release);
  }
}

void PageQueue::close() {
  closed_.store(true);
  std::lock_guard lock(mutex_);
  items_.clear();
}

gboolean PageQueue::drain(gpointer self) {
  PageQueue& queue = **static_cast<std::shared_ptr<PageQueue>*>(self);
  queue.lastDrainUs_.store(g_get_monotonic_time());
  std::deque<std::string> batch;
  {
    std::lock_guard lock(queue.mutex_);
    batch.swap(queue.items_);
    queue.drainScheduled_ = false;
  }
  if (batch.empty() || queue.closed_.load()) return G_SOURCE_REMOVE;
  // One evaluation for the whole batch, its items in order as one array literal: the web
  // process reads it as data instead of compiling a statement per event.
  std::string script = "__tolvaren.deliver([";
  size_t size = script.size() + 3;
  for (const std::string& item : batch) size += item.size() + 1;
  script.reserve(size);
  bool first = true;
  for (const std::string& item : batch) {
    if (!first) script += ',';
    first = false;
    script += item;
  }
  script += "]);";
  webkit_web_view_evaluate_javascript(queue.view_, script.data(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
  return G_SOURCE_REMOVE;
}

}  // namespace tolvaren::shell::gtk
