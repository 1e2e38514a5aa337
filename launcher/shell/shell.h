// The desktop web-view shell as the rest of the program sees it: run the main window with the
// embedded page until it closes. One backend per platform implements run(): GTK 3 + WebKitGTK on
// Linux (gtk/), Win32 + WebView2 on Windows (win/), both over the window core (window_core.h).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/shell_context.h"
#include "calls/call_tracker.h"
#include "calls/method_table.h"
#include "os/single_instance.h"
#include "shell/page_tree.h"

namespace tolvaren::shell {

struct Rgb {
  unsigned char red = 0, green = 0, blue = 0;
};

struct WindowSettings {
  std::string title;
  int width = 0, height = 0;  // logical pixels (1/96 inch at scale 1)
  bool frameless = true;
  bool resizable = true;
  Rgb background;            // the window's colour, and the ground the page is drawn on
  std::string_view iconPng;  // the application icon; empty leaves the desktop's default
};

struct RuntimeVersion {
  unsigned major = 0, minor = 0, micro = 0;
  friend auto operator<=>(const RuntimeVersion&, const RuntimeVersion&) = default;
};

// Knobs that only the test build of the program turns; the product leaves them all alone.
struct TestHooks {
  std::optional<RuntimeVersion> pretendRuntime;  // the runtime version the check sees
  // Windows: the runtime installer's address in place of the build's, and the installer run
  // without its signature checked (a stand-in that Microsoft did not sign).
  std::optional<std::string> runtimeInstaller;
  bool acceptUnsignedInstaller = false;
};

// The oldest WebKitGTK the Linux shell works with (webkit_web_view_evaluate_javascript); the
// Windows shell's oldest WebView2 runtime is win::kMinimumRuntime (win/runtime_check.h).
inline constexpr RuntimeVersion kMinimumRuntime{2, 40, 0};

// Runs the window until it is closed or the page quits, serving `methods` to the page; each
// call runs on a thread of its own, counted by `calls`. `startup` is the start-up hook: it
// gets the shell context on a thread of its own beside the page's first load. Returns an
// error when the shell cannot start (no display, runtime too old and refused). Fatal faults
// (no index.html, a web view setting that cannot be applied, the web process dying) end the
// process from inside. When `instances` listens (InstanceChannel::Role::First), later starts of
// the launcher bring the window to the front.
Status run(const WindowSettings& window, const std::vector<EmbeddedFile>& pageFiles,
           const calls::MethodTable& methods,
           std::function<void(std::shared_ptr<ShellContext>)> startup, calls::CallTracker& calls,
           InstanceChannel* instances = nullptr, const TestHooks& hooks = {});

// What the shell puts into the page's head for a method table's names: the message channel and
// the page runtime (inline scripts), and the resize band's cursors (an inline stylesheet).
// `channel` is the script expression of the object whose postMessage carries the page's
// messages to the shell: WebKit's script message handler, or WebView2's window.chrome.webview.
inline constexpr std::string_view kWebKitChannel = "window.webkit.messageHandlers.tolvaren";
inline constexpr std::string_view kWebView2Channel = "window.chrome.webview";
std::string pageRuntimeScript(const std::vector<std::string>& methodNames);
std::string pageRuntimeScript(const std::vector<std::string>& methodNames,
                              std::string_view channel);

}  // namespace tolvaren::shell
