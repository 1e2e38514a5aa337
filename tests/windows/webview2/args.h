// The event arguments, request and response the web view hands to the program's handlers.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "common.h"

namespace standin {

// Returns from the method it stands in, so it belongs only in methods returning HRESULT, ahead of
// the change it guards. onWindowThread has already reported the fault by then.
#define STANDIN_ON_WINDOW_THREAD(method) \
  if (!onWindowThread(method)) return RPC_E_WRONG_THREAD

// Holds its own copies of address, method and body, so it can outlive what it was made from. Like
// the other objects here it starts with one reference, which belongs to its maker.
class Request final : public Object<Stub_ICoreWebView2WebResourceRequest> {
 public:
  Request(std::wstring uri, std::wstring method, std::string body)
      : Object("WebResourceRequest"),
        uri_(std::move(uri)),
        method_(std::move(method)),
        body_(std::move(body)) {}
  // giveText hands out a fresh CoTaskMem copy that the caller frees, and answers E_POINTER for a
  // null out pointer.
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return giveText(uri_, uri); }
  // A null text is stored as empty, since a std::wstring cannot be assigned from a null pointer.
  HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR uri) override {
    uri_ = uri ? uri : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override {
    return giveText(method_, method);
  }
  HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR method) override {
    method_ = method ? method : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override;

 private:
  std::wstring uri_, method_;
  std::string body_;
};

// Made by the environment's CreateWebResourceResponse.
class Response final : public Object<Stub_ICoreWebView2WebResourceResponse> {
 public:
  // The Ref adds a reference of its own, so the caller still has to release the one it holds. The
  // content may be null, for a response without a body.
  Response(IStream* content, int status, std::wstring reason, std::wstring headers)
      : Object("WebResourceResponse"),
        content_(content, true),
        status_(status),
        reason_(std::move(reason)),
        headers_(std::move(headers)) {}
  // A response without content succeeds with a null stream, so callers must check the pointer as
  // well as the result. Otherwise the caller gets a reference to release. It is the same stream,
  // not a copy, so its read position is shared.
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
    if (!content) return E_POINTER;
    *content = content_.get();
    if (*content) (*content)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override {
    // The new stream gets its reference before the old one is released, so putting back the stream
    // already held does not destroy it.
    content_ = Ref<IStream>(content, true);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override {
    if (!status) return E_POINTER;
    *status = status_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_StatusCode(int status) override {
    status_ = status;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reason) override {
    return giveText(reason_, reason);
  }
  HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reason) override {
    reason_ = reason ? reason : L"";
    return S_OK;
  }
  // The headers as given at creation: "Name: value" lines joined by CRLF.
  std::vector<std::pair<std::string, std::string>> headerList() const;
  // Everything the stream holds from where it stands.
  std::string body() const;

 private:
  Ref<IStream> content_;
  int status_;
  std::wstring reason_, headers_;
};

// Carries the request to the handlers and their answer back: a handler calls put_Response, and
// response() then tells what was put, or null if nothing was.
class ResourceRequestedArgs final : public Object<Stub_ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  // The request must not be null, because get_Request adds a reference without checking. The
  // arguments keep it alive even after its maker lets go.
  ResourceRequestedArgs(Request* request, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context)
      : Object("WebResourceRequestedEventArgs"), request_(request, true), context_(context) {}
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
    if (!request) return E_POINTER;
    *request = request_.get();
    request_->AddRef();
    return S_OK;
  }
  // Null with S_OK until a response has been put. As COM asks, the reference added here is the
  // caller's to release.
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) override {
    if (!response) return E_POINTER;
    *response = response_.get();
    if (*response) (*response)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
    // The check comes first, so a call from another thread leaves the earlier response in place.
    // On the window's thread a later response replaces an earlier one, and null takes it away.
    STANDIN_ON_WINDOW_THREAD("ICoreWebView2WebResourceRequestedEventArgs::put_Response");
    response_ = Ref<ICoreWebView2WebResourceResponse>(response, true);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override {
    if (!context) return E_POINTER;
    *context = context_;
    return S_OK;
  }
  // Lent without a reference: the pointer holds only while these arguments live and no other
  // response is put. Keep it longer only with a reference of your own.
  ICoreWebView2WebResourceResponse* response() const { return response_.get(); }

 private:
  Ref<Request> request_;
  Ref<ICoreWebView2WebResourceResponse> response_;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context_;
};

// Tells the handlers where a navigation is going and collects their verdict. All handlers given
// the same object share one cancel flag, so the last put_Cancel counts, and a later FALSE undoes
// an earlier TRUE.
class NavigationStartingArgs final : public Object<Stub_ICoreWebView2NavigationStartingEventArgs> {
 public:
  NavigationStartingArgs(std::wstring uri, UINT64 id)
      : Object("NavigationStartingEventArgs"), uri_(std::move(uri)), id_(id) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return giveText(uri_, uri); }
  // A fixed answer, as is get_IsRedirected: no navigation here is reported as the user's or as a
  // redirect.
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    if (!value) return E_POINTER;
    *value = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override {
    if (!value) return E_POINTER;
    *value = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
    if (!cancel) return E_POINTER;
    *cancel = cancel_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    STANDIN_ON_WINDOW_THREAD("ICoreWebView2NavigationStartingEventArgs::put_Cancel");
    cancel_ = cancel;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    if (!id) return E_POINTER;
    *id = id_;
    return S_OK;
  }
  // Any nonzero BOOL a handler stored counts as cancelled, not just TRUE.
  bool cancelled() const { return cancel_; }

 private:
  std::wstring uri_;
  UINT64 id_;
  BOOL cancel_ = FALSE;
};

// The outcome of a navigation, read-only for handlers. A handler can pair it with its start only
// by the id, so both must be made with the same one.
class NavigationCompletedArgs final
    : public Object<Stub_ICoreWebView2NavigationCompletedEventArgs> {
 public:
  // Success and status are stored as given and not checked against each other, so the maker has to
  // pass a pair that agrees.
  NavigationCompletedArgs(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status, UINT64 id)
      : Object("NavigationCompletedEventArgs"), success_(success), status_(status), id_(id) {}
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) override {
    if (!success) return E_POINTER;
    *success = success_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) override {
    if (!status) return E_POINTER;
    *status = status_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    if (!id) return E_POINTER;
    *id = id_;
    return S_OK;
  }

 private:
  BOOL success_;
  COREWEBVIEW2_WEB_ERROR_STATUS status_;
  UINT64 id_;
};

// One message in two forms: the JSON is there for every message, the plain text only for a posted
// string.
class WebMessageArgs final : public Object<Stub_ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  // `text`: the message when the page posted a string.
  WebMessageArgs(std::wstring source, std::wstring json, std::optional<std::wstring> text)
      : Object("WebMessageReceivedEventArgs"),
        source_(std::move(source)),
        json_(std::move(json)),
        text_(std::move(text)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
    return giveText(source_, source);
  }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override {
    return giveText(json_, json);
  }
  // Only a string message has a string; anything else fails, as the runtime's does.
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override {
    // The out pointer is cleared first, so a caller that ignores the failure finds null and not an
    // old pointer.
    if (!text) return E_POINTER;
    *text = nullptr;
    // What counts is whether there is a text, not its length: an empty string that was posted
    // still succeeds and gives an empty copy.
    return text_ ? giveText(*text_, text) : E_INVALIDARG;
  }

 private:
  std::wstring source_, json_;
  std::optional<std::wstring> text_;
};

// Asks the handlers about a page's wish for a new window. The flag starts as FALSE, so handled()
// is true only after a handler has said so through put_Handled.
class NewWindowArgs final : public Object<Stub_ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  explicit NewWindowArgs(std::wstring uri)
      : Object("NewWindowRequestedEventArgs"), uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return giveText(uri_, uri); }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    // From another thread the call fails with RPC_E_WRONG_THREAD and the flag keeps its value.
    STANDIN_ON_WINDOW_THREAD("ICoreWebView2NewWindowRequestedEventArgs::put_Handled");
    handled_ = handled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
    if (!handled) return E_POINTER;
    *handled = handled_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    if (!value) return E_POINTER;
    *value = FALSE;
    return S_OK;
  }
  bool handled() const { return handled_; }

 private:
  std::wstring uri_;
  BOOL handled_ = FALSE;
};

// Cancel and handled are separate flags, both FALSE at first, and setting one leaves the other
// alone. Only the cancel flag has an accessor outside the COM interface.
class DownloadArgs final : public Object<Stub_ICoreWebView2DownloadStartingEventArgs> {
 public:
  DownloadArgs() : Object("DownloadStartingEventArgs") {}
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
    if (!cancel) return E_POINTER;
    *cancel = cancel_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    STANDIN_ON_WINDOW_THREAD("ICoreWebView2DownloadStartingEventArgs::put_Cancel");
    cancel_ = cancel;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
    if (!handled) return E_POINTER;
    *handled = handled_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    handled_ = handled;
    return S_OK;
  }
  bool cancelled() const { return cancel_; }

 private:
  BOOL cancel_ = FALSE;
  BOOL handled_ = FALSE;
};

// Carries nothing but the kind of failure, fixed when it is made, so handlers can read it but have
// no answer to give back.
class ProcessFailedArgs final : public Object<Stub_ICoreWebView2ProcessFailedEventArgs> {
 public:
  explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind)
      : Object("ProcessFailedEventArgs"), kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
    if (!kind) return E_POINTER;
    *kind = kind_;
    return S_OK;
  }

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

}  // namespace standin
