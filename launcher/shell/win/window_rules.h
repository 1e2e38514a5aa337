// The Windows window's display-free rules: the system's hit-test codes for the resize band's
// edges, and where the web view keeps its data.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "shell/window_geometry.h"

namespace tolvaren::shell::win {

// The non-client hit-test code (HTTOP, HTBOTTOMRIGHT, ...) that hands the system's sizing loop
// that edge.
LRESULT hitTestCode(WindowEdge edge);

// The web view's user data folder (its profile: cache, cookies, local storage). In the
// player's local application data, "Tolvaren\WebView2", never beside the program: a launcher
// installed under Program Files cannot write there, and a portable copy on a read-only or
// network drive should not. `localAppData` and `temp` are the values of %LOCALAPPDATA% and the
// temporary folder; without an absolute local application data folder the temporary folder
// takes its place. Empty when neither is absolute.
std::string userDataFolder(std::string_view localAppData, std::string_view temp);

}  // namespace tolvaren::shell::win
