/*
 * Remembers the last press and the latest pointer position from GTK's events, so that a request
 * arriving later from the page can start a window manager drag. track must be called before
 * beginMove or beginResize can do anything. A move starts from the latest position and time, a
 * resize from those of the press. The handlers return FALSE, so the web view still gets every
 * event.
 */
#include "shell/gtk/window_chrome.h"

#include <utility>

#include "shell/window_geometry.h"

namespace tolvaren::shell::gtk {

void WindowChrome::track(GtkWidget* surface) {
  g_signal_connect(surface, "button-press-event", G_CALLBACK(&WindowChrome::onButtonPress), this);
  g_signal_connect(surface, "button-release-event", G_CALLBACK(&WindowChrome::onButtonRelease),
                   this);
  g_signal_connect(surface, "motion-notify-event", G_CALLBACK(&WindowChrome::onMotion), this);
}

void WindowChrome::beginMove() {
  // The page saw the movement after the press; if the button is already up by the time the
  // message arrives there is nothing left to drag.
  if (!pointer_.primaryHeld) return;
  gtk_window_begin_move_drag(window_, 1, static_cast<gint>(pointer_.rootX),
                             static_cast<gint>(pointer_.rootY), pointer_.time);
}

void WindowChrome::beginResize(WindowEdge edge) {
  static constexpr std::pair<WindowEdge, GdkWindowEdge> kEdges[] = {
      {WindowEdge::North, GDK_WINDOW_EDGE_NORTH},
      {WindowEdge::South, GDK_WINDOW_EDGE_SOUTH},
      {WindowEdge::East, GDK_WINDOW_EDGE_EAST},
      {WindowEdge::West, GDK_WINDOW_EDGE_WEST},
      {WindowEdge::NorthEast, GDK_WINDOW_EDGE_NORTH_EAST},
      {WindowEdge::NorthWest, GDK_WINDOW_EDGE_NORTH_WEST},
      {WindowEdge::SouthEast, GDK_WINDOW_EDGE_SOUTH_EAST},
      {WindowEdge::SouthWest, GDK_WINDOW_EDGE_SOUTH_WEST},
  };
  // Unlike a move, a resize accepts whichever button was pressed last, but only while that button
  // is still down.
  if (pointer_.pressButton == 0 || !resizable_) return;
  for (const auto& [windowEdge, gdkEdge] : kEdges) {
    if (windowEdge != edge) continue;
    gtk_window_begin_resize_drag(window_, gdkEdge, static_cast<gint>(pointer_.pressButton),
                                 static_cast<gint>(pointer_.pressRootX),
                                 static_cast<gint>(pointer_.pressRootY), pointer_.pressTime);
    return;
  }
}

gboolean WindowChrome::onButtonPress(GtkWidget*, GdkEventButton* e, WindowChrome* self) {
  // GDK reports a double click as an extra event after the ordinary presses, which are already
  // recorded.
  if (e->type != GDK_BUTTON_PRESS) return FALSE;
  PointerState& p = self->pointer_;
  p.pressButton = e->button;
  p.pressRootX = p.rootX = e->x_root;
  p.pressRootY = p.rootY = e->y_root;
  p.pressTime = p.time = e->time;
  if (e->button == 1) p.primaryHeld = true;
  return FALSE;
}

gboolean WindowChrome::onButtonRelease(GtkWidget*, GdkEventButton* e, WindowChrome* self) {
  PointerState& p = self->pointer_;
  if (e->button == 1) p.primaryHeld = false;
  // Only the latest press counts: after pressing 1 then 3, releasing 1 leaves pressButton at 3,
  // while releasing 3 clears it even though 1 is still held.
  if (e->button == p.pressButton) p.pressButton = 0;
  return FALSE;
}

gboolean WindowChrome::onMotion(GtkWidget*, GdkEventMotion* e, WindowChrome* self) {
  PointerState& p = self->pointer_;
  p.rootX = e->x_root;
  p.rootY = e->y_root;
  p.time = e->time;
  // Taken from the event's own state, so a release that never reached this widget is noticed at
  // the next motion.
  p.primaryHeld = (e->state & GDK_BUTTON1_MASK) != 0;
  return FALSE;
}

}  // namespace tolvaren::shell::gtk
