// The page's private origin (shell/page_origin.h) in WebKit: the embedded files served from a
// custom scheme, and a web view that never leaves that origin.
#pragma once

#include <webkit2/webkit2.h>

#include <string_view>

#include "shell/page_origin.h"

namespace tolvaren::shell::gtk {

class PageScheme {
 public:
  // `runtime` (the page runtime's inline elements) goes into the root page's head, after the
  // content policy's element; every answer carries the policy as its header.
  PageScheme(PageTree tree, std::string_view runtime)
      : origin_(kSchemeOrigin, std::move(tree), runtime) {}
  PageScheme(const PageScheme&) = delete;
  PageScheme& operator=(const PageScheme&) = delete;

  // Serves the scheme in `context`, as a secure origin that allows CORS (module scripts).
  void registerOn(WebKitWebContext* context);
  // Keeps `view` on the origin: other addresses, history jumps, reloads and anything the view
  // cannot show (which would become a download) are refused.
  static void confine(WebKitWebView* view);

 private:
  static void onRequest(WebKitURISchemeRequest* request, gpointer self);

  PageOrigin origin_;
};

}  // namespace tolvaren::shell::gtk
