// The frameless window's chrome: the whole window is client area, the edge band resizes, the
// page's drag marker and edge band hand the system its own move and size loops, and nothing
// maximises the window (no caption double-click, no Maximize command, no Win+Up).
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

  // The window's style: the frame's sizing border where the window resizes, and no maximise
  // box (which snapping to the screen's top and Win+Up would use).
  static DWORD style(bool resizable);

  // The window's messages that the chrome answers; false leaves a message to the system.
  bool handle(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

 private:
  // The loops start from the window procedure, never inside a web view event handler: a nested
  // loop there would hold every web view callback for the whole drag.
  void postSystemLoop(LRESULT hitTest);
  void systemLoop(LRESULT hitTest);
  LRESULT hitTest(LPARAM lParam) const;

  HWND window_;
  bool frameless_;
  bool resizable_;
};

}  // namespace tolvaren::shell::win
