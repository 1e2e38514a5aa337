// Breaks WebView2's contract on purpose, to show that the stand-in notices: the program of
// contract_test.sh. Under Wine, with the stand-in beside it and a relay running, it prints one
// line per observation ("NAME: VALUE") for the script to compare, and the stand-in's report must
// then hold the faults it caused: a call from another thread, and objects never released.
#include <windows.h>

#include <cstdio>
#include <thread>

#include "shell/win/webview2.h"

using tolvaren::shell::win::ComPtr;
using tolvaren::shell::win::handler;

namespace {

ComPtr<ICoreWebView2Environment> environment;
ComPtr<ICoreWebView2Controller> controller;
ComPtr<ICoreWebView2> view;
bool inCall = false;

void say(const char* name, const char* value) {
  std::printf("%s: %s\n", name, value);
  std::fflush(stdout);
}

HRESULT onController(HRESULT result, ICoreWebView2Controller* created) {
  say("controller completion inside its call", inCall ? "yes" : "no");
  say("controller", SUCCEEDED(result) ? "created" : "failed");
  if (FAILED(result)) {
    PostQuitMessage(1);
    return S_OK;
  }
  controller = ComPtr<ICoreWebView2Controller>::share(created);
  controller->get_CoreWebView2(view.put());
  say("the window's thread answers", SUCCEEDED(view->Navigate(L"about:blank")) ? "yes" : "no");
  // Another thread: the runtime refuses, and the stand-in reports it.
  HRESULT elsewhere = S_OK;
  std::thread([&] { elsewhere = view->Navigate(L"about:blank"); }).join();
  say("another thread is refused", elsewhere == RPC_E_WRONG_THREAD ? "yes" : "no");
  // A reference never released: reported when the program ends.
  ICoreWebView2Settings* forgotten = nullptr;
  view->get_Settings(&forgotten);
  controller->Close();
  PostQuitMessage(0);
  return S_OK;
}

HRESULT onEnvironment(HRESULT result, ICoreWebView2Environment* created) {
  say("environment completion inside its call", inCall ? "yes" : "no");
  if (FAILED(result)) {
    say("environment", "failed");
    PostQuitMessage(1);
    return S_OK;
  }
  environment = ComPtr<ICoreWebView2Environment>::share(created);
  HWND window = CreateWindowExW(0, L"STATIC", L"probe", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300,
                                nullptr, nullptr, nullptr, nullptr);
  inCall = true;
  environment->CreateCoreWebView2Controller(
      window,
      handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(onController).get());
  inCall = false;
  return S_OK;
}

}  // namespace

int main() {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  HMODULE loader = LoadLibraryW(L"WebView2Loader.dll");
  auto create = reinterpret_cast<decltype(&CreateCoreWebView2EnvironmentWithOptions)>(
      reinterpret_cast<void*>(GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
  if (!create) return 2;
  inCall = true;
  create(nullptr, nullptr, nullptr,
         handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(onEnvironment).get());
  inCall = false;
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  view = {};
  controller = {};
  environment = {};
  CoUninitialize();
  return 0;
}
