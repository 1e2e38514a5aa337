/*
 * Looks up the newer DPI calls in user32 by name and falls back to older ones, or does nothing,
 * where they are absent. declarePerMonitorAwareness has to run before the first window is created.
 */
#include "shell/win/dpi.h"

namespace tolvaren::shell::win {
namespace {

template <class Function>
Function fromUser32(const char* name) {
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  return user32 ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(user32, name)))
                : nullptr;
}

}  // namespace

void declarePerMonitorAwareness() {
  using Set = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
  if (const auto set = fromUser32<Set>("SetProcessDpiAwarenessContext"))
    set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
}

int windowDpi(HWND window) {
  using Get = UINT(WINAPI*)(HWND);
  // Looked up on the first call and kept, null included.
  static const auto get = fromUser32<Get>("GetDpiForWindow");
  if (get) {
    // Zero means the call failed, for instance on an invalid handle, and leads to the screen's
    // value below.
    if (const UINT dpi = get(window)) return static_cast<int>(dpi);
  }
  int dpi = 0;
  if (HDC screen = GetDC(nullptr)) {
    dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
  }
  return dpi > 0 ? dpi : USER_DEFAULT_SCREEN_DPI;
}

int systemMetricForDpi(int index, int dpi) {
  using Get = int(WINAPI*)(int, UINT);
  static const auto get = fromUser32<Get>("GetSystemMetricsForDpi");
  return get ? get(index, static_cast<UINT>(dpi)) : GetSystemMetrics(index);
}

}  // namespace tolvaren::shell::win
