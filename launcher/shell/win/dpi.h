// The display's scale: per window and per monitor where the system says it (Windows 10 1607 and
// later), the system's own scale elsewhere. The calls are found at run time, so that the program
// still starts on the Windows 10 releases before them.
#pragma once

#include <windows.h>

namespace tolvaren::shell::win {

// Per-monitor (v2) awareness for a program started without its manifest's (Windows 10 1703 and
// later; the manifest declares it everywhere else).
void declarePerMonitorAwareness();
// The window's dots per inch (96 at scale 1).
int windowDpi(HWND window);
// A system metric (SM_CXFRAME, ...) at `dpi`.
int systemMetricForDpi(int index, int dpi);

}  // namespace tolvaren::shell::win
