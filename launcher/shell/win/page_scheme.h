// The page's private origin in WebView2 (kHttpsOrigin, shell/page_origin.h): the embedded files
// answered from the web view's resource requests, and a web view that never leaves that origin.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "shell/page_origin.h"
#include "shell/win/webview2.h"

namespace tolvaren::shell::win {

class PageScheme {
 public:
  // `runtime` (the page runtime's inline elements) goes into the root page's head, after the
  // content policy's element; every answer carries the policy as its header.
  PageScheme(PageTree tree, std::string_view runtime)
      : origin_(kHttpsOrigin, std::move(tree), runtime) {}
  PageScheme(const PageScheme&) = delete;
  PageScheme& operator=(const PageScheme&) = delete;

  // Answers the page's requests in `view`, with responses made by `environment`.
  void serveIn(ICoreWebView2* view, ICoreWebView2Environment* environment);
  // Keeps `view` on the origin: no other address, no reload or second page once `settled`
  // says the page has loaded, no new window, no download.
  static void confine(ICoreWebView2* view, std::function<bool()> settled);

 private:
  HRESULT serve(ICoreWebView2WebResourceRequestedEventArgs* args);

  PageOrigin origin_;
  ComPtr<ICoreWebView2Environment> environment_;
};

}  // namespace tolvaren::shell::win
