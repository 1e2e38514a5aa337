#include "shell/win/page_queue.h"

#include <WebView2.h>

#include <string>

#include "shell/win/wide.h"

namespace tolvaren::shell::win {

PageQueue::PageQueue(HWND window) : window_(window) {
  // Only the window's handle is used from other threads: posting to a window that is gone
  // fails quietly.
  delivery_ = std::make_shared<PageDelivery>(
      [window](std::shared_ptr<PageDelivery>, std::chrono::milliseconds wait) {
        PostMessageW(window, kDrainMessage, 0, static_cast<LPARAM>(wait.count()));
      },
      [this](const std::string& script) {
        if (view_) view_->ExecuteScript(wide(script).c_str(), nullptr);
      });
}

void PageQueue::attach(ICoreWebView2* view) {
  view_ = ComPtr<ICoreWebView2>::share(view);
}

void PageQueue::onDrainMessage(LPARAM wait) {
  if (wait > 0)
    SetTimer(window_, kDrainTimer, static_cast<UINT>(wait), nullptr);
  else
    delivery_->drain();
}

void PageQueue::onDrainTimer() {
  KillTimer(window_, kDrainTimer);
  delivery_->drain();
}

}  // namespace tolvaren::shell::win
