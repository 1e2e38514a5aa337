/*
 * Plays the web view's COM interfaces by turning the program's calls into JSON messages for the
 * relay, and the relay's messages back into events and completions. The Environment owns the link
 * and routes what arrives to its one view; the Controller owns that view, and the view holds a
 * reference to the Environment, so the link outlives both. Addresses in the program's own schemes
 * are rewritten to https hosts on the way out and restored on the way in. State has no lock,
 * because calls and messages are both handled on the window's thread.
 */
#include "view.h"

#include <shlwapi.h>

#include <utility>

namespace standin {
namespace {

// The .invalid top-level domain is reserved and never resolves, so a rewritten address can't meet
// a real site.
constexpr const char* kReservedDomain = ".standin.invalid";

// Ignores case, as URI schemes do: "APP:x" starts with "app:". The size test must come first,
// because std::equal reads as many characters of the text as the prefix has.
bool startsWith(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(),
                    [](char a, char b) { return std::tolower(a) == std::tolower(b); });
}

bool endsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// WebView2's filters: '*' stands for any run of characters.
bool globMatch(const char* pattern, const char* text) {
  if (*pattern == '\0') return *text == '\0';
  // A star either matches nothing more or swallows one character and stays. For "a*c" on "abc",
  // the star first tries "c" against "bc", fails, swallows the b and then matches "c" with "c".
  if (*pattern == '*')
    return globMatch(pattern + 1, text) || (*text && globMatch(pattern, text + 1));
  return *text == *pattern && globMatch(pattern + 1, text + 1);
}

// The keys are the resource type names of the DevTools protocol. A name not in the table, the
// empty one included, counts as OTHER.
COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext(const std::string& type) {
  static const std::map<std::string, COREWEBVIEW2_WEB_RESOURCE_CONTEXT> contexts = {
      {"Document", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT},
      {"Stylesheet", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_STYLESHEET},
      {"Image", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE},
      {"Media", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_MEDIA},
      {"Font", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FONT},
      {"Script", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT},
      {"XHR", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_XML_HTTP_REQUEST},
      {"Fetch", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH},
      {"TextTrack", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_TEXT_TRACK},
      {"EventSource", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_EVENT_SOURCE},
      {"WebSocket", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_WEBSOCKET},
      {"Manifest", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_MANIFEST},
      {"SignedExchange", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SIGNED_EXCHANGE},
      {"Ping", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_PING},
      {"CSPViolationReport", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_CSP_VIOLATION_REPORT},
  };
  const auto found = contexts.find(type);
  return found == contexts.end() ? COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER : found->second;
}

// Chromium's net error names for the statuses the runtime reports.
COREWEBVIEW2_WEB_ERROR_STATUS errorStatus(const std::string& error) {
  if (error == "net::ERR_ABORTED") return COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED;
  if (error == "net::ERR_NAME_NOT_RESOLVED")
    return COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED;
  if (error == "net::ERR_CONNECTION_REFUSED") return COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT;
  if (error == "net::ERR_CONNECTION_RESET") return COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET;
  if (error == "net::ERR_TIMED_OUT") return COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT;
  // A failure with no counterpart above still completes the navigation, with no closer reason than
  // this.
  return COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
}

}  // namespace

// ---- the request and response ---------------------------------------------------------------

HRESULT Request::get_Content(IStream** content) {
  // An empty body gives a null stream together with S_OK, so callers must test the pointer.
  // Otherwise each call makes a new stream over a copy of the bytes, placed at the start and owned
  // by the caller.
  if (!content) return E_POINTER;
  *content = body_.empty() ? nullptr
                           : SHCreateMemStream(reinterpret_cast<const BYTE*>(body_.data()),
                                               static_cast<UINT>(body_.size()));
  return S_OK;
}

// Splits the header block at CRLF and each line at its first colon: "A: 1\r\nB:x:y" gives A with
// "1" and B with "x:y". Lines without a colon are skipped.
std::vector<std::pair<std::string, std::string>> Response::headerList() const {
  std::vector<std::pair<std::string, std::string>> list;
  const std::string text = narrow(headers_.c_str());
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find("\r\n", at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    // On a last line without CRLF this lands past the end of the text, which ends the loop.
    at = end + 2;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    size_t value = colon + 1;
    while (value < line.size() && line[value] == ' ') ++value;
    list.emplace_back(line.substr(0, colon), line.substr(value));
  }
  return list;
}

// Reads from the stream's current position and does not rewind, so a second call on the same
// stream finds it at its end.
std::string Response::body() const {
  std::string bytes;
  if (!content_) return bytes;
  char chunk[64 * 1024];
  for (;;) {
    ULONG read = 0;
    const HRESULT hr = content_->Read(chunk, sizeof chunk, &read);
    // Appended before the result is tested, because a stream may deliver its last bytes together
    // with S_FALSE.
    bytes.append(chunk, read);
    if (hr != S_OK || read == 0) break;
  }
  return bytes;
}

// ---- the environment -----------------------------------------------------------------------

Environment::Environment(std::vector<Scheme> schemes,
                         ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* created)
    : Object("Environment"), schemes_(std::move(schemes)), created_(created, true) {}

// The link is destroyed after this body and joins its reader, so no message can arrive for an
// environment that is gone.
Environment::~Environment() {
  onWindowThread("the environment's last Release");
  trace("environment released");
}

// Starts the connection and returns; the outcome reaches the program later through its handler. On
// success the environment holds a reference to itself in pending_ until complete() takes it out,
// since nobody else owns it yet.
void Environment::start() {
  link_ = std::make_unique<Link>([this](const Json& message) { onMessage(message); },
                                 [this] { onClosed(); });
  std::string error;
  // The reference `new` gave is the pending creation's, handed on with its completion.
  Ref<Environment> self(this, false);
  if (!link_->connect(error)) {
    trace("no browser: " + error);
    auto handler = std::move(created_);
    // Posted rather than called, so the handler doesn't run inside the program's own creation
    // call. The task carries the last reference, and the environment goes with it.
    link_->post(
        [self, handler] { handler->Invoke(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), nullptr); });
    return;
  }
  // Kept before the greeting is sent; the answer can only be handled from the message loop, after
  // this has returned.
  pending_ = self;
  link_->send({{"op", "hello"}, {"pid", GetCurrentProcessId()}});
}

// Moves the reference and the handler out, so the completion is given once: a relay that closes
// after "ready" finds created_ empty. The program must take its own reference in the handler, or
// the environment dies with the posted task.
void Environment::complete(HRESULT result) {
  Ref<Environment> self = std::move(pending_);
  auto handler = std::move(created_);
  if (!handler) return;
  link_->post([self, handler, result] {
    handler->Invoke(result, SUCCEEDED(result) ? self.get() : nullptr);
  });
}

void Environment::onMessage(const Json& message) {
  const std::string kind = message.value("ev", "");
  if (kind == "ready") {
    // Set before the completion is posted, so the handler can already ask for the version.
    version_ = wide(message.value("version", ""));
    complete(S_OK);
  } else if (kind == "failed") {
    trace("the relay could not open a page: " + message.value("error", ""));
    complete(E_FAIL);
  } else if (kind == "crashed") {
    const bool browser = message.value("kind", "") == "browser";
    // Stays set once a browser crash was seen, so that the closing connection which follows isn't
    // reported as a second one.
    browserEnded_ = browserEnded_ || browser;
    if (view_)
      view_->processFailed(browser ? COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED
                                   : COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
  } else if (kind == "probe") {
    // The program's window as a player would find it, for the test script.
    const HWND window = view_ ? view_->parent() : nullptr;
    // Answered with or without a view; without one, the flags are false and the count is 0. The id
    // is echoed to pair the answer with its question.
    link_->send({{"op", "probeResult"},
                 {"id", message.value("id", 0)},
                 {"data",
                  {{"window", window != nullptr && IsWindow(window)},
                   {"visible", window != nullptr && IsWindowVisible(window)},
                   {"minimised", window != nullptr && IsIconic(window)},
                   {"focusMoves", view_ ? view_->focusMoves() : 0}}}});
  } else if (view_ && !view_->closed()) {
    // A handler may release the program's last reference to the view during the event; this one
    // keeps the view alive until onMessage has returned.
    Ref<WebView> hold(view_, true);
    view_->onMessage(kind, message);
  } else if (kind == "request") {
    // With no open view a request still gets its answer, while the other kinds are dropped.
    link_->send({{"op", "respond"}, {"id", message.value("id", 0)}, {"action", "fail"}});
  }
}

// Handles the relay going away. Before "ready" it fails the pending creation; later it counts as
// the end of the browser process, unless that was already reported or the view is closed.
void Environment::onClosed() {
  if (created_) {
    trace("the relay went before the environment was ready");
    complete(E_FAIL);
  }
  if (!browserEnded_ && view_ && !view_->closed()) {
    browserEnded_ = true;
    view_->processFailed(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
  }
}

HRESULT Environment::CreateCoreWebView2Controller(
    HWND parentWindow, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
  // The check stands ahead of everything else, before any state is read or changed. The contract
  // probe expects RPC_E_WRONG_THREAD for a call from another thread.
  STANDIN_ON_WINDOW_THREAD("ICoreWebView2Environment::CreateCoreWebView2Controller");
  if (!handler) return E_POINTER;
  if (!IsWindow(parentWindow)) return E_INVALIDARG;
  // Closing a view is not enough to make room for another: close() leaves the environment's
  // pointer alone, and the view's destructor is what calls forget().
  if (view_) {
    fault("a second web view: the stand-in drives one page");
    return E_FAIL;
  }
  Ref<Controller> controller(new Controller(this, parentWindow), false);
  // Attached now and not in the completion, so relay messages handled before the completion
  // already find the view.
  attach(controller->view());
  Ref<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> done(handler, true);
  // The task owns the controller until the handler has run; the program has to take its own
  // reference there to keep it.
  link_->post([controller, done] { done->Invoke(S_OK, controller.get()); });
  return S_OK;
}

HRESULT Environment::CreateWebResourceResponse(IStream* content, int statusCode,
                                               LPCWSTR reasonPhrase, LPCWSTR headers,
                                               ICoreWebView2WebResourceResponse** response) {
  STANDIN_ON_WINDOW_THREAD("ICoreWebView2Environment::CreateWebResourceResponse");
  // The new object's first reference passes to the caller. Null texts become empty ones, since a
  // std::wstring can't be built from a null pointer.
  if (!response) return E_POINTER;
  *response =
      new Response(content, statusCode, reasonPhrase ? reasonPhrase : L"", headers ? headers : L"");
  return S_OK;
}

HRESULT Environment::get_BrowserVersionString(LPWSTR* versionInfo) {
  STANDIN_ON_WINDOW_THREAD("ICoreWebView2Environment::get_BrowserVersionString");
  return giveText(version_, versionInfo);
}

std::string Environment::toBrowser(const std::string& uri) const {
  for (const Scheme& scheme : schemes_) {
    if (!startsWith(uri, scheme.name + ":")) continue;
    std::string rest = uri.substr(scheme.name.size() + 1);
    if (scheme.hasAuthority && rest.compare(0, 2, "//") == 0) {
      rest.erase(0, 2);
      const size_t end = rest.find_first_of("/?#");
      const std::string host = rest.substr(0, end);
      std::string path = end == std::string::npos ? "/" : rest.substr(end);
      if (path[0] != '/') path.insert(0, "/");
      return "https://" + host + "." + scheme.name + kReservedDomain + path;
    }
    return "https://" + scheme.name + kReservedDomain + "/" + rest;
  }
  return uri;
}

std::string Environment::fromBrowser(const std::string& uri) const {
  if (!startsWith(uri, "https://")) return uri;
  const std::string rest = uri.substr(8);
  const size_t end = rest.find_first_of("/?#");
  const std::string host = rest.substr(0, end);
  const std::string path = end == std::string::npos ? "" : rest.substr(end);
  for (const Scheme& scheme : schemes_) {
    const std::string domain = scheme.name + kReservedDomain;
    // Drops the slash that toBrowser put in front of the rest, so /a.js becomes app:a.js again.
    if (host == domain) return scheme.name + ":" + (path.empty() ? "" : path.substr(1));
    // The leading dot keeps a scheme "app" from claiming the host of a scheme "myapp". For
    // main.app.standin.invalid the lengths are 24 - 19 - 1 = 4, which leaves "main".
    if (endsWith(host, "." + domain))
      return scheme.name + "://" + host.substr(0, host.size() - domain.size() - 1) + path;
  }
  return uri;
}

// The colon is part of the match, so a scheme "app" doesn't claim "apple:x".
bool Environment::isCustomScheme(const std::string& uri) const {
  for (const Scheme& scheme : schemes_)
    if (startsWith(uri, scheme.name + ":")) return true;
  return false;
}

// ---- the web view --------------------------------------------------------------------------

WebView::WebView(Environment* environment, HWND parent)
    : Object("WebView"),
      environment_(environment, true),
      parent_(parent),
      settings_(new Settings, false) {}

// Members are destroyed after this body, so the environment is still held while it is told to
// forget the view.
WebView::~WebView() {
  onWindowThread("the web view's last Release");
  environment_->forget(this);
}

// Makes the add and remove methods of one event, each handing over to that event's handler list. A
// list added here must also be cleared in close(), or its handlers stay referenced after the view
// is closed.
#define STANDIN_EVENT(Name, Handler, list)                                       \
  HRESULT WebView::add_##Name(Handler* handler, EventRegistrationToken* token) { \
    STANDIN_ON_WINDOW_THREAD("ICoreWebView2::add_" #Name);                       \
    return list.add(handler, token);                                             \
  }                                                                              \
  HRESULT WebView::remove_##Name(EventRegistrationToken token) {                 \
    STANDIN_ON_WINDOW_THREAD("ICoreWebView2::remove_" #Name);                    \
    return list.remove(token);                                                   \
  }
STANDIN_EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler, navigationStarting_)
STANDIN_EVENT(NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler,
              navigationCompleted_)
STANDIN_EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler, processFailed_)
STANDIN_EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler, webMessageReceived_)
STANDIN_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler, newWindowRequested_)
STANDIN_EVENT(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler,
              webResourceRequested_)
STANDIN_EVENT(DownloadStarting, ICoreWebView2DownloadStartingEventHandler, downloadStarting_)
#undef STANDIN_EVENT

HRESULT WebView::get_Settings(ICoreWebView2Settings** settings) {
  STANDIN_ON_WINDOW_THREAD("ICoreWebView2::get_Settings");
  if (!settings) return E_POINTER;
  *settings = settings_.get();
  // This reference is the caller's to release. Each call returns the same settings object, so
  // changes made through it reach the view.
  settings_->AddRef();
  return S_OK;
}

// Reports the last navigation that was let through, which may still be loading, and about:blank
// before the first.
HRESULT WebView::get_Source(LPWSTR* uri) {
  STANDIN_ON_WINDOW_THREAD("ICoreWebView2::get_Source");
  return giveText(source_.empty() ? L"about:blank" : source_, uri);
}

HRESULT WebView::get_Environment(ICoreWebView2Environment** environment) {
  STANDIN_ON_WINDOW_THREAD("ICoreWebView2_2::get_Environment");
  if (!environment) return E_POINTER;
  *environment = environment_.get();
  environment_->AddRef();
  return S_OK;
}

// Success means only that the wish was sent on; the navigation's fate comes later through the
// events. Only a colon is asked for, so "about:blank" passes and "page" is refused.
HRESULT WebView::Navigate(LPCWSTR uri) {
  STANDIN_ON_WINDOW_THREAD("ICoreWebView2::Navigate");
  if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  const std::string address = narrow(uri);
  if (address.find(':') == std::string::npos) return E_INVALIDARG;
  environment_->link().send({{"op", "navigate"}, {"url", environment_->toBrowser(address)}});
  return S_OK;
}

HRESULT WebView::AddScriptToExecuteOnDocumentCreated(
    LPCWSTR javaScript, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
  STANDIN_ON_WINDOW_THREAD("ICoreWebView2::AddScriptToExecuteOnDocumentCreated");
  if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  // Both kinds of script call draw from this counter, and the relay's answer names the id. A call
  // without a handler stores nothing, and its answer is then ignored.
  const int id = ++nextCall_;
  if (handler) added_.emplace(id, Ref(handler, true));
  environment_->link().send({{"op", "addScript"}, {"id", id}, {"script", narrow(javaScript)}});
  return S_OK;
}

HRESULT WebView::ExecuteScript(LPCWSTR javaScript,
                               ICoreWebView2ExecuteScriptCompletedHandler* handler) {
  STANDIN_ON_WINDOW_THREAD("ICoreWebView2::ExecuteScript");
  if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  const int id = ++nextCall_;
  // Stored before the script is sent, and kept until the "evalResult" with this id arrives or the
  // view is closed.
  if (handler) scripts_.emplace(id, Ref(handler, true));
  environment_->link().send({{"op", "eval"}, {"id", id}, {"script", narrow(javaScript)}});
  return S_OK;
}

HRESULT WebView::PostWebMessageAsJson(LPCWSTR webMessageAsJson) {
  STANDIN_ON_WINDOW_THREAD("ICoreWebView2::PostWebMessageAsJson");
  if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  const std::string json = narrow(webMessageAsJson);
  // Parsed only to refuse bad JSON; what travels is the program's own text, as a string inside the
  // message.
  if (Json::parse(json, nullptr, false).is_discarded()) return E_INVALIDARG;
  environment_->link().send({{"op", "post"}, {"json", json}});
  return S_OK;
}

HRESULT WebView::PostWebMessageAsString(LPCWSTR webMessageAsString) {
  STANDIN_ON_WINDOW_THREAD("ICoreWebView2::PostWebMessageAsString");
  if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  // Encoded as a JSON string, so hi goes out as "hi" with its quotes, and both ways of posting
  // share one operation.
  environment_->link().send({{"op", "post"}, {"json", Json(narrow(webMessageAsString)).dump()}});
  return S_OK;
}

HRESULT WebView::AddWebResourceRequestedFilter(const LPCWSTR uri,
                                               const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  STANDIN_ON_WINDOW_THREAD("ICoreWebView2::AddWebResourceRequestedFilter");
  if (!uri) return E_INVALIDARG;
  // Duplicates are kept, so a filter added twice has to be removed twice.
  filters_.emplace_back(narrow(uri), context);
  return S_OK;
}

HRESULT WebView::RemoveWebResourceRequestedFilter(const LPCWSTR uri,
                                                  const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  STANDIN_ON_WINDOW_THREAD("ICoreWebView2::RemoveWebResourceRequestedFilter");
  // Pattern and context must both equal those of the registration, and only the first such entry
  // goes.
  const auto found =
      std::find(filters_.begin(), filters_.end(), std::make_pair(narrow(uri), context));
  if (found == filters_.end()) return E_INVALIDARG;
  filters_.erase(found);
  return S_OK;
}

// One matching filter is enough, and with no filters nothing matches. Patterns are compared with
// the address in the program's own form, after fromBrowser.
bool WebView::filtered(const std::string& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) const {
  for (const auto& [pattern, filterContext] : filters_)
    if ((filterContext == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL || filterContext == context) &&
        globMatch(pattern.c_str(), uri.c_str()))
      return true;
  return false;
}

// Answers a request with a bare verdict; an answer with content is built in onRequest.
void WebView::respond(int id, const char* action) {
  environment_->link().send({{"op", "respond"}, {"id", id}, {"action", action}});
}

// Turns one relay message into an event or a script completion. The caller holds a reference to
// the view, as a handler run from here may release the program's own.
void WebView::onMessage(const std::string& kind, const Json& message) {
  if (kind == "request") {
    onRequest(message);
  } else if (kind == "loaded") {
    // A success has no error to name, so the status says UNKNOWN.
    completeNavigation(true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
  } else if (kind == "navigationFailed") {
    trace("navigation failed: " + message.value("error", ""));
    completeNavigation(false, errorStatus(message.value("error", "")));
  } else if (kind == "message") {
    // With web messages switched off in the settings, the message is dropped without an event.
    if (!settings_->IsWebMessageEnabled_) return;
    // Stays unset unless the page sent a string; the JSON form goes along in either case.
    std::optional<std::wstring> text;
    if (message.contains("string") && message["string"].is_string())
      text = wide(message["string"].get<std::string>());
    Ref<WebMessageArgs> args(
        new WebMessageArgs(wide(environment_->fromBrowser(message.value("source", ""))),
                           wide(message.value("json", "null")), text),
        false);
    webMessageReceived_.raise(this, args.get());
  } else if (kind == "evalResult") {
    const auto found = scripts_.find(message.value("id", 0));
    if (found == scripts_.end()) return;
    const auto handler = std::move(found->second);
    // Taken out of the map before the handler runs, because the handler may start another script
    // or close the view, and both change the map.
    scripts_.erase(found);
    const bool ok = message.value("ok", false);
    if (!ok) trace("a script failed: " + message.value("error", ""));
    handler->Invoke(ok ? S_OK : E_FAIL, ok ? wide(message.value("json", "null")).c_str() : L"null");
  } else if (kind == "scriptAdded") {
    const auto found = added_.find(message.value("id", 0));
    if (found == added_.end()) return;
    const auto handler = std::move(found->second);
    added_.erase(found);
    // The temporary text lives until Invoke returns, so a handler that wants the id longer must
    // copy it.
    handler->Invoke(S_OK, wide(message.value("scriptId", "")).c_str());
  } else if (kind == "newWindow") {
    Ref<NewWindowArgs> args(
        new NewWindowArgs(wide(environment_->fromBrowser(message.value("url", "")))), false);
    newWindowRequested_.raise(this, args.get());
    if (!args->handled()) trace("a new window was let open: the stand-in shows none");
    // Sent whatever the handlers decided, so the browser's extra page doesn't stay open.
    environment_->link().send({{"op", "closeWindow"}, {"target", message.value("target", "")}});
  } else if (kind == "download") {
    Ref<DownloadArgs> args(new DownloadArgs, false);
    downloadStarting_.raise(this, args.get());
    // The decision is only traced; nothing goes back to the relay.
    trace(args->cancelled() ? "download cancelled"
                            : "download let through (the browser refuses it all the same)");
  }
}

// Gives each request one answer: "cancel" for a refused navigation, "fulfill" with the program's
// response, or else "fail" or "continue". A navigation first passes the starting event and is then
// offered to the filters like other requests.
void WebView::onRequest(const Json& message) {
  const int id = message.value("id", 0);
  const std::string uri = environment_->fromBrowser(message.value("url", ""));
  if (message.value("navigation", false)) {
    const UINT64 navigation = ++navigations_;
    Ref<NavigationStartingArgs> starting(new NavigationStartingArgs(wide(uri), navigation), false);
    navigationStarting_.raise(this, starting.get());
    // Must be set before the cancelled branch, because completeNavigation does nothing while it is
    // empty.
    navigation_ = navigation;
    if (starting->cancelled()) {
      trace("navigation to " + uri + " cancelled");
      respond(id, "cancel");
      completeNavigation(false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
      return;
    }
    trace("navigation to " + uri);
    // Changed only for a navigation let through, so a cancelled one leaves the old address in
    // place.
    source_ = wide(uri);
  }
  const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context =
      resourceContext(message.value("resourceType", ""));
  if (filtered(uri, context)) {
    // The body comes as base64, since JSON text can't carry arbitrary bytes. A missing body counts
    // as empty.
    const std::string body = message.contains("body") && message["body"].is_string()
                                 ? base64Decode(message["body"].get<std::string>())
                                 : "";
    Ref<Request> request(new Request(wide(uri), wide(message.value("method", "GET")), body), false);
    Ref<ResourceRequestedArgs> args(new ResourceRequestedArgs(request.get(), context), false);
    webResourceRequested_.raise(this, args.get());
    // Read as soon as the handlers return, so a response has to be set during the event.
    if (ICoreWebView2WebResourceResponse* response = args->response()) {
      int status = 0;
      LPWSTR reason = nullptr;
      response->get_StatusCode(&status);
      response->get_ReasonPhrase(&reason);
      Json reply = {{"op", "respond"},
                    {"id", id},
                    {"action", "fulfill"},
                    {"status", status},
                    {"reason", narrow(reason)},
                    {"headers", Json::array()},
                    {"body", ""}};
      CoTaskMemFree(reason);
      // Headers and content are read through this class's own methods. A response of another class
      // is reported and goes out with its status and reason only, so the request still gets its
      // answer.
      if (auto* mine = dynamic_cast<Response*>(response)) {
        for (const auto& [name, value] : mine->headerList())
          reply["headers"].push_back({name, value});
        reply["body"] = base64Encode(mine->body());
      } else {
        fault("a response not made by the environment's CreateWebResourceResponse");
      }
      environment_->link().send(reply);
      return;
    }
  }
  // A scheme of the program's own has nothing behind it but the program's handler.
  respond(id, environment_->isCustomScheme(uri) ? "fail" : "continue");
}

// Ends the navigation in progress, if there is one; a "loaded" message with none pending raises
// nothing.
void WebView::completeNavigation(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status) {
  if (!navigation_) return;
  const UINT64 id = *navigation_;
  // Cleared before the event, so nothing done in a handler can complete the same navigation twice.
  navigation_.reset();
  // Taken before the handlers run, since one of them may show the window; the trace of the first
  // completion records both states.
  const bool before = IsWindowVisible(parent_);
  Ref<NavigationCompletedArgs> args(new NavigationCompletedArgs(success, status, id), false);
  navigationCompleted_.raise(this, args.get());
  if (!everCompleted_)
    trace(std::string("first navigation completed (") + (success ? "success" : "failure") +
          "): window " + (before ? "visible" : "hidden") + " before the event, " +
          (IsWindowVisible(parent_) ? "visible" : "hidden") + " after");
  everCompleted_ = true;
}

void WebView::processFailed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  if (closed_) return;
  trace(kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED ? "browser process ended"
                                                                        : "render process ended");
  // The environment calls this without holding the view, and a handler may drop the last outside
  // reference. The view stays open afterwards; closing it is left to the program.
  Ref<WebView> hold(this, true);
  Ref<ProcessFailedArgs> args(new ProcessFailedArgs(kind), false);
  processFailed_.raise(this, args.get());
}

// Ends the view's work, though the object lives on until it is released. The flag is set first, so
// a repeated close does nothing and later navigations or scripts are refused with
// ERROR_INVALID_STATE.
void WebView::close() {
  if (closed_) return;
  closed_ = true;
  trace("web view closed");
  environment_->link().send({{"op", "close"}});
  // Handlers often hold references back to the view, and such a cycle would keep both alive.
  // Script handlers still waiting are let go without being called.
  navigationStarting_.clear();
  navigationCompleted_.clear();
  processFailed_.clear();
  webMessageReceived_.clear();
  newWindowRequested_.clear();
  webResourceRequested_.clear();
  downloadStarting_.clear();
  scripts_.clear();
  added_.clear();
}

// Only the size is sent: left 10 and right 810 give width 800, and the position is left out.
void WebView::bounds(const RECT& rect) {
  if (closed_) return;
  environment_->link().send(
      {{"op", "bounds"}, {"width", rect.right - rect.left}, {"height", rect.bottom - rect.top}});
}

void WebView::background(COREWEBVIEW2_COLOR color) {
  if (closed_) return;
  environment_->link().send({{"op", "background"},
                             {"r", color.R},
                             {"g", color.G},
                             {"b", color.B},
                             {"a", color.A / 255.0}});
}

// ---- the controller --------------------------------------------------------------------------

Controller::Controller(Environment* environment, HWND parent)
    : Object("Controller"), view_(new WebView(environment, parent), false) {}

HRESULT Controller::get_IsVisible(BOOL* isVisible) {
  STANDIN_ON_WINDOW_THREAD("ICoreWebView2Controller::get_IsVisible");
  if (!isVisible) return E_POINTER;
  *isVisible = visible_;
  return S_OK;
}

HRESULT Controller::put_IsVisible(BOOL isVisible) {
  STANDIN_ON_WINDOW_THREAD("ICoreWebView2Controller::put_IsVisible");
  // Only remembered for get_IsVisible; the relay isn't told.
  visible_ = isVisible;
  return S_OK;
}

HRESULT Controller::get_Bounds(RECT* bounds) {
  STANDIN_ON_WINDOW_THREAD("ICoreWebView2Controller::get_Bounds");
  if (!bounds) return E_POINTER;
  *bounds = bounds_;
  return S_OK;
}

HRESULT Controller::put_Bounds(RECT bounds) {
  STANDIN_ON_WINDOW_THREAD("ICoreWebView2Controller::put_Bounds");
  // Remembered even once the view is closed, when nothing is sent any more.
  bounds_ = bounds;
  view_->bounds(bounds);
  return S_OK;
}

HRESULT Controller::MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) {
  STANDIN_ON_WINDOW_THREAD("ICoreWebView2Controller::MoveFocus");
  view_->focus();
  return S_OK;
}

HRESULT Controller::get_ParentWindow(HWND* parentWindow) {
  STANDIN_ON_WINDOW_THREAD("ICoreWebView2Controller::get_ParentWindow");
  if (!parentWindow) return E_POINTER;
  *parentWindow = view_->parent();
  return S_OK;
}

HRESULT Controller::put_ParentWindow(HWND parentWindow) {
  STANDIN_ON_WINDOW_THREAD("ICoreWebView2Controller::put_ParentWindow");
  // The view's parent is the window that probe answers and the first-navigation trace look at.
  view_->setParent(parentWindow);
  return S_OK;
}

HRESULT Controller::NotifyParentWindowPositionChanged() {
  STANDIN_ON_WINDOW_THREAD("ICoreWebView2Controller::NotifyParentWindowPositionChanged");
  // The relay knows the view's size and not its place, so a moved parent changes nothing here.
  return S_OK;
}

// Closes the view but releases nothing; controller and view each last until their own references
// are gone.
HRESULT Controller::Close() {
  STANDIN_ON_WINDOW_THREAD("ICoreWebView2Controller::Close");
  view_->close();
  return S_OK;
}

HRESULT Controller::get_CoreWebView2(ICoreWebView2** coreWebView2) {
  STANDIN_ON_WINDOW_THREAD("ICoreWebView2Controller::get_CoreWebView2");
  if (!coreWebView2) return E_POINTER;
  *coreWebView2 = view_.get();
  // The caller's own reference, which lets the view outlive the controller.
  view_->AddRef();
  return S_OK;
}

HRESULT Controller::get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* value) {
  STANDIN_ON_WINDOW_THREAD("ICoreWebView2Controller2::get_DefaultBackgroundColor");
  if (!value) return E_POINTER;
  *value = background_;
  return S_OK;
}

HRESULT Controller::put_DefaultBackgroundColor(COREWEBVIEW2_COLOR value) {
  STANDIN_ON_WINDOW_THREAD("ICoreWebView2Controller2::put_DefaultBackgroundColor");
  // The runtime takes only opaque or fully transparent grounds.
  if (value.A != 0 && value.A != 255) return E_INVALIDARG;
  // Reached only by accepted values: an alpha of 128 is refused and leaves the earlier colour in
  // force.
  background_ = value;
  view_->background(value);
  return S_OK;
}

}  // namespace standin
