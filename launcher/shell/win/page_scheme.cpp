/*
 * Hooks a web view's events so that requests under the page's origin are answered from memory and
 * navigation stays there. serveIn stores the environment and registers serve, which turns each
 * matching request into a response made by that environment. confine shares no state with them.
 * Both must be called before the first Navigate, since the first page load already depends on
 * their handlers.
 */
#include "shell/win/page_scheme.h"

#include <shlwapi.h>

#include <utility>

#include "shell/page_origin.h"
#include "shell/win/fatal.h"
#include "shell/win/wide.h"

namespace tolvaren::shell::win {
namespace {

// WebView2 takes the phrase separately from the number, so a status not listed here keeps its own
// number but goes out with the phrase of a 500.
const wchar_t* reasonPhrase(int status) {
  switch (status) {
    case 200:
      return L"OK";
    case 404:
      return L"Not Found";
    case 405:
      return L"Method Not Allowed";
    default:
      return L"Internal Server Error";
  }
}

}  // namespace

void PageScheme::serveIn(ICoreWebView2* view, ICoreWebView2Environment* environment) {
  environment_ = ComPtr<ICoreWebView2Environment>::share(environment);
  // WebResourceRequested is raised only for addresses that match a registered filter; the trailing
  // * covers every path below the origin.
  const std::wstring filter = wide(std::string(origin_.address()) + "*");
  check(view->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL),
        "serve the page's scheme");
  EventRegistrationToken token{};
  // The handler holds a bare `this` and its token is dropped, so it is never unregistered: this
  // object must outlive the view's events.
  check(view->add_WebResourceRequested(
            handler<ICoreWebView2WebResourceRequestedEventHandler>(
                [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                  return serve(args);
                })
                .get(),
            &token),
        "serve the page's scheme");
}

// The page's files from the embedded tree, by the same rules as on Linux.
HRESULT PageScheme::serve(ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.put()))) return S_OK;
  CoTaskText uri, method;
  request->get_Uri(uri.put());
  request->get_Method(method.put());
  const std::string address = uri.utf8();
  // S_OK without a response set leaves the request to WebView2's own handling.
  if (!origin_.contains(address)) return S_OK;
  ServedFile file = origin_.serve(method.get() ? method.utf8() : "GET", address);
  // SHCreateMemStream copies the bytes, so the stream may outlive `file`, which ends with this
  // call.
  ComPtr<IStream> body = ComPtr<IStream>::adopt(SHCreateMemStream(
      reinterpret_cast<const BYTE*>(file.body.data()), static_cast<UINT>(file.body.size())));
  const std::wstring headers = L"Content-Type: " + wide(file.contentType) +
                               L"\r\nCache-Control: no-store\r\nContent-Security-Policy: " +
                               wide(origin_.policy());
  ComPtr<ICoreWebView2WebResourceResponse> response;
  if (SUCCEEDED(environment_->CreateWebResourceResponse(
          body.get(), file.status, reasonPhrase(file.status), headers.c_str(), response.put())))
    args->put_Response(response.get());
  return S_OK;
}

void PageScheme::confine(ICoreWebView2* view, std::function<bool()> settled) {
  EventRegistrationToken token{};
  check(view->add_NavigationStarting(
            handler<ICoreWebView2NavigationStartingEventHandler>(
                [settled = std::move(settled)](ICoreWebView2*,
                                               ICoreWebView2NavigationStartingEventArgs* args) {
                  CoTaskText uri;
                  // The first load passes because `settled` is still false then; once it turns
                  // true, even the page's own address is cancelled.
                  args->get_Uri(uri.put());
                  // The page stays as loaded: no other address, no reload, no second page.
                  if (settled() || !isPageAddress(kHttpsOrigin, uri.utf8())) args->put_Cancel(TRUE);
                  return S_OK;
                })
                .get(),
            &token),
        "confine the web view");
  check(view->add_NewWindowRequested(
            handler<ICoreWebView2NewWindowRequestedEventHandler>(
                [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                  // Handled with no new window supplied means that WebView2 opens none itself.
                  return args->put_Handled(TRUE);
                })
                .get(),
            &token),
        "confine the web view");
  // DownloadStarting exists only from ICoreWebView2_4 on; if the query finds no such interface,
  // this handler is left out.
  ComPtr<ICoreWebView2_4> view4 = ComPtr<ICoreWebView2>::share(view).query<ICoreWebView2_4>();
  if (view4)
    check(view4->add_DownloadStarting(
              handler<ICoreWebView2DownloadStartingEventHandler>(
                  [](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
                    return args->put_Cancel(TRUE);
                  })
                  .get(),
              &token),
          "refuse downloads");
}

}  // namespace tolvaren::shell::win
