// The Windows window's display-free rules: the system's hit-test codes and cursors for the
// resize band's edges, and the web view's user data folder.
#include <gtest/gtest.h>

#include "shell/win/window_rules.h"

namespace {

using tolvaren::shell::WindowEdge;
using tolvaren::shell::win::edgeCursor;
using tolvaren::shell::win::hitTestCode;
using tolvaren::shell::win::userDataFolder;

TEST(WindowRules, EdgesHandTheSystemItsSizingLoop) {
  struct Case {
    WindowEdge edge;
    LRESULT hitTest;
    LPCWSTR cursor;
  };
  const Case cases[] = {
      {WindowEdge::North, HTTOP, IDC_SIZENS},
      {WindowEdge::South, HTBOTTOM, IDC_SIZENS},
      {WindowEdge::East, HTRIGHT, IDC_SIZEWE},
      {WindowEdge::West, HTLEFT, IDC_SIZEWE},
      {WindowEdge::NorthEast, HTTOPRIGHT, IDC_SIZENESW},
      {WindowEdge::NorthWest, HTTOPLEFT, IDC_SIZENWSE},
      {WindowEdge::SouthEast, HTBOTTOMRIGHT, IDC_SIZENWSE},
      {WindowEdge::SouthWest, HTBOTTOMLEFT, IDC_SIZENESW},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hitTestCode(c.edge), c.hitTest) << static_cast<int>(c.edge);
    EXPECT_EQ(edgeCursor(c.edge), c.cursor) << static_cast<int>(c.edge);
    // The cursor is one the system has.
    EXPECT_NE(LoadCursorW(nullptr, c.cursor), nullptr) << static_cast<int>(c.edge);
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
