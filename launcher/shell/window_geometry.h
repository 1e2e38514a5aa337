// Display-free rules of the frameless window, the same on every platform: the edges of its
// resize band (as the page runtime names and finds them) and where the window opens.
#pragma once

#include <optional>
#include <string_view>

namespace tolvaren::shell {

enum class WindowEdge { North, South, East, West, NorthEast, NorthWest, SouthEast, SouthWest };

// The page runtime's name of an edge: "n", "s", "e", "w", "ne", "nw", "se" or "sw".
std::optional<WindowEdge> parseWindowEdge(std::string_view name);

// The resize band along every edge of the frameless window, in pixels.
inline constexpr int kResizeBand = 6;

// The edge of the band under the point (x, y) of a window `width` x `height`: corners first
// (south-east, south-west, north-west, north-east), then west, north, south, east, exactly as
// the page runtime tests them; none inside the band's inner edge.
std::optional<WindowEdge> bandEdge(int x, int y, int width, int height, int band = kResizeBand);

struct Rect {
  int left = 0, top = 0, width = 0, height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// The window's place in a work area (the screen less its panels): `width` x `height`, made no
// larger than the area, centred in it. A window larger than the screen would hide GAME START.
Rect placeInWorkArea(const Rect& workArea, int width, int height);

}  // namespace tolvaren::shell
