#include "shell/win/window_chrome.h"

#include <dwmapi.h>

#include <optional>

#include "shell/win/dpi.h"
#include "shell/win/window_rules.h"

namespace tolvaren::shell::win {
namespace {

// The primary button as the player sees it (the system may swap the buttons).
bool primaryButtonDown() {
  const int key = GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
  return (GetAsyncKeyState(key) & 0x8000) != 0;
}

constexpr UINT kSystemLoop = WM_APP + 3;  // wParam: the hit-test code the loop starts from

}  // namespace

DWORD WindowChrome::style(bool resizable) {
  const DWORD style = WS_OVERLAPPEDWINDOW & ~WS_MAXIMIZEBOX;
  return resizable ? style : style & ~WS_THICKFRAME;
}

void WindowChrome::removeFrame() {
  if (!frameless_) return;
  // The system's shadow and snap animations stay with a one-pixel frame of DWM's.
  const MARGINS margins{1, 1, 1, 1};
  DwmExtendFrameIntoClientArea(window_, &margins);
  SetWindowPos(window_, nullptr, 0, 0, 0, 0,
               SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void WindowChrome::place(int width, int height) {
  const int scale = windowDpi(window_);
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
  postSystemLoop(HTCAPTION);
}

void WindowChrome::beginResize(WindowEdge edge) {
  if (resizable_) postSystemLoop(hitTestCode(edge));
}

void WindowChrome::postSystemLoop(LRESULT hitTest) {
  PostMessageW(window_, kSystemLoop, static_cast<WPARAM>(hitTest), 0);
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
  result = 0;
  switch (message) {
    case kSystemLoop:
      systemLoop(static_cast<LRESULT>(wParam));
      return true;
    case WM_SYSCOMMAND:
      // The system menu's Maximize, Win+Up and the like: the window keeps its size.
      return (wParam & 0xFFF0) == SC_MAXIMIZE;
    case WM_NCLBUTTONDBLCLK:
      return wParam == HTCAPTION;  // a caption's double-click would maximise
    default:
      break;
  }
  if (!frameless_) return false;
  switch (message) {
    case WM_NCCALCSIZE:
      if (!wParam) return false;
      // The whole window is client area; maximised, the system places it past the screen's
      // edges by the frame's width, which is taken off again.
      if (IsZoomed(window_)) {
        auto* params = reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam);
        const int dpi = windowDpi(window_);
        const int frame =
            systemMetricForDpi(SM_CXFRAME, dpi) + systemMetricForDpi(SM_CXPADDEDBORDER, dpi);
        InflateRect(&params->rgrc[0], -frame, -frame);
      }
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
  const int band = MulDiv(kResizeBand, windowDpi(window_), USER_DEFAULT_SCREEN_DPI);
  if (!resizable_ || IsZoomed(window_)) return HTCLIENT;
  const std::optional<WindowEdge> edge = bandEdge(at.x, at.y, client.right, client.bottom, band);
  return edge ? hitTestCode(*edge) : HTCLIENT;
}

}  // namespace tolvaren::shell::win
