// UTF-8 inside, UTF-16 at the system's and WebView2's calls (os/utf16_windows.h), and texts
// that WebView2 allocates.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "os/utf16_windows.h"

namespace tolvaren::shell::win {

using os::narrow;
using os::wide;

// A text that WebView2 or the system allocated with CoTaskMemAlloc, freed at the end.
class CoTaskText {
 public:
  CoTaskText() = default;
  CoTaskText(const CoTaskText&) = delete;
  CoTaskText& operator=(const CoTaskText&) = delete;
  ~CoTaskText() { CoTaskMemFree(text_); }
  LPWSTR* put() {
    CoTaskMemFree(text_);
    text_ = nullptr;
    return &text_;
  }
  const wchar_t* get() const { return text_; }
  std::string utf8() const { return text_ ? narrow(text_) : std::string(); }

 private:
  LPWSTR text_ = nullptr;
};

}  // namespace tolvaren::shell::win
