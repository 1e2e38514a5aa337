// The page's private origin, tolvaren://app/: the embedded files served from a custom scheme,
// and a web view that never leaves that origin.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "shell/page_tree.h"

namespace tolvaren::shell::gtk {

inline constexpr const char* kStartAddress = "tolvaren://app/";

bool isOwnOrigin(const char* uri);

class PageScheme {
 public:
  // `head` goes into the head of every HTML document served (the page runtime).
  PageScheme(PageTree tree, std::string head) : tree_(std::move(tree)), head_(std::move(head)) {}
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
};

}  // namespace tolvaren::shell::gtk
