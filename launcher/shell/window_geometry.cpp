/*
 * Works out which resize edge a name or a point means, and where the window goes in a work area.
 * All of it is plain arithmetic and lookup on the arguments, with no system calls.
 */
#include "shell/window_geometry.h"

#include <algorithm>
#include <utility>

namespace tolvaren::shell {

std::optional<WindowEdge> parseWindowEdge(std::string_view name) {
  static constexpr std::pair<std::string_view, WindowEdge> kNames[] = {
      {"n", WindowEdge::North},      {"s", WindowEdge::South},      {"e", WindowEdge::East},
      {"w", WindowEdge::West},       {"ne", WindowEdge::NorthEast}, {"nw", WindowEdge::NorthWest},
      {"se", WindowEdge::SouthEast}, {"sw", WindowEdge::SouthWest},
  };
  for (const auto& [text, edge] : kNames)
    if (text == name) return edge;
  return std::nullopt;
}

std::optional<WindowEdge> bandEdge(int x, int y, int width, int height, int band) {
  // With width 800 and band 6, x from 0 to 5 is left and x from 794 is right. In a window narrower
  // than two bands both can hold, and the order of the tests below decides.
  const bool left = x < band, right = x >= width - band;
  const bool top = y < band, bottom = y >= height - band;
  if (right && bottom) return WindowEdge::SouthEast;
  if (left && bottom) return WindowEdge::SouthWest;
  if (left && top) return WindowEdge::NorthWest;
  if (right && top) return WindowEdge::NorthEast;
  if (left) return WindowEdge::West;
  if (top) return WindowEdge::North;
  if (bottom) return WindowEdge::South;
  if (right) return WindowEdge::East;
  return std::nullopt;
}

Rect placeInWorkArea(const Rect& workArea, int width, int height) {
  Rect place;
  place.width = workArea.width > 0 ? std::min(width, workArea.width) : width;
  place.height = workArea.height > 0 ? std::min(height, workArea.height) : height;
  // Width 1000 in an area 1920 wide starting at 100 gives 100 + 920 / 2 = 560. The max keeps the
  // offset at zero when the area has no size.
  place.left = workArea.left + (std::max(workArea.width, place.width) - place.width) / 2;
  place.top = workArea.top + (std::max(workArea.height, place.height) - place.height) / 2;
  return place;
}

}  // namespace tolvaren::shell
