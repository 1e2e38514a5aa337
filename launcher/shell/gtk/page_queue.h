// The page's deliveries on the GTK main thread: drains scheduled from any thread run in the main
// loop, in order, each evaluating its batch in the web view (shell/window_core.h).
#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <memory>

#include "shell/window_core.h"

namespace tolvaren::shell::gtk {

// A delivery queue whose drains run in the main loop and evaluate in `view`.
std::shared_ptr<PageDelivery> pageDelivery(WebKitWebView* view);

}  // namespace tolvaren::shell::gtk
