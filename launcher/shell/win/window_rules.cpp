/*
 * Maps resize edges to the system's hit-test codes and picks the web view's data folder from two
 * candidate paths. Both rules work on their arguments alone; a candidate is used only once
 * isAbsolute() has accepted it.
 */
#include "shell/win/window_rules.h"

#include <utility>

namespace tolvaren::shell::win {
namespace {

// A drive root ("C:\") or a share ("\\server\share"): relative names would land wherever the
// launcher happens to be started from.
bool isAbsolute(std::string_view path) {
  const auto separator = [](char c) { return c == '\\' || c == '/'; };
  if (path.size() >= 3 && path[1] == ':' && separator(path[2])) {
    // Setting bit 0x20 folds ASCII upper case to lower: 'C' (0x43) becomes 'c' (0x63).
    const char drive = static_cast<char>(path[0] | 0x20);
    return drive >= 'a' && drive <= 'z';
  }
  return path.size() >= 3 && separator(path[0]) && separator(path[1]) && !separator(path[2]);
}

std::string below(std::string_view folder) {
  // Needs a non-empty path, which isAbsolute() ensures with its three-character minimum. Trimming
  // stops at three characters, so "C:\" keeps its separator, while "C:\Temp\" loses it and gets
  // one back.
  std::string path(folder);
  while (path.size() > 3 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  if (path.back() != '\\' && path.back() != '/') path += '\\';
  return path + "Tolvaren\\WebView2";
}

}  // namespace

LRESULT hitTestCode(WindowEdge edge) {
  static constexpr std::pair<WindowEdge, LRESULT> kCodes[] = {
      {WindowEdge::North, HTTOP},
      {WindowEdge::South, HTBOTTOM},
      {WindowEdge::East, HTRIGHT},
      {WindowEdge::West, HTLEFT},
      {WindowEdge::NorthEast, HTTOPRIGHT},
      {WindowEdge::NorthWest, HTTOPLEFT},
      {WindowEdge::SouthEast, HTBOTTOMRIGHT},
      {WindowEdge::SouthWest, HTBOTTOMLEFT},
  };
  for (const auto& [named, code] : kCodes)
    if (named == edge) return code;
  return HTCLIENT;
}

std::string userDataFolder(std::string_view localAppData, std::string_view temp) {
  if (isAbsolute(localAppData)) return below(localAppData);
  if (isAbsolute(temp)) return below(temp);
  return {};
}

}  // namespace tolvaren::shell::win
