// The Windows shell: one frameless Win32 window holding a WebView2 web view that shows the
// embedded page from the page's private origin and carries its calls to the method table. What
// both platforms share is the window core (shell/window_core.h); beside this file lie the
// window's chrome, the page's scheme and the page's queue (window_chrome, page_scheme,
// page_queue), as in gtk/, and what only Windows needs: the runtime check (runtime_check), the
// interfaces' IIDs (webview2) and the display-free rules (window_rules).
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "base/strformat.h"
#include "base/unique_handle.h"
#include "build_settings.h"
#include "local/log.h"
#include "os/os.h"
#include "shell/page_origin.h"
#include "shell/shell.h"
#include "shell/win/dpi.h"
#include "shell/win/fatal.h"
#include "shell/win/page_queue.h"
#include "shell/win/page_scheme.h"
#include "shell/win/runtime_check.h"
#include "shell/win/webview2.h"
#include "shell/win/wide.h"
#include "shell/win/window_chrome.h"
#include "shell/win/window_rules.h"
#include "shell/window_core.h"

namespace tolvaren::shell {
namespace {

using win::ComPtr;
using win::handler;
using win::narrow;
using win::wide;

constexpr const wchar_t* kWindowClass = L"tolvaren-launcher";
constexpr UINT kLaterStart = WM_APP + 2;  // another start of the launcher for this folder
constexpr UINT_PTR kInstanceTimer = 2;
constexpr const char* kCrashText =
    "The WebView2 process crashed and the application needs to be restarted.";

// The desktop shell's default verb may hand the address to a shell extension, which needs COM
// on the calling thread (a call's own thread, which has none).
void openInBrowser(const std::string& address) {
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  os::openInBrowser(address);
  if (SUCCEEDED(com)) CoUninitialize();
}

class Shell final : public WindowBackend {
 public:
  Shell(const WindowSettings& settings, PageTree tree, const calls::MethodTable& methods,
        WindowCore::StartupHook startup, calls::CallTracker& calls, InstanceChannel* instances,
        win::WebView2Loader loader)
      : settings_(settings),
        core_(*this, kHttpsOrigin, methods, std::move(startup), calls, instances),
        scheme_(std::move(tree), core_.pageRuntime(kWebView2Channel)),
        loader_(loader) {}

  Status run() {
    if (Status created = createWindow(); !created.ok()) return created;
    createEnvironment();
    if (core_.hearsLaterStarts()) SetTimer(window_, kInstanceTimer, 250, nullptr);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    core_.closed();
    if (controller_) controller_->Close();
    return {};
  }

  // ---- the platform's primitives for the window core ----

  void showWindow(bool minimised) override {
    ShowWindow(window_, minimised ? SW_SHOWMINIMIZED : SW_SHOWNORMAL);
    if (minimised) return;
    SetForegroundWindow(window_);
    focusPage();
  }
  void minimiseWindow() override { ShowWindow(window_, SW_MINIMIZE); }
  void raiseWindow(const std::string&) override {
    if (IsIconic(window_)) ShowWindow(window_, SW_RESTORE);
    SetForegroundWindow(window_);
  }
  void endLoop() override { DestroyWindow(window_); }
  void beginMove() override { chrome_->beginMove(); }
  void beginResize(WindowEdge edge) override { chrome_->beginResize(edge); }
  void showErrorBox(const std::string& text) override {
    MessageBoxW(core_.shown() ? window_ : nullptr, wide(text).c_str(), L"Error",
                MB_OK | MB_ICONERROR);
  }

 private:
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
    background_.reset(CreateSolidBrush(RGB(bg.red, bg.green, bg.blue)));
    windowClass.hbrBackground = background_.get();
    windowClass.lpszClassName = kWindowClass;
    if (!RegisterClassExW(&windowClass))
      return errorf("cannot register the window class: error %lu", GetLastError());
    const DWORD style = win::WindowChrome::style(settings_.resizable);
    window_ = CreateWindowExW(0, kWindowClass, wide(settings_.title).c_str(), style, CW_USEDEFAULT,
                              CW_USEDEFAULT, settings_.width, settings_.height, nullptr, nullptr,
                              instance, this);
    if (!window_) return errorf("cannot create the window: error %lu", GetLastError());
    chrome_->place(settings_.width, settings_.height);
    chrome_->removeFrame();
    return {};
  }

  void createEnvironment() {
    wchar_t temp[MAX_PATH + 1] = L"";
    GetTempPathW(MAX_PATH + 1, temp);
    const std::string folder =
        win::userDataFolder(os::environment("LOCALAPPDATA").value_or(""), narrow(temp));
    if (!folder.empty()) SHCreateDirectoryExW(nullptr, wide(folder).c_str(), nullptr);
    const HRESULT hr = loader_.createEnvironment(
        nullptr, folder.empty() ? nullptr : wide(folder).c_str(), nullptr,
        handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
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
    win::check(environment->CreateCoreWebView2Controller(
                   window_, handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                                [this](HRESULT result, ICoreWebView2Controller* controller) {
                                  return onController(result, controller);
                                })
                                .get()),
               "create the web view");
    return S_OK;
  }

  HRESULT onController(HRESULT result, ICoreWebView2Controller* controller) {
    win::check(result, "create the web view");
    controller_ = ComPtr<ICoreWebView2Controller>::share(controller);
    win::check(controller->get_CoreWebView2(view_.put()), "reach the web view");
    fitView();
    // An opaque ground: the web view then clears every spot it draws again, so text that the
    // page replaces never stays faintly visible under the new.
    if (auto controller2 = controller_.query<ICoreWebView2Controller2>()) {
      const Rgb& bg = settings_.background;
      win::check(controller2->put_DefaultBackgroundColor(
                     COREWEBVIEW2_COLOR{255, bg.red, bg.green, bg.blue}),
                 "set the web view's background");
    }
    applySettings();
    win::PageScheme::confine(view_.get(), [this] { return core_.shown(); });
    scheme_.serveIn(view_.get(), environment_.get());
    addHandlers();
    queue_->attach(view_.get());
    core_.start(queue_->delivery(), &openInBrowser);
    win::check(view_->Navigate(wide(std::string(kHttpsOrigin)).c_str()), "load the page");
    return S_OK;
  }

  void applySettings() {
    using win::check;
    ComPtr<ICoreWebView2Settings> settings;
    check(view_->get_Settings(settings.put()), "reach the web view's settings");
    check(settings->put_AreDefaultContextMenusEnabled(FALSE), "switch off the context menu");
    check(settings->put_AreDevToolsEnabled(FALSE), "switch off the developer tools");
    check(settings->put_IsStatusBarEnabled(FALSE), "switch off the status bar");
    auto s3 = settings.query<ICoreWebView2Settings3>();
    if (!s3) failFatally("cannot switch off the browser's accelerator keys: runtime too old");
    check(s3->put_AreBrowserAcceleratorKeysEnabled(FALSE), "switch off the accelerator keys");
    // Runtimes before these settings have neither swipe navigation nor the reputation check
    // (SmartScreen) for a custom scheme's page; where they exist they are switched off.
    if (auto s6 = settings.query<ICoreWebView2Settings6>())
      check(s6->put_IsSwipeNavigationEnabled(FALSE), "switch off swipe navigation");
    if (auto s8 = settings.query<ICoreWebView2Settings8>())
      check(s8->put_IsReputationCheckingRequired(FALSE), "switch off the fraudulent-website check");
    // Non-client regions stay off: with them the page's app-region would become a system
    // caption that maximises on a double-click, Win+Up and the snap to the top, and takes the
    // top band's presses from the resize edge. The page runtime's drag message moves the window.
  }

  void addHandlers() {
    using win::check;
    EventRegistrationToken token{};
    check(view_->add_NavigationCompleted(
              handler<ICoreWebView2NavigationCompletedEventHandler>(
                  [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) {
                    core_.pageLoaded();
                    return S_OK;
                  })
                  .get(),
              &token),
          "follow the page's load");
    check(view_->add_WebMessageReceived(
              handler<ICoreWebView2WebMessageReceivedEventHandler>(
                  [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                    return onMessage(args);
                  })
                  .get(),
              &token),
          "hear the page's messages");
    check(view_->add_ProcessFailed(
              handler<ICoreWebView2ProcessFailedEventHandler>(
                  [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
                    COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
                    args->get_ProcessFailedKind(&kind);
                    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED)
                      core_.crashed("web view browser process ended", kCrashText);
                    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED)
                      core_.crashed("web view render process ended", kCrashText);
                    return S_OK;
                  })
                  .get(),
              &token),
          "watch the web view's processes");
  }

  HRESULT onMessage(ICoreWebView2WebMessageReceivedEventArgs* args) {
    win::CoTaskText source, text;
    args->get_Source(source.put());
    if (FAILED(args->TryGetWebMessageAsString(text.put())) || !text.get()) return S_OK;
    core_.pageMessage(source.utf8(), text.utf8());
    return S_OK;
  }

  void fitView() {
    if (!controller_) return;
    RECT bounds{};
    GetClientRect(window_, &bounds);
    controller_->put_Bounds(bounds);
  }

  // A session that ends closes the launcher as its close button does, but here and now: the
  // system may end the process as soon as this message has been answered, before the loop
  // could return to main and write the closing line.
  [[noreturn]] void sessionEnded() {
    core_.closed();
    debuglog::print(debuglog::kClosingLine);
    debuglog::close();
    std::fflush(nullptr);
    std::_Exit(EXIT_SUCCESS);
  }

  // The keys go to the page, not to the empty host window behind it.
  void focusPage() {
    if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  }

  static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
      auto* self = static_cast<Shell*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
      self->window_ = hwnd;
      self->chrome_ = std::make_unique<win::WindowChrome>(hwnd, self->settings_.frameless,
                                                          self->settings_.resizable);
      self->queue_ = std::make_unique<win::PageQueue>(hwnd);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<Shell*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return DefWindowProcW(hwnd, message, wParam, lParam);
    return self->handle(message, wParam, lParam);
  }

  LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam) {
    if (LRESULT result = 0; chrome_->handle(message, wParam, lParam, result)) return result;
    switch (message) {
      case WM_SIZE:
        fitView();
        return 0;
      case WM_MOVE:
        // The web view's pop-ups (a select's list) and its accessibility follow the window.
        if (controller_) controller_->NotifyParentWindowPositionChanged();
        return 0;
      case WM_ACTIVATE: {
        // Alt+Tab and a click on the taskbar bring the keys back to the page, after the system
        // has given them to the window.
        const LRESULT result = DefWindowProcW(window_, message, wParam, lParam);
        if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam) && core_.shown()) focusPage();
        return result;
      }
      case WM_SETFOCUS:
        if (core_.shown()) focusPage();
        return 0;
      case WM_DPICHANGED: {
        const auto* suggested = reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
      }
      case win::kDrainMessage:
        queue_->onDrainMessage(lParam);
        return 0;
      case WM_TIMER:
        if (wParam == win::kDrainTimer)
          queue_->onDrainTimer();
        else if (wParam == kInstanceTimer)
          core_.laterStart();
        return 0;
      case WM_ENDSESSION:
        if (wParam) sessionEnded();
        return 0;
      case WM_CLOSE:
        DestroyWindow(window_);
        return 0;
      case WM_DESTROY:
        core_.closed();
        PostQuitMessage(0);
        return 0;
      default:
        break;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
  }

  const WindowSettings& settings_;
  WindowCore core_;
  win::PageScheme scheme_;
  win::WebView2Loader loader_;

  HWND window_ = nullptr;
  UniqueHandle<HBRUSH, &DeleteObject> background_;  // the window class's; outlives the window
  std::unique_ptr<win::WindowChrome> chrome_;
  std::unique_ptr<win::PageQueue> queue_;
  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> view_;
};

}  // namespace

Status run(const WindowSettings& window, const std::vector<EmbeddedFile>& pageFiles,
           const calls::MethodTable& methods,
           std::function<void(std::shared_ptr<ShellContext>)> startup, calls::CallTracker& calls,
           InstanceChannel* instances, const TestHooks& hooks) {
  PageTree tree = pageTreeOrFail(pageFiles);
  // The manifest declares the awareness already; this covers a program started without it.
  win::declarePerMonitorAwareness();

  Result<win::WebView2Loader> loader = win::loadWebView2Loader();
  if (!loader.ok()) return loader.error();
  win::RuntimeInstaller installer{build::kWebView2Installer, true};
  if (hooks.runtimeInstaller) installer.address = *hooks.runtimeInstaller;
  if (hooks.acceptUnsignedInstaller) installer.checkSignature = false;
  std::optional<std::wstring> pretend;
  if (const auto& v = hooks.pretendRuntime)
    pretend = v->major == 0 ? std::wstring()
                            : std::to_wstring(v->major) + L"." + std::to_wstring(v->minor) + L"." +
                                  std::to_wstring(v->micro) + L".0";
  if (Status runtime = win::ensureRuntime(*loader, installer, pretend); !runtime.ok())
    return runtime;

  // WebView2 lives in a single-threaded apartment: the window's thread.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(com)) return Error("cannot start COM: " + win::hresultText(com));
  Status status;
  {
    // The environment, controller and view are released before COM ends.
    Shell shell(window, std::move(tree), methods, std::move(startup), calls, instances, *loader);
    status = shell.run();
  }
  CoUninitialize();
  return status;
}

}  // namespace tolvaren::shell
