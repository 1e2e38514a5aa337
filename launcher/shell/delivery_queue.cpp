#include "shell/delivery_queue.h"

#include <utility>

namespace tolvaren::shell {

std::optional<std::chrono::microseconds> DeliveryQueue::push(std::string item) {
  if (closed_.load()) return std::nullopt;
  {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(item));
    if (drainScheduled_) return std::nullopt;
    drainScheduled_ = true;
  }
  const Clock::time_point last{Clock::duration{lastDrain_.load()}};
  const auto wait = std::chrono::duration_cast<std::chrono::microseconds>(last + kMinDrainInterval -
                                                                          Clock::now());
  return wait.count() > 0 ? wait : std::chrono::microseconds{0};
}

std::optional<std::string> DeliveryQueue::drain() {
  lastDrain_.store(Clock::now().time_since_epoch().count());
  std::deque<std::string> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(items_);
    drainScheduled_ = false;
  }
  if (batch.empty() || closed_.load()) return std::nullopt;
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
  return script;
}

void DeliveryQueue::close() {
  closed_.store(true);
  std::lock_guard lock(mutex_);
  items_.clear();
}

}  // namespace tolvaren::shell
