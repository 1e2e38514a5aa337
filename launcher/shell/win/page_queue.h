// The page's deliveries on the window's thread: drains scheduled from any thread arrive as a
// message to the window (or its timer) and evaluate their batch in the web view
// (shell/window_core.h).
#pragma once

#include <windows.h>

#include <memory>

#include "shell/win/com.h"
#include "shell/window_core.h"

struct ICoreWebView2;

namespace tolvaren::shell::win {

// The window message that asks for a drain; lParam: 0, or the milliseconds to wait first.
inline constexpr UINT kDrainMessage = WM_APP + 1;

class PageQueue {
 public:
  // A delivery queue whose drains are posted to `window`.
  explicit PageQueue(HWND window);
  // The view the batches are evaluated in, once it exists.
  void attach(ICoreWebView2* view);
  const std::shared_ptr<PageDelivery>& delivery() const { return delivery_; }
  // The window's thread: kDrainMessage and the drain timer.
  void onDrainMessage(LPARAM wait);
  void onDrainTimer();

 private:
  HWND window_;
  ComPtr<ICoreWebView2> view_;  // touched on the window's thread only
  std::shared_ptr<PageDelivery> delivery_;
};

// The window's timer that the queue uses.
inline constexpr UINT_PTR kDrainTimer = 1;

}  // namespace tolvaren::shell::win
