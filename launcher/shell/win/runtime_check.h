// Before any window: the WebView2 runtime's loader, the check that a runtime new enough is
// installed, and, when the player agrees, Microsoft's bootstrapper to install it.
#pragma once

#include <windows.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "WebView2.h"
#include "base/result.h"

namespace tolvaren::shell::win {

// The loader's entry points, from WebView2Loader.dll beside the program.
struct WebView2Loader {
  decltype(&CreateCoreWebView2EnvironmentWithOptions) createEnvironment = nullptr;
  decltype(&GetAvailableCoreWebView2BrowserVersionString) availableVersion = nullptr;
  decltype(&CompareBrowserVersions) compareVersions = nullptr;
};
Result<WebView2Loader> loadWebView2Loader();

// The oldest runtime the window works with.
inline constexpr const wchar_t* kMinimumRuntime = L"94.0.992.31";

struct RuntimeInstaller {
  std::string address;  // where the bootstrapper is downloaded from (a build setting)
  // Only the test build turns this off, for its stand-in installer: the product runs nothing
  // that does not carry Microsoft's valid signature.
  bool checkSignature = true;
  // Tests only: called with the file's path once it was checked, just before it starts.
  std::function<void(const std::wstring& path)> checked = nullptr;
};

// The most the bootstrapper may weigh (Microsoft's is about 2 MB).
inline constexpr size_t kMaxInstallerSize = 16 * 1024 * 1024;

// Downloads the bootstrapper into a private folder of the temporary folder, checks its
// signature and runs it with no arguments: its exit code. No box is shown; the folder is
// removed in every case.
Result<DWORD> runBootstrapper(const RuntimeInstaller& installer);

// Succeeds when a runtime of at least kMinimumRuntime is installed, or once the bootstrapper
// has run. Otherwise asks the player in the "Missing Requirements" box; Cancel fails with
// "WebView2 runtime not installed", and a download, signature or start that fails shows the
// "Error" box and fails with its text. An installer that ends with a failure is reported in the
// "Error" box and the start goes on.
// `pretend`, when given, stands for the version the loader reports (the test build's hook; an
// empty text: no runtime).
Status ensureRuntime(const WebView2Loader& loader, const RuntimeInstaller& installer,
                     const std::optional<std::wstring>& pretend = std::nullopt);

// The text of an HRESULT as the log shows it: "0x80070002".
std::string hresultText(HRESULT hr);

}  // namespace tolvaren::shell::win
