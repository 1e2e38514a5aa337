// Drives a message box of another program as a player would, for the launcher's start-up tests
// under Wine: box_driver TITLE ok|cancel [SECONDS]. Waits for the dialog with that title, prints
// its text ("text: ...", UTF-8) and whether a window of the launcher's class exists beside it
// ("launcher window: yes|no"), then presses the button. Exit status 1 when no such box came.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string utf8(const std::wstring& text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

std::wstring wide(const char* text) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), n);
  out.resize(static_cast<size_t>(n > 0 ? n - 1 : 0));
  return out;
}

BOOL CALLBACK collectText(HWND child, LPARAM found) {
  wchar_t name[32];
  GetClassNameW(child, name, 32);
  if (lstrcmpiW(name, L"Static") != 0) return TRUE;
  wchar_t text[1024];
  if (GetWindowTextW(child, text, 1024) > 0) *reinterpret_cast<std::wstring*>(found) += text;
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: box_driver TITLE ok|cancel [SECONDS]\n");
    return 2;
  }
  const std::wstring title = wide(argv[1]);
  const int button = std::string(argv[2]) == "ok" ? IDOK : IDCANCEL;
  const int seconds = argc > 3 ? std::atoi(argv[3]) : 60;
  HWND box = nullptr;
  for (int i = 0; i < seconds * 10 && !box; ++i) {
    box = FindWindowW(L"#32770", title.c_str());
    if (!box) Sleep(100);
  }
  if (!box) {
    std::printf("no box\n");
    return 1;
  }
  Sleep(300);  // the box's controls are made right after it
  std::wstring text;
  EnumChildWindows(box, collectText, reinterpret_cast<LPARAM>(&text));
  std::printf("text: %s\n", utf8(text).c_str());
  std::printf("launcher window: %s\n", FindWindowW(L"tolvaren-launcher", nullptr) ? "yes" : "no");
  std::fflush(stdout);
  PostMessageW(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
  return 0;
}
