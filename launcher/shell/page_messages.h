// What a shell does with one message from its page, the same on every platform: calls start on
// threads of their own, a bad call is answered at once, and the window requests go to the
// platform's window.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "calls/call_tracker.h"
#include "calls/method_table.h"
#include "shell/window_geometry.h"

namespace tolvaren::shell {

// The platform's side of the page's window requests; called on the window's thread.
class PageWindow {
 public:
  virtual ~PageWindow() = default;
  virtual void minimise() = 0;
  virtual void quit() = 0;
  // A move from the page's drag marker, while the primary button is down.
  virtual void beginMove() = 0;
  virtual void beginResize(WindowEdge edge) = 0;
};

// Handles the text of one message from the page. `deliver` queues a reply for the page (from any
// thread: replies come from the calls' threads).
void handlePageMessage(std::string_view text, const calls::MethodTable& methods,
                       calls::CallTracker& tracker, const std::function<void(std::string)>& deliver,
                       PageWindow& window);

}  // namespace tolvaren::shell
