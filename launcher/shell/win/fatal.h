// A web view call that must succeed for the window to work at all: its failure ends the start
// through the fatal path (shell/window_core.h), naming what could not be done.
#pragma once

#include <windows.h>

#include <string>

#include "shell/win/runtime_check.h"
#include "shell/window_core.h"

namespace tolvaren::shell::win {

inline void check(HRESULT hr, const char* what) {
  if (FAILED(hr)) failFatally(std::string("cannot ") + what + ": " + hresultText(hr));
}

}  // namespace tolvaren::shell::win
