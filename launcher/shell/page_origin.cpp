/*
 * Maps a web view's request address to a path in the embedded page tree; PageOrigin::serve answers
 * 404 itself when the address lies outside its origin.
 */
#include "shell/page_origin.h"

#include <utility>

#include "shell/content_policy.h"

namespace tolvaren::shell {

bool isPageAddress(std::string_view origin, std::string_view uri) {
  return uri.starts_with(origin);
}

std::optional<std::string> pageRequestPath(std::string_view origin, std::string_view uri) {
  if (!isPageAddress(origin, uri)) return std::nullopt;
  // An origin of 15 characters loses 14, so a.js?v=1 on it gives "/a.js"; an empty origin would
  // wrap the count.
  uri.remove_prefix(origin.size() - 1);  // keeps the "/"
  return std::string(uri.substr(0, uri.find_first_of("?#")));
}

// origin_ stays a view, so its text must outlive this object.
PageOrigin::PageOrigin(std::string_view origin, PageTree tree, std::string_view runtime)
    : origin_(origin),
      tree_(std::move(tree)),
      rootHead_(withContentPolicy(runtime)),
      policy_(contentPolicy(runtime)) {}

ServedFile PageOrigin::serve(std::string_view method, std::string_view uri) const {
  const std::optional<std::string> path = pageRequestPath(origin_, uri);
  if (!path) return ServedFile{404, "text/plain; charset=utf-8", "404 page not found"};
  return tree_.serve(method, *path, rootHead_);
}

}  // namespace tolvaren::shell
