// The lifetime of the page's calls: each runs on a thread of its own, counted here, so that
// whoever ends the process can wait for them (the driver) or cut them off (the window).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

namespace tolvaren::calls {

class CallTracker {
 public:
  // Runs `work` on a detached thread of its own, counted until it returns.
  void start(std::function<void()> work);
  size_t running() const;
  // Waits until no call runs, or until `deadline`; true when none runs.
  bool waitIdle(std::chrono::steady_clock::time_point deadline =
                    std::chrono::steady_clock::time_point::max());

 private:
  mutable std::mutex mutex_;
  std::condition_variable idle_;
  size_t running_ = 0;
};

}  // namespace tolvaren::calls
