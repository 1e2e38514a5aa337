/*
 * Counts calls running on detached threads, so that a caller can wait for them to end.
 */
#include "calls/call_tracker.h"

#include <thread>

namespace tolvaren::calls {

void CallTracker::start(std::function<void()> work) {
  {
    // Counted before the thread exists, so a waitIdle() right after start() already sees the call.
    std::lock_guard lock(mutex_);
    ++running_;
  }
  std::thread([this, work = std::move(work)] {
    work();
    std::lock_guard lock(mutex_);
    if (--running_ == 0) idle_.notify_all();
  }).detach();
}

size_t CallTracker::running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

bool CallTracker::waitIdle(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  // The default deadline means no limit: this branch returns only once nothing runs.
  if (deadline == std::chrono::steady_clock::time_point::max()) {
    idle_.wait(lock, [&] { return running_ == 0; });
    return true;
  }
  return idle_.wait_until(lock, deadline, [&] { return running_ == 0; });
}

}  // namespace tolvaren::calls
