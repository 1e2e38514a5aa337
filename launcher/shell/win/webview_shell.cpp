// The Windows shell: one frameless Win32 window holding a WebView2 web view that shows the
// embedded page from the private origin tolvaren://app/ and carries the page's calls to the
// method table. The runtime check (runtime_check), the environment's options (options) and the
// window's display-free rules (window_rules) live beside it; what both platforms share lies
// below shell::run (page tree, page runtime, delivery queue, page messages, window geometry).
#include <dwmapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "base/strformat.h"
#include "build_settings.h"
#include "calls/page_protocol.h"
#include "local/log.h"
#include "os/os.h"
#include "shell/content_policy.h"
#include "shell/delivery_queue.h"
#include "shell/page_messages.h"
#include "shell/shell.h"
#include "shell/win/com.h"
#include "shell/win/options.h"
#include "shell/win/runtime_check.h"
#include "shell/win/wide.h"
#include "shell/win/window_rules.h"

namespace tolvaren::shell {
namespace {

using win::ComPtr;
using win::handler;
using win::narrow;
using win::wide;

constexpr const wchar_t* kWindowClass = L"tolvaren-launcher";
constexpr const wchar_t* kStartAddress = L"tolvaren://app/";
constexpr const char* kOwnOrigin = "tolvaren://app/";
constexpr UINT kDrainNow = WM_APP + 1;    // lParam: 0, or the milliseconds to wait first
constexpr UINT kLaterStart = WM_APP + 2;  // another start of the launcher for this folder
constexpr UINT_PTR kDrainTimer = 1;
constexpr UINT_PTR kInstanceTimer = 2;
constexpr const wchar_t* kCrashText =
    L"The WebView2 process crashed and the application needs to be restarted.";

[[noreturn]] void failFatally(const std::string& text) {
  debuglog::print(text);
  std::fflush(nullptr);
  std::_Exit(1);
}

void check(HRESULT hr, const char* what) {
  if (FAILED(hr)) failFatally(std::string("cannot ") + what + ": " + win::hresultText(hr));
}

bool isOwnOrigin(const std::string& uri) {
  return uri.compare(0, std::char_traits<char>::length(kOwnOrigin), kOwnOrigin) == 0;
}

// The queue's drains run on the window's thread: a push from any thread posts the window a
// message, and the window evaluates the batch in the page.
class WindowQueue {
 public:
  void attach(HWND window, ICoreWebView2* view) {
    window_ = window;
    view_ = ComPtr<ICoreWebView2>::share(view);
  }
  void push(std::string item) {
    const auto wait = queue_.push(std::move(item));
    if (!wait) return;
    const auto ms = static_cast<LPARAM>((wait->count() + 999) / 1000);
    PostMessageW(window_, kDrainNow, 0, ms);
  }
  // The window's thread.
  void drain() {
    if (!view_) return;
    if (const std::optional<std::string> script = queue_.drain())
      view_->ExecuteScript(wide(*script).c_str(), nullptr);
  }
  void close() { queue_.close(); }

 private:
  HWND window_ = nullptr;
  ComPtr<ICoreWebView2> view_;  // touched on the window's thread only
  DeliveryQueue queue_;
};

class WindowContext final : public ShellContext {
 public:
  explicit WindowContext(std::shared_ptr<WindowQueue> queue) : queue_(std::move(queue)) {}
  void emitEvent(std::string_view name, const Json& value) override {
    queue_->push(protocol::encodeEvent(name, value));
  }
  void openURL(const std::string& address) override { os::openInBrowser(address); }

 private:
  std::shared_ptr<WindowQueue> queue_;
};

// The primary button as the player sees it (the system may swap the buttons).
bool primaryButtonDown() {
  const int key = GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
  return (GetAsyncKeyState(key) & 0x8000) != 0;
}

class Shell final : public PageWindow {
 public:
  Shell(const WindowSettings& settings, PageTree tree, const bridge::MethodTable& methods,
        std::function<void(std::shared_ptr<ShellContext>)> startup, CallTracker& calls,
        InstanceChannel* instances, win::WebView2Loader loader)
      : settings_(settings),
        tree_(std::move(tree)),
        head_(withContentPolicy(pageRuntimeScript(methods.names(), kWebView2Channel))),
        policy_(wide(contentPolicy(pageRuntimeScript(methods.names(), kWebView2Channel)))),
        methods_(methods),
        startup_(std::move(startup)),
        calls_(calls),
        instances_(instances),
        loader_(loader) {}

  Status run() {
    if (Status created = createWindow(); !created.ok()) return created;
    createEnvironment();
    if (instances_ && instances_->role() == InstanceChannel::Role::First)
      SetTimer(window_, kInstanceTimer, 250, nullptr);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    queue_->close();
    if (controller_) controller_->Close();
    return {};
  }

  // ---- the page's window requests ----

  void minimise() override {
    if (shown_)
      ShowWindow(window_, SW_MINIMIZE);
    else
      minimiseBeforeShow_ = true;
  }
  void quit() override { DestroyWindow(window_); }
  // The system's own move and size loops, as a press on a real frame would start them. The page
  // saw the movement after the press; a button already up leaves nothing to drag.
  void beginMove() override { systemLoop(HTCAPTION); }
  void beginResize(WindowEdge edge) override {
    if (settings_.resizable) systemLoop(win::hitTestCode(edge));
  }

 private:
  void systemLoop(LRESULT hitTest) {
    if (!primaryButtonDown()) return;
    POINT at{};
    GetCursorPos(&at);
    ReleaseCapture();
    SendMessageW(window_, WM_NCLBUTTONDOWN, static_cast<WPARAM>(hitTest), MAKELPARAM(at.x, at.y));
  }

  Status createWindow() {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = &Shell::windowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    const Rgb& bg = settings_.background;
    background_ = CreateSolidBrush(RGB(bg.red, bg.green, bg.blue));
    windowClass.hbrBackground = background_;
    windowClass.lpszClassName = kWindowClass;
    if (!RegisterClassExW(&windowClass))
      return errorf("cannot register the window class: error %lu", GetLastError());
    const DWORD style =
        settings_.resizable ? WS_OVERLAPPEDWINDOW : WS_OVERLAPPEDWINDOW & ~WS_THICKFRAME;
    window_ = CreateWindowExW(0, kWindowClass, wide(settings_.title).c_str(), style, CW_USEDEFAULT,
                              CW_USEDEFAULT, settings_.width, settings_.height, nullptr, nullptr,
                              instance, this);
    if (!window_) return errorf("cannot create the window: error %lu", GetLastError());
    place();
    if (settings_.frameless) {
      // The system's shadow and snap animations stay with a one-pixel frame of DWM's.
      const MARGINS margins{1, 1, 1, 1};
      DwmExtendFrameIntoClientArea(window_, &margins);
      SetWindowPos(window_, nullptr, 0, 0, 0, 0,
                   SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return {};
  }

  // The logical size at the monitor's scale, centred in its work area.
  void place() {
    const UINT dpi = GetDpiForWindow(window_);
    const int scale = dpi ? static_cast<int>(dpi) : USER_DEFAULT_SCREEN_DPI;
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT& work = monitor.rcWork;
    const Rect area{work.left, work.top, work.right - work.left, work.bottom - work.top};
    const Rect at = placeInWorkArea(area, MulDiv(settings_.width, scale, USER_DEFAULT_SCREEN_DPI),
                                    MulDiv(settings_.height, scale, USER_DEFAULT_SCREEN_DPI));
    SetWindowPos(window_, nullptr, at.left, at.top, at.width, at.height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }

  void createEnvironment() {
    char* localAppData = std::getenv("LOCALAPPDATA");
    wchar_t temp[MAX_PATH + 1] = L"";
    GetTempPathW(MAX_PATH + 1, temp);
    const std::string folder = win::userDataFolder(localAppData ? localAppData : "", narrow(temp));
    if (!folder.empty()) SHCreateDirectoryExW(nullptr, wide(folder).c_str(), nullptr);
    ComPtr<ICoreWebView2EnvironmentOptions> options = win::pageSchemeOptions();
    const HRESULT hr = loader_.createEnvironment(
        nullptr, folder.empty() ? nullptr : wide(folder).c_str(), options.get(),
        handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
            IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
            [this](HRESULT result, ICoreWebView2Environment* environment) {
              return onEnvironment(result, environment);
            })
            .get());
    if (FAILED(hr)) environmentFailed(hr);
  }

  // The page never loads without an environment, so the hidden window would wait forever.
  [[noreturn]] static void environmentFailed(HRESULT hr) {
    failFatally("WebView2: web view environment not created: error " + win::hresultText(hr));
  }

  HRESULT onEnvironment(HRESULT result, ICoreWebView2Environment* environment) {
    if (FAILED(result) || !environment) environmentFailed(FAILED(result) ? result : E_FAIL);
    environment_ = ComPtr<ICoreWebView2Environment>::share(environment);
    win::CoTaskText version;
    environment->get_BrowserVersionString(version.put());
    debuglog::print("WebView2 " + version.utf8() + ": web view environment created");
    check(environment->CreateCoreWebView2Controller(
              window_, handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                           IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                           [this](HRESULT result, ICoreWebView2Controller* controller) {
                             return onController(result, controller);
                           })
                           .get()),
          "create the web view");
    return S_OK;
  }

  HRESULT onController(HRESULT result, ICoreWebView2Controller* controller) {
    check(result, "create the web view");
    controller_ = ComPtr<ICoreWebView2Controller>::share(controller);
    check(controller->get_CoreWebView2(view_.put()), "reach the web view");
    fitView();
    // An opaque ground: the web view then clears every spot it draws again, so text that the
    // page replaces never stays faintly visible under the new.
    if (auto controller2 =
            controller_.query<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2)) {
      const Rgb& bg = settings_.background;
      check(controller2->put_DefaultBackgroundColor(
                COREWEBVIEW2_COLOR{255, bg.red, bg.green, bg.blue}),
            "set the web view's background");
    }
    applySettings();
    addHandlers();
    queue_->attach(window_, view_.get());
    // The hook runs beside the page's first load; calls that beat it find no context yet.
    std::thread([startup = startup_, ctx = std::make_shared<WindowContext>(queue_)] {
      startup(ctx);
    }).detach();
    check(view_->Navigate(kStartAddress), "load the page");
    return S_OK;
  }

  template <class Settings>
  ComPtr<Settings> settingsAs(ICoreWebView2Settings* settings, REFIID iid) {
    return ComPtr<ICoreWebView2Settings>::share(settings).query<Settings>(iid);
  }

  void applySettings() {
    ComPtr<ICoreWebView2Settings> settings;
    check(view_->get_Settings(settings.put()), "reach the web view's settings");
    check(settings->put_AreDefaultContextMenusEnabled(FALSE), "switch off the context menu");
    check(settings->put_AreDevToolsEnabled(FALSE), "switch off the developer tools");
    check(settings->put_IsStatusBarEnabled(FALSE), "switch off the status bar");
    auto s3 = settingsAs<ICoreWebView2Settings3>(settings.get(), IID_ICoreWebView2Settings3);
    if (!s3) failFatally("cannot switch off the browser's accelerator keys: runtime too old");
    check(s3->put_AreBrowserAcceleratorKeysEnabled(FALSE), "switch off the accelerator keys");
    // Runtimes before these settings have neither swipe navigation nor the reputation check
    // (SmartScreen) for a custom scheme's page; where they exist they are switched off.
    if (auto s6 = settingsAs<ICoreWebView2Settings6>(settings.get(), IID_ICoreWebView2Settings6))
      check(s6->put_IsSwipeNavigationEnabled(FALSE), "switch off swipe navigation");
    if (auto s8 = settingsAs<ICoreWebView2Settings8>(settings.get(), IID_ICoreWebView2Settings8))
      check(s8->put_IsReputationCheckingRequired(FALSE), "switch off the fraudulent-website check");
    // The page's -webkit-app-region: drag then moves the window natively (runtime 123 and later);
    // the page runtime's drag message does the same elsewhere.
    if (auto s9 = settingsAs<ICoreWebView2Settings9>(settings.get(), IID_ICoreWebView2Settings9))
      s9->put_IsNonClientRegionSupportEnabled(TRUE);
  }

  void addHandlers() {
    confine();
    EventRegistrationToken token{};
    check(view_->AddWebResourceRequestedFilter(L"tolvaren://app/*",
                                               COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL),
          "serve the page's scheme");
    check(view_->add_WebResourceRequested(
              handler<ICoreWebView2WebResourceRequestedEventHandler>(
                  IID_ICoreWebView2WebResourceRequestedEventHandler,
                  [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                    return serve(args);
                  })
                  .get(),
              &token),
          "serve the page's scheme");
    check(view_->add_NavigationCompleted(
              handler<ICoreWebView2NavigationCompletedEventHandler>(
                  IID_ICoreWebView2NavigationCompletedEventHandler,
                  [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) {
                    show();
                    return S_OK;
                  })
                  .get(),
              &token),
          "follow the page's load");
    check(view_->add_WebMessageReceived(
              handler<ICoreWebView2WebMessageReceivedEventHandler>(
                  IID_ICoreWebView2WebMessageReceivedEventHandler,
                  [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                    return onMessage(args);
                  })
                  .get(),
              &token),
          "hear the page's messages");
    check(view_->add_ProcessFailed(
              handler<ICoreWebView2ProcessFailedEventHandler>(
                  IID_ICoreWebView2ProcessFailedEventHandler,
                  [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
                    COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
                    args->get_ProcessFailedKind(&kind);
                    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED ||
                        kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED)
                      crashed(kind);
                    return S_OK;
                  })
                  .get(),
              &token),
          "watch the web view's processes");
  }

  // The view never leaves the page: no other address, no reload, no second page, no new window,
  // no download.
  void confine() {
    EventRegistrationToken token{};
    check(view_->add_NavigationStarting(
              handler<ICoreWebView2NavigationStartingEventHandler>(
                  IID_ICoreWebView2NavigationStartingEventHandler,
                  [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                    win::CoTaskText uri;
                    args->get_Uri(uri.put());
                    // The page stays as loaded: no other address, no reload, no second page.
                    if (shown_ || !isOwnOrigin(uri.utf8())) args->put_Cancel(TRUE);
                    return S_OK;
                  })
                  .get(),
              &token),
          "confine the web view");
    check(view_->add_NewWindowRequested(
              handler<ICoreWebView2NewWindowRequestedEventHandler>(
                  IID_ICoreWebView2NewWindowRequestedEventHandler,
                  [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                    return args->put_Handled(TRUE);
                  })
                  .get(),
              &token),
          "confine the web view");
    if (auto view4 = view_.query<ICoreWebView2_4>(IID_ICoreWebView2_4))
      check(view4->add_DownloadStarting(
                handler<ICoreWebView2DownloadStartingEventHandler>(
                    IID_ICoreWebView2DownloadStartingEventHandler,
                    [](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
                      return args->put_Cancel(TRUE);
                    })
                    .get(),
                &token),
            "refuse downloads");
  }

  // The page's files from the embedded tree, by the same rules as on Linux.
  HRESULT serve(ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(request.put()))) return S_OK;
    win::CoTaskText uri, method;
    request->get_Uri(uri.put());
    request->get_Method(method.put());
    std::string path = uri.utf8();
    if (!isOwnOrigin(path)) return S_OK;
    path.erase(0, std::char_traits<char>::length(kOwnOrigin) - 1);  // keeps the "/"
    path = path.substr(0, path.find_first_of("?#"));
    ServedFile file = tree_.serve(method.get() ? method.utf8() : "GET", path, head_);
    ComPtr<IStream> body = ComPtr<IStream>::adopt(SHCreateMemStream(
        reinterpret_cast<const BYTE*>(file.body.data()), static_cast<UINT>(file.body.size())));
    const std::wstring headers = L"Content-Type: " + wide(file.contentType) +
                                 L"\r\nCache-Control: no-store\r\nContent-Security-Policy: " +
                                 policy_;
    ComPtr<ICoreWebView2WebResourceResponse> response;
    if (SUCCEEDED(environment_->CreateWebResourceResponse(
            body.get(), file.status, reasonPhrase(file.status), headers.c_str(), response.put())))
      args->put_Response(response.get());
    return S_OK;
  }

  static const wchar_t* reasonPhrase(int status) {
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

  HRESULT onMessage(ICoreWebView2WebMessageReceivedEventArgs* args) {
    // The bridge answers only the page of its own origin.
    win::CoTaskText source, text;
    args->get_Source(source.put());
    if (!isOwnOrigin(source.utf8())) return S_OK;
    if (FAILED(args->TryGetWebMessageAsString(text.put())) || !text.get()) return S_OK;
    handlePageMessage(
        text.utf8(), methods_, calls_,
        [queue = queue_](std::string item) { queue->push(std::move(item)); }, *this);
    return S_OK;
  }

  void show() {
    if (shown_) return;
    shown_ = true;
    ShowWindow(window_, minimiseBeforeShow_ ? SW_SHOWMINIMIZED : SW_SHOWNORMAL);
    if (!minimiseBeforeShow_) SetForegroundWindow(window_);
    PostMessageW(window_, kDrainNow, 0, 0);  // events that waited for the page
  }

  [[noreturn]] void crashed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    debuglog::print(kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED
                        ? "web view browser process ended"
                        : "web view render process ended");
    queue_->close();
    MessageBoxW(shown_ ? window_ : nullptr, kCrashText, L"Error", MB_OK | MB_ICONERROR);
    std::fflush(nullptr);
    std::_Exit(EXIT_FAILURE);
  }

  void fitView() {
    if (!controller_) return;
    RECT bounds{};
    GetClientRect(window_, &bounds);
    controller_->put_Bounds(bounds);
  }

  // Another start for the same client folder: this window comes to the front, restored when
  // minimised; before the page first shows, the window is about to appear anyway.
  void onLaterStart() {
    const InstanceChannel::Request request = instances_->takeRequests();
    if (!request.show) return;
    debuglog::print("another start of the launcher: showing the window");
    if (!shown_) {
      minimiseBeforeShow_ = false;
      return;
    }
    if (IsIconic(window_)) ShowWindow(window_, SW_RESTORE);
    SetForegroundWindow(window_);
  }

  static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
      auto* self = static_cast<Shell*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
      self->window_ = hwnd;
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<Shell*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return DefWindowProcW(hwnd, message, wParam, lParam);
    return self->handle(message, wParam, lParam);
  }

  LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
      case WM_NCCALCSIZE:
        if (wParam && settings_.frameless) {
          // The whole window is client area; maximised, the system places it past the screen's
          // edges by the frame's width, which is taken off again.
          if (IsZoomed(window_)) {
            auto* params = reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam);
            const UINT dpi = GetDpiForWindow(window_);
            const int frame = GetSystemMetricsForDpi(SM_CXFRAME, dpi) +
                              GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi);
            InflateRect(&params->rgrc[0], -frame, -frame);
          }
          return 0;
        }
        break;
      case WM_NCHITTEST:
        if (settings_.frameless) return hitTest(lParam);
        break;
      case WM_SIZE:
        fitView();
        return 0;
      case WM_DPICHANGED: {
        const auto* suggested = reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
      }
      case kDrainNow:
        if (lParam > 0)
          SetTimer(window_, kDrainTimer, static_cast<UINT>(lParam), nullptr);
        else if (shown_)
          queue_->drain();
        return 0;
      case WM_TIMER:
        if (wParam == kDrainTimer) {
          KillTimer(window_, kDrainTimer);
          if (shown_) queue_->drain();
        } else if (wParam == kInstanceTimer) {
          onLaterStart();
        }
        return 0;
      case WM_ENDSESSION:
        // A session that ends closes the launcher as its close button does.
        if (wParam) DestroyWindow(window_);
        return 0;
      case WM_CLOSE:
        DestroyWindow(window_);
        return 0;
      case WM_DESTROY:
        queue_->close();
        PostQuitMessage(0);
        return 0;
      default:
        break;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
  }

  // Over the window's own pixels (the web view covers all but its edges while it loads): the
  // resize band, else the client area.
  LRESULT hitTest(LPARAM lParam) const {
    POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    ScreenToClient(window_, &at);
    RECT client{};
    GetClientRect(window_, &client);
    const UINT dpi = GetDpiForWindow(window_);
    const int band = MulDiv(kResizeBand, dpi ? static_cast<int>(dpi) : 96, USER_DEFAULT_SCREEN_DPI);
    if (!settings_.resizable || IsZoomed(window_)) return HTCLIENT;
    const std::optional<WindowEdge> edge = bandEdge(at.x, at.y, client.right, client.bottom, band);
    return edge ? win::hitTestCode(*edge) : HTCLIENT;
  }

  const WindowSettings& settings_;
  PageTree tree_;
  std::string head_;
  std::wstring policy_;  // every answer's header: any document of the origin runs under it
  const bridge::MethodTable& methods_;
  std::function<void(std::shared_ptr<ShellContext>)> startup_;
  CallTracker& calls_;
  InstanceChannel* instances_;
  win::WebView2Loader loader_;

  HWND window_ = nullptr;
  HBRUSH background_ = nullptr;
  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> view_;
  std::shared_ptr<WindowQueue> queue_ = std::make_shared<WindowQueue>();
  bool shown_ = false;
  bool minimiseBeforeShow_ = false;
};

}  // namespace

Status run(const WindowSettings& window, const std::vector<EmbeddedFile>& pageFiles,
           const bridge::MethodTable& methods,
           std::function<void(std::shared_ptr<ShellContext>)> startup, CallTracker& calls,
           InstanceChannel* instances, const TestHooks& hooks) {
  Result<PageTree> tree = PageTree::fromFiles(pageFiles);
  if (!tree.ok()) failFatally(tree.error().text());
  // The manifest declares the awareness already; this covers a program started without it.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);

  Result<win::WebView2Loader> loader = win::loadWebView2Loader();
  if (!loader.ok()) return loader.error();
  win::RuntimeInstaller installer{build::kWebView2Installer, true};
  if (hooks.runtimeInstaller) installer.address = *hooks.runtimeInstaller;
  if (hooks.acceptUnsignedInstaller) installer.checkSignature = false;
  if (Status runtime = win::ensureRuntime(*loader, installer); !runtime.ok()) return runtime;

  // WebView2 lives in a single-threaded apartment: the window's thread.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(com)) return Error("cannot start COM: " + win::hresultText(com));
  Shell shell(window, std::move(tree.value()), methods, std::move(startup), calls, instances,
              *loader);
  Status status = shell.run();
  CoUninitialize();
  return status;
}

}  // namespace tolvaren::shell
