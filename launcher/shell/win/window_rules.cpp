#include "shell/win/window_rules.h"

#include <utility>

namespace tolvaren::shell::win {
namespace {

struct EdgeRule {
  WindowEdge edge;
  LRESULT hitTest;
  LPCWSTR cursor;
};

// IDC_* are MAKEINTRESOURCE values, not constant expressions to the compiler.
const EdgeRule* ruleFor(WindowEdge edge) {
  static const EdgeRule kRules[] = {
      {WindowEdge::North, HTTOP, IDC_SIZENS},
      {WindowEdge::South, HTBOTTOM, IDC_SIZENS},
      {WindowEdge::East, HTRIGHT, IDC_SIZEWE},
      {WindowEdge::West, HTLEFT, IDC_SIZEWE},
      {WindowEdge::NorthEast, HTTOPRIGHT, IDC_SIZENESW},
      {WindowEdge::NorthWest, HTTOPLEFT, IDC_SIZENWSE},
      {WindowEdge::SouthEast, HTBOTTOMRIGHT, IDC_SIZENWSE},
      {WindowEdge::SouthWest, HTBOTTOMLEFT, IDC_SIZENESW},
  };
  for (const EdgeRule& rule : kRules)
    if (rule.edge == edge) return &rule;
  return nullptr;
}

// A drive root ("C:\") or a share ("\\server\share"): relative names would land wherever the
// launcher happens to be started from.
bool isAbsolute(std::string_view path) {
  const auto separator = [](char c) { return c == '\\' || c == '/'; };
  if (path.size() >= 3 && path[1] == ':' && separator(path[2])) {
    const char drive = static_cast<char>(path[0] | 0x20);
    return drive >= 'a' && drive <= 'z';
  }
  return path.size() >= 3 && separator(path[0]) && separator(path[1]) && !separator(path[2]);
}

std::string below(std::string_view folder) {
  std::string path(folder);
  while (path.size() > 3 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  if (path.back() != '\\' && path.back() != '/') path += '\\';
  return path + "Tolvaren\\WebView2";
}

}  // namespace

LRESULT hitTestCode(WindowEdge edge) {
  const EdgeRule* rule = ruleFor(edge);
  return rule ? rule->hitTest : HTCLIENT;
}

LPCWSTR edgeCursor(WindowEdge edge) {
  const EdgeRule* rule = ruleFor(edge);
  return rule ? rule->cursor : IDC_ARROW;
}

std::string userDataFolder(std::string_view localAppData, std::string_view temp) {
  if (isAbsolute(localAppData)) return below(localAppData);
  if (isAbsolute(temp)) return below(temp);
  return {};
}

}  // namespace tolvaren::shell::win
