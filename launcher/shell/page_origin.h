// The page's private origin, tolvaren://app/, in one place: the address the window loads, the
// origin the bridge answers, and the path of a request on it. Every back end serves the embedded
// files there and never leaves it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/page_tree.h"

namespace tolvaren::shell {

inline constexpr std::string_view kPageScheme = "tolvaren";
inline constexpr std::string_view kPageOrigin = "tolvaren://app/";  // also the start address

// Whether `uri` is an address on the page's origin.
bool isPageAddress(std::string_view uri);

// The path of a request for `uri` on the page's origin ("/", "/assets/index.js"), without its
// query or fragment; nothing for an address elsewhere.
std::optional<std::string> pageRequestPath(std::string_view uri);

// The page's files as its origin answers them. The root page gets the content policy's element
// and `runtime` (the page runtime's inline elements) in its head; every answer carries the policy
// as its Content-Security-Policy header, so that any document served there (an SVG, a page other
// than the root) runs under it.
class PageOrigin {
 public:
  PageOrigin(PageTree tree, std::string_view runtime);

  // Answers a request of the web view for `uri`: a 404 for an address elsewhere.
  ServedFile serve(std::string_view method, std::string_view uri) const;
  // Every answer's Content-Security-Policy header.
  const std::string& policy() const { return policy_; }

 private:
  PageTree tree_;
  std::string rootHead_;
  std::string policy_;
};

}  // namespace tolvaren::shell
