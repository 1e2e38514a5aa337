// The one first-in first-out queue from any thread to the page, without the display: call
// replies and events are queued here and leave as batches, one script for the page runtime per
// drain, at most one drain per 30 Hz frame. Each shell schedules the drains on its window's
// thread (GTK's main loop, the Windows message loop).
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace tolvaren::shell {

class DeliveryQueue {
 public:
  using Clock = std::chrono::steady_clock;

  // Drains are at least this far apart: a flood of events then reaches the page as one batch
  // per 30 Hz frame instead of one evaluation per handful of events. Every event still arrives,
  // in order; the bars move as smoothly as the eye follows them, and painting them costs the
  // web process half of what 60 Hz would.
  static constexpr std::chrono::microseconds kMinDrainInterval{33000};

  // Any thread: queues one delivery, the JSON text of an array the runtime understands:
  // ["event", name, [value]] or ["reply", id, result, error]. When no drain is pending yet,
  // answers how long the caller must wait before it schedules one (zero: at once); otherwise
  // (or once closed) nothing.
  std::optional<std::chrono::microseconds> push(std::string item);
  // The window's thread: everything queued so far as one script for the page runtime, or
  // nothing when the queue is empty or closed.
  std::optional<std::string> drain();
  // Nothing queued before or after this reaches the page any more.
  void close();
  bool closed() const { return closed_.load(); }

 private:
  std::mutex mutex_;
  std::deque<std::string> items_;
  bool drainScheduled_ = false;
  std::atomic<Clock::rep> lastDrain_{0};  // time of the last drain, since the clock's epoch
  std::atomic<bool> closed_{false};
};

}  // namespace tolvaren::shell
