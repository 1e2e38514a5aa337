#include "page_queue.h"

#include <utility>

namespace tolvaren::shell::gtk {

void PageQueue::push(std::string script) {
  if (closed_.load()) return;
  bool schedule = false;
  {
    std::lock_guard lock(mutex_);
    scripts_.push_back(std::move(script));
    schedule = !drainScheduled_;
    drainScheduled_ = true;
  }
  // Invoked outside the lock: on the main thread g_main_context_invoke runs drain() at once.
  if (schedule) {
    auto* keep = new std::shared_ptr<PageQueue>(shared_from_this());
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, &PageQueue::drain, keep, [](gpointer p) {
      delete static_cast<std::shared_ptr<PageQueue>*>(p);
    });
  }
}

void PageQueue::close() {
  closed_.store(true);
  std::lock_guard lock(mutex_);
  scripts_.clear();
}

gboolean PageQueue::drain(gpointer self) {
  PageQueue& queue = **static_cast<std::shared_ptr<PageQueue>*>(self);
  std::deque<std::string> batch;
  {
    std::lock_guard lock(queue.mutex_);
    batch.swap(queue.scripts_);
    queue.drainScheduled_ = false;
  }
  if (batch.empty() || queue.closed_.load()) return G_SOURCE_REMOVE;
  // One evaluation for the whole batch: same scripts, same order, but a flood of progress
  // events costs the web process one task instead of thousands, and the page keeps painting.
  // Each script is a single statement that never throws (callbacks' errors are rethrown
  // asynchronously by the runtime), so joining them changes nothing else.
  std::string joined;
  size_t size = 0;
  for (const std::string& script : batch) size += script.size() + 2;
  joined.reserve(size);
  for (const std::string& script : batch) {
    joined += script;
    joined += ";\n";
  }
  webkit_web_view_evaluate_javascript(queue.view_, joined.data(), static_cast<gssize>(joined.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
  return G_SOURCE_REMOVE;
}

}  // namespace tolvaren::shell::gtk
