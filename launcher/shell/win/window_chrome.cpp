#include "shell/win/window_chrome.h"

#include <dwmapi.h>

#include <optional>

#include "shell/win/window_rules.h"

namespace tolvaren::shell::win {
namespace {

// The primary button as the player sees it (the system may swap the buttons).
bool primaryButtonDown() {
  const int key = GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
  return (GetAsyncKeyState(key) & 0x8000) != 0;
}

int scaleOf(HWND window) {
  const UINT dpi = GetDpiForWindow(window);
  return dpi ? static_cast<int>(dpi) : USER_DEFAULT_SCREEN_DPI;
}

}  // namespace

void WindowChrome::removeFrame() {
  if (!frameless_) return;
  // The system's shadow and snap animations stay with a one-pixel frame of DWM's.
  const MARGINS margins{1, 1, 1, 1};
  DwmExtendFrameIntoClientArea(window_, &margins);
  SetWindowPos(window_, nullptr, 0, 0, 0, 0,
               SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void WindowChrome::place(int width, int height) {
  const int scale = scaleOf(window_);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY), &monitor);
  const RECT& work = monitor.rcWork;
  const Rect area{work.left, work.top, work.right - work.left, work.bottom - work.top};
  const Rect at = placeInWorkArea(area, MulDiv(width, scale, USER_DEFAULT_SCREEN_DPI),
                                  MulDiv(height, scale, USER_DEFAULT_SCREEN_DPI));
  SetWindowPos(window_, nullptr, at.left, at.top, at.width, at.height,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

void WindowChrome::beginMove() {
  systemLoop(HTCAPTION);
}

void WindowChrome::beginResize(WindowEdge edge) {
  if (resizable_) systemLoop(hitTestCode(edge));
}

// The system's own move and size loops, as a press on a real frame would start them. The page
// saw the movement after the press; a button already up leaves nothing to drag.
void WindowChrome::systemLoop(LRESULT hitTest) {
  if (!primaryButtonDown()) return;
  POINT at{};
  GetCursorPos(&at);
  ReleaseCapture();
  SendMessageW(window_, WM_NCLBUTTONDOWN, static_cast<WPARAM>(hitTest), MAKELPARAM(at.x, at.y));
}

bool WindowChrome::handle(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  if (!frameless_) return false;
  switch (message) {
    case WM_NCCALCSIZE:
      if (!wParam) return false;
      // The whole window is client area; maximised, the system places it past the screen's
      // edges by the frame's width, which is taken off again.
      if (IsZoomed(window_)) {
        auto* params = reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam);
        const UINT dpi = GetDpiForWindow(window_);
        const int frame = GetSystemMetricsForDpi(SM_CXFRAME, dpi) +
                          GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi);
        InflateRect(&params->rgrc[0], -frame, -frame);
      }
      result = 0;
      return true;
    case WM_NCHITTEST:
      result = hitTest(lParam);
      return true;
    default:
      return false;
  }
}

// Over the window's own pixels (the web view covers all but its edges while it loads): the
// resize band, else the client area.
LRESULT WindowChrome::hitTest(LPARAM lParam) const {
  POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
  ScreenToClient(window_, &at);
  RECT client{};
  GetClientRect(window_, &client);
  const int band = MulDiv(kResizeBand, scaleOf(window_), USER_DEFAULT_SCREEN_DPI);
  if (!resizable_ || IsZoomed(window_)) return HTCLIENT;
  const std::optional<WindowEdge> edge = bandEdge(at.x, at.y, client.right, client.bottom, band);
  return edge ? hitTestCode(*edge) : HTCLIENT;
}

}  // namespace tolvaren::shell::win
