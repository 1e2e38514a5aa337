// The page's private origin, tolvaren://app/: the embedded files served from a custom scheme,
// and a web view that never leaves that origin.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "shell/content_policy.h"
#include "shell/page_tree.h"

namespace tolvaren::shell::gtk {

inline constexpr const char* kStartAddress = "tolvaren://app/";

bool isOwnOrigin(const char* uri);

class PageScheme {
 public:
  // `runtime` (the page runtime's inline elements) goes into the root page's head, after the
  // content policy's element; every answer carries the policy as its header.
  PageScheme(PageTree tree, std::string_view runtime)
      : tree_(std::move(tree)),
        head_(withContentPolicy(runtime)),
        policy_(contentPolicy(runtime)) {}
  PageScheme(const PageScheme&) = delete;
  PageScheme& operator=(const PageScheme&) = delete;

  // Serves the scheme in `context`, as a secure origin that allows CORS (module scripts).
  void registerOn(WebKitWebContext* context);
  // Keeps `view` on the origin: other addresses, history jumps, reloads and anything the view
  // cannot show (which would become a download) are refused.
  static void confine(WebKitWebView* view);

 private:
  static void onRequest(WebKitURISchemeRequest* request, gpointer self);

  PageTree tree_;
  std::string head_;
  std::string policy_;
};

}  // namespace tolvaren::shell::gtk
