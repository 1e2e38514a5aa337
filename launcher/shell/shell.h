// The desktop web-view shell as the rest of the program sees it: run the main window with the
// embedded page until it closes. One backend per platform implements run(); on Linux it is
// GTK 3 + WebKitGTK (gtk/).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app.h"
#include "bridge.h"
#include "page_tree.h"
#include "result.h"

namespace tolvaren::shell {

struct Rgba {
  unsigned char red = 0, green = 0, blue = 0, alpha = 0;
};

struct WindowSettings {
  std::string title;
  int width = 0, height = 0;  // logical pixels (1/96 inch at scale 1)
  bool frameless = true;
  bool resizable = true;
  Rgba background;  // the window is painted in this colour opaque; the web view is see-through
  std::string_view iconPng;  // the application icon; empty leaves the desktop's default
};

struct RuntimeVersion {
  unsigned major = 0, minor = 0, micro = 0;
  friend auto operator<=>(const RuntimeVersion&, const RuntimeVersion&) = default;
};

// Knobs that only the test build of the program turns; the product leaves them all alone.
struct TestHooks {
  std::optional<RuntimeVersion> pretendRuntime;  // the runtime version the check sees
  std::function<void(bridge::MethodTable&, App&)> extendMethods;
};

// The oldest WebKitGTK the shell works with (webkit_web_view_evaluate_javascript).
inline constexpr RuntimeVersion kMinimumRuntime{2, 40, 0};

// Runs the window until it is closed or the page quits. Returns an error when the shell cannot
// start (no display, runtime too old and refused). Fatal faults (no index.html, a web view
// setting that cannot be applied, the web process dying) end the process from inside.
Status run(const WindowSettings& window, const std::vector<EmbeddedFile>& pageFiles, App& app,
           const TestHooks& hooks = {});

// Page calls whose method has not returned yet; main cuts them off rather than letting them
// outlive App.
size_t callsInFlight();

// The page runtime script for a method table's names, as shipped in the page's head.
std::string pageRuntimeScript(const std::vector<std::string>& methodNames);

}  // namespace tolvaren::shell
