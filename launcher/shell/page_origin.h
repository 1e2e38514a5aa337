// The page's private origin, in one place: the address the window loads, the origin the bridge
// answers, and the path of a request on it. Every back end serves the embedded files there and
// never leaves it. WebKit serves a custom scheme of the launcher's own; WebView2 serves an https
// address under a name that never resolves, answered by the web view's resource requests, since
// its custom schemes need newer runtimes than the oldest the launcher accepts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/page_tree.h"

namespace tolvaren::shell {

inline constexpr std::string_view kPageScheme = "tolvaren";
inline constexpr std::string_view kSchemeOrigin = "tolvaren://app/";               // WebKit's
inline constexpr std::string_view kHttpsOrigin = "https://app.tolvaren.example/";  // WebView2's

// Whether `uri` is an address on `origin` (one of the above, with its final '/').
bool isPageAddress(std::string_view origin, std::string_view uri);

// The path of a request for `uri` on `origin` ("/", "/assets/index.js"), without its query or
// fragment; nothing for an address elsewhere.
std::optional<std::string> pageRequestPath(std::string_view origin, std::string_view uri);

// The page's files as its origin answers them. The root page gets the content policy's element
// and `runtime` (the page runtime's inline elements) in its head; every answer carries the policy
// as its Content-Security-Policy header, so that any document served there (an SVG, a page other
// than the root) runs under it.
class PageOrigin {
 public:
  PageOrigin(std::string_view origin, PageTree tree, std::string_view runtime);

  // The origin, with its final '/': also the address the window loads.
  std::string_view address() const { return origin_; }
  bool contains(std::string_view uri) const { return isPageAddress(origin_, uri); }
  // Answers a request of the web view for `uri`: a 404 for an address elsewhere.
  ServedFile serve(std::string_view method, std::string_view uri) const;
  // Every answer's Content-Security-Policy header.
  const std::string& policy() const { return policy_; }

 private:
  std::string_view origin_;
  PageTree tree_;
  std::string rootHead_;
  std::string policy_;
};

}  // namespace tolvaren::shell
