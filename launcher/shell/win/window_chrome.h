// The frameless window's chrome: the whole window is client area, the edge band resizes, and the
// page's drag marker and edge band hand the system its own move and size loops.
#pragma once

#include <windows.h>

#include "shell/window_geometry.h"

namespace tolvaren::shell::win {

class WindowChrome {
 public:
  WindowChrome(HWND window, bool frameless, bool resizable)
      : window_(window), frameless_(frameless), resizable_(resizable) {}

  // Takes the frame away, keeping the system's shadow and snap animations.
  void removeFrame();
  // The logical size at the monitor's scale, centred in its work area.
  void place(int width, int height);

  // A move started from the page's drag marker, while the primary button is down.
  void beginMove();
  // A resize from the page's edge band.
  void beginResize(WindowEdge edge);

  // The window's messages that the chrome answers; false leaves a message to the system.
  bool handle(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

 private:
  void systemLoop(LRESULT hitTest);
  LRESULT hitTest(LPARAM lParam) const;

  HWND window_;
  bool frameless_;
  bool resizable_;
};

}  // namespace tolvaren::shell::win
