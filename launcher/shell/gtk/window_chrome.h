// The frameless window's chrome: the pointer as GTK last saw it, so that the page's drag marker
// and edge band can hand the window manager a real move or resize.
#pragma once

#include <gtk/gtk.h>

#include "shell/window_geometry.h"

namespace tolvaren::shell::gtk {

class WindowChrome {
 public:
  WindowChrome(GtkWindow* window, bool resizable) : window_(window), resizable_(resizable) {}
  WindowChrome(const WindowChrome&) = delete;
  WindowChrome& operator=(const WindowChrome&) = delete;

  // Follows the pointer over `surface` (the web view, which receives every event).
  void track(GtkWidget* surface);
  // A move started from the page's drag marker, while the primary button is down.
  void beginMove();
  // A resize from the page's edge band.
  void beginResize(WindowEdge edge);

 private:
  // The window manager's move and resize loops need the real position, button and event
  // time, which the page's own events do not carry.
  struct PointerState {
    bool primaryHeld = false;
    guint pressButton = 0;
    double pressRootX = 0, pressRootY = 0;
    guint32 pressTime = 0;
    double rootX = 0, rootY = 0;
    guint32 time = 0;
  };

  static gboolean onButtonPress(GtkWidget*, GdkEventButton* e, WindowChrome* self);
  static gboolean onButtonRelease(GtkWidget*, GdkEventButton* e, WindowChrome* self);
  static gboolean onMotion(GtkWidget*, GdkEventMotion* e, WindowChrome* self);

  GtkWindow* window_;
  bool resizable_;
  PointerState pointer_;
};

}  // namespace tolvaren::shell::gtk
