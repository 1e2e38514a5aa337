// The Windows window's display-free rules: the sizing loop that a resize from the page or a press
// on the band starts moves the sides the player pointed at, and the web view's user data folder.
#include <gtest/gtest.h>

#include <ostream>
#include <string_view>
#include <utility>

#include "shell/win/window_rules.h"
#include "shell/window_geometry.h"

namespace {

using tolvaren::shell::bandEdge;
using tolvaren::shell::kResizeBand;
using tolvaren::shell::parseWindowEdge;
using tolvaren::shell::win::hitTestCode;
using tolvaren::shell::win::userDataFolder;

struct Sides {
  bool left = false, top = false, right = false, bottom = false;
  friend bool operator==(const Sides&, const Sides&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Sides& s) {
    return out << (s.left ? "left " : "") << (s.top ? "top " : "") << (s.right ? "right " : "")
               << (s.bottom ? "bottom " : "") << "moved";
  }
};

// The sides the system's sizing loop moves when a press arrives with this hit-test code, as its
// documentation gives them (nothing for a code that starts no sizing loop).
Sides sidesMoved(LRESULT code) {
  static constexpr std::pair<LRESULT, Sides> kLoops[] = {
      {HTLEFT, {.left = true}},
      {HTRIGHT, {.right = true}},
      {HTTOP, {.top = true}},
      {HTBOTTOM, {.bottom = true}},
      {HTTOPLEFT, {.left = true, .top = true}},
      {HTTOPRIGHT, {.top = true, .right = true}},
      {HTBOTTOMLEFT, {.left = true, .bottom = true}},
      {HTBOTTOMRIGHT, {.right = true, .bottom = true}},
  };
  for (const auto& [loop, sides] : kLoops)
    if (loop == code) return sides;
  return {};
}

TEST(WindowRules, APageResizeMovesTheSidesItsEdgeNames) {
  // The page runtime's compass names: n, s, e, w and the corners between them.
  for (const std::string_view name : {"n", "s", "e", "w", "ne", "nw", "se", "sw"}) {
    const Sides named{.left = name.find('w') != std::string_view::npos,
                      .top = name.find('n') != std::string_view::npos,
                      .right = name.find('e') != std::string_view::npos,
                      .bottom = name.find('s') != std::string_view::npos};
    EXPECT_EQ(sidesMoved(hitTestCode(*parseWindowEdge(name))), named) << name;
  }
}

TEST(WindowRules, APressOnTheBandMovesTheSidesItIsNear) {
  // Across a 1200 x 800 window with its 6-pixel band: each side's outermost and innermost pixel
  // of the band, the first pixel past it, and the middle.
  constexpr int kWidth = 1200, kHeight = 800;
  static_assert(kResizeBand == 6);
  const int xs[] = {0, 5, 6, 600, 1193, 1194, 1199};
  const int ys[] = {0, 5, 6, 400, 793, 794, 799};
  for (const int x : xs) {
    for (const int y : ys) {
      const Sides pointed{.left = x < kResizeBand,
                          .top = y < kResizeBand,
                          .right = x >= kWidth - kResizeBand,
                          .bottom = y >= kHeight - kResizeBand};
      const auto edge = bandEdge(x, y, kWidth, kHeight);
      // Off the band the press is the page's: the window answers HTCLIENT there.
      EXPECT_EQ(sidesMoved(edge ? hitTestCode(*edge) : HTCLIENT), pointed) << x << "," << y;
    }
  }
}

TEST(WindowRules, UserDataInThePlayersLocalApplicationData) {
  struct Case {
    const char* localAppData;
    const char* temp;
    const char* expected;
  };
  const Case cases[] = {
      {"C:\\Users\\ana\\AppData\\Local", "C:\\Temp\\",
       "C:\\Users\\ana\\AppData\\Local\\Tolvaren\\WebView2"},
      {"C:\\Users\\ana\\AppData\\Local\\", "",
       "C:\\Users\\ana\\AppData\\Local\\Tolvaren\\WebView2"},
      {"D:/Profiles/ana", "", "D:/Profiles/ana\\Tolvaren\\WebView2"},
      {"\\\\server\\home\\ana", "", "\\\\server\\home\\ana\\Tolvaren\\WebView2"},
      {"C:\\", "", "C:\\Tolvaren\\WebView2"},
      {"", "C:\\Users\\ana\\AppData\\Local\\Temp\\",
       "C:\\Users\\ana\\AppData\\Local\\Temp\\Tolvaren\\WebView2"},
      {"AppData\\Local", "C:\\Temp", "C:\\Temp\\Tolvaren\\WebView2"},  // relative: never used
      {"C:AppData", "", ""},  // relative to a drive's current folder
      {"\\\\", "", ""},
      {"", "", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(userDataFolder(c.localAppData, c.temp), c.expected)
        << c.localAppData << " | " << c.temp;
}

}  // namespace
