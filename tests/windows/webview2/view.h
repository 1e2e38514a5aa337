// The environment, the controller, the web view and its settings.
//
// Ownership follows the real runtime's shape: the controller holds its web view, the web view
// and the controller hold the environment, and the environment holds the link to the relay. The
// environment knows its web view only by a plain pointer, cleared when the web view goes, so
// that the program's last Release really ends each object (and a reference the program forgets
// shows up as a leak).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "args.h"
#include "common.h"
#include "link.h"

namespace standin {

// This header only stores, compares and clears a pointer to the view before the class is defined,
// so the bare name is enough.
class WebView;

// A scheme the program registered through ICoreWebView2EnvironmentOptions4. Chromium cannot
// load a scheme of its own, so its addresses travel to the browser as https addresses of a
// reserved host (SCHEME://HOST/PATH is https://HOST.SCHEME.standin.invalid/PATH) and back.
struct Scheme {
  std::string name;
  bool hasAuthority = false;
};

// Creation takes two steps: the constructor receives the schemes and the completion handler, then
// start() connects. start() returns nothing, so a caller learns of success or failure only through
// the handler.
class Environment final : public Object<Stub_ICoreWebView2Environment> {
 public:
  Environment(std::vector<Scheme> schemes,
              ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* created);
  ~Environment() override;

  // Connects; on failure the completion reports `error`'s code (as asynchronously as success).
  void start();

  // By the WebView2 contract the returned HRESULT only says whether the request was taken; the
  // controller, or the reason there is none, reaches the handler later.
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parentWindow,
      ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int statusCode, LPCWSTR reasonPhrase, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** response) override;
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* versionInfo) override;

  // For a scheme named app, the host local goes out as local.app.standin.invalid, and fromBrowser
  // turns that back into app and local.
  std::string toBrowser(const std::string& uri) const;
  std::string fromBrowser(const std::string& uri) const;
  bool isCustomScheme(const std::string& uri) const;
  // Dereferences link_ without a check, so call it only while a link exists.
  Link& link() { return *link_; }
  // Takes no reference, which avoids a cycle with the view's own reference to the environment. A
  // second attach replaces the first, so one view at a time is known here.
  void attach(WebView* view) { view_ = view; }
  // The comparison matters when views overlap: if A is attached and then B, forget(A) leaves view_
  // at B, while an unconditional clear would cut B off.
  void forget(WebView* view) {
    if (view_ == view) view_ = nullptr;
  }

 private:
  void onMessage(const Json& message);
  void onClosed();
  // The creation's completion, once, from the message loop.
  void complete(HRESULT result);

  std::vector<Scheme> schemes_;
  // While this is set the object's count cannot reach zero, so the environment outlasts a program
  // that lets go early. It has to be cleared on completion, or the object would keep itself alive
  // for good.
  Ref<Environment> pending_;  // the environment itself until the creation completes
  // Held by reference because the completion comes after the creating call has returned, when the
  // program may have released its own reference.
  Ref<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> created_;
  // Members are destroyed in reverse order, so a link still held then goes after version_ but
  // before created_ and schemes_. Moving this line changes what still exists while the link ends.
  std::unique_ptr<Link> link_;
  std::wstring version_;
  WebView* view_ = nullptr;
  bool browserEnded_ = false;
};

// Each setting is a stored value that can be read back; nothing in this class acts on it. The
// fields are public, so other code can read them without going through the COM getters.
class Settings final : public Object<Stub_ICoreWebView2Settings9> {
 public:
  Settings() : Object("Settings") {}
// Expands to a getter, a setter and the field Name##_ behind them. The thread check comes first,
// even before the null check, and names the call: IsScriptEnabled gives
// "ICoreWebView2Settings::get_IsScriptEnabled". BOOL is an int and is stored as given, so putting
// 5 reads back as 5, not TRUE.
#define STANDIN_BOOL_SETTING(Name, initial)                        \
  HRESULT STDMETHODCALLTYPE get_##Name(BOOL* value) override {     \
    STANDIN_ON_WINDOW_THREAD("ICoreWebView2Settings::get_" #Name); \
    if (!value) return E_POINTER;                                  \
    *value = Name##_;                                              \
    return S_OK;                                                   \
  }                                                                \
  HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override {      \
    STANDIN_ON_WINDOW_THREAD("ICoreWebView2Settings::put_" #Name); \
    Name##_ = value;                                               \
    return S_OK;                                                   \
  }                                                                \
  BOOL Name##_ = initial;
  // The second argument is what a get returns before the first put. Password autosave and
  // non-client region support are the two that start off.
  STANDIN_BOOL_SETTING(IsScriptEnabled, TRUE)
  STANDIN_BOOL_SETTING(IsWebMessageEnabled, TRUE)
  STANDIN_BOOL_SETTING(AreDefaultScriptDialogsEnabled, TRUE)
  STANDIN_BOOL_SETTING(IsStatusBarEnabled, TRUE)
  STANDIN_BOOL_SETTING(AreDevToolsEnabled, TRUE)
  STANDIN_BOOL_SETTING(AreDefaultContextMenusEnabled, TRUE)
  STANDIN_BOOL_SETTING(AreHostObjectsAllowed, TRUE)
  STANDIN_BOOL_SETTING(IsZoomControlEnabled, TRUE)
  STANDIN_BOOL_SETTING(IsBuiltInErrorPageEnabled, TRUE)
  STANDIN_BOOL_SETTING(AreBrowserAcceleratorKeysEnabled, TRUE)
  STANDIN_BOOL_SETTING(IsPasswordAutosaveEnabled, FALSE)
  STANDIN_BOOL_SETTING(IsGeneralAutofillEnabled, TRUE)
  STANDIN_BOOL_SETTING(IsPinchZoomEnabled, TRUE)
  STANDIN_BOOL_SETTING(IsSwipeNavigationEnabled, TRUE)
  STANDIN_BOOL_SETTING(IsReputationCheckingRequired, TRUE)
  STANDIN_BOOL_SETTING(IsNonClientRegionSupportEnabled, FALSE)
#undef STANDIN_BOOL_SETTING
};

// Calls from the program go out through the environment, and the browser's answers and events come
// back through onMessage, on the window's thread. Whatever must last from a call to its answer is
// therefore kept in the fields below.
class WebView final : public Object<Stub_ICoreWebView2_4> {
 public:
  WebView(Environment* environment, HWND parent);
  ~WebView() override;

  // Returned as the oldest settings interface; a program reaches the later ones, up to Settings9,
  // with QueryInterface.
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override;
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override;
  // Success means only that the navigation was accepted; its outcome arrives through
  // NavigationCompleted.
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
  // The token written here is what the matching remove call needs, so a program that drops it
  // cannot unregister the handler. The other add and remove pairs work alike.
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(
      ICoreWebView2NavigationStartingEventHandler* handler, EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE
  add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                          EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                              EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR javaScript,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE
  ExecuteScript(LPCWSTR javaScript, ICoreWebView2ExecuteScriptCompletedHandler* handler) override;
  // Takes JSON text, so {"a":1} reaches the page as an object; PostWebMessageAsString would
  // deliver the same characters as a string.
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR webMessageAsJson) override;
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR webMessageAsString) override;
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(
      ICoreWebView2WebMessageReceivedEventHandler* handler, EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(
      ICoreWebView2NewWindowRequestedEventHandler* handler, EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE
  add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                           EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) override;
  // By the WebView2 contract WebResourceRequested is raised only for requests that match a filter,
  // so registering a handler alone brings no events. Removal names the same address pattern and
  // context.
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(
      const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext) override;
  HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(
      const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext) override;
  HRESULT STDMETHODCALLTYPE get_Environment(ICoreWebView2Environment** environment) override;
  HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* handler,
                                                 EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_DownloadStarting(EventRegistrationToken token) override;

  // From the environment, on the window's thread.
  void onMessage(const std::string& kind, const Json& message);
  void processFailed(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
  // The controller's Close: no more events, the page goes.
  void close();
  bool closed() const { return closed_; }
  void bounds(const RECT& rect);
  // The ground the browser clears to where the page paints nothing.
  void background(COREWEBVIEW2_COLOR color);
  HWND parent() const { return parent_; }
  // Changes only the stored handle; no window is moved to the new parent here.
  void setParent(HWND parent) { parent_ = parent; }
  // The controller's MoveFocus: the keys go to the page, counted for the test script.
  void focus() { ++focusMoves_; }
  // A running total and not a flag: a reading of 2 means focus() ran twice.
  int focusMoves() const { return focusMoves_; }

 private:
  void onRequest(const Json& message);
  void respond(int id, const char* action);
  void completeNavigation(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status);
  bool filtered(const std::string& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) const;

  // Declared first and so released last: the handler references below are dropped while this one
  // still keeps the environment alive.
  Ref<Environment> environment_;
  HWND parent_;
  Ref<Settings> settings_;
  bool closed_ = false;
  std::wstring source_;
  UINT64 navigations_ = 0;
  // Empty means that no navigation is under way, which a plain number could not tell apart from an
  // id of 0.
  std::optional<UINT64> navigation_;  // the navigation not yet completed
  bool everCompleted_ = false;
  int focusMoves_ = 0;
  // Patterns are held as narrow strings, the form filtered() receives addresses in, so the
  // interface's wide strings are converted before they get here.
  std::vector<std::pair<std::string, COREWEBVIEW2_WEB_RESOURCE_CONTEXT>> filters_;
  int nextCall_ = 0;
  // Handlers waiting for an answer, keyed by number so that answers in a different order still
  // find their own. The Ref keeps a handler alive after the program releases its copy.
  std::map<int, Ref<ICoreWebView2ExecuteScriptCompletedHandler>> scripts_;
  std::map<int, Ref<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>> added_;

  EventList<ICoreWebView2NavigationStartingEventHandler> navigationStarting_;
  EventList<ICoreWebView2NavigationCompletedEventHandler> navigationCompleted_;
  EventList<ICoreWebView2ProcessFailedEventHandler> processFailed_;
  EventList<ICoreWebView2WebMessageReceivedEventHandler> webMessageReceived_;
  EventList<ICoreWebView2NewWindowRequestedEventHandler> newWindowRequested_;
  EventList<ICoreWebView2WebResourceRequestedEventHandler> webResourceRequested_;
  EventList<ICoreWebView2DownloadStartingEventHandler> downloadStarting_;
};

// Owns the web view and keeps its own copy of visibility, bounds and background, the values that
// the program can read back.
class Controller final : public Object<Stub_ICoreWebView2Controller2> {
 public:
  Controller(Environment* environment, HWND parent);

  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* isVisible) override;
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL isVisible) override;
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override;
  // A RECT holds edges, not a size: {10, 20, 810, 620} is a view 800 wide and 600 high.
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override;
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override;
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parentWindow) override;
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parentWindow) override;
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override;
  // Ends the page but not the objects, which last until their final Release.
  HRESULT STDMETHODCALLTYPE Close() override;
  // The caller receives a reference of its own; while it is held, the web view outlives the
  // controller.
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** coreWebView2) override;
  HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* value) override;
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR value) override;
  // Borrowed, without a new reference: use it only while the controller is alive.
  WebView* view() const { return view_.get(); }

 private:
  Ref<WebView> view_;
  BOOL visible_ = TRUE;
  RECT bounds_{};
  // The members run alpha, red, green, blue, so the first 255 makes this opaque white.
  COREWEBVIEW2_COLOR background_{255, 255, 255, 255};
};

}  // namespace standin
