// UTF-8 inside, UTF-16 at the system's and WebView2's calls (os/utf16_windows.h), and texts
// that WebView2 allocates.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "base/unique_handle.h"
#include "os/utf16_windows.h"

namespace tolvaren::shell::win {

using os::narrow;
using os::wide;

// A text that WebView2 or the system allocated with CoTaskMemAlloc, freed at the end.
class CoTaskText : public UniqueHandle<LPWSTR, &CoTaskMemFree> {
 public:
  std::string utf8() const { return get() ? narrow(get()) : std::string(); }
};

}  // namespace tolvaren::shell::win
