// The loader's entry points, as the program calls them from WebView2Loader.dll beside it.
//
// Test-only: the runtime's version is TOLVAREN_WEBVIEW2_VERSION (the relay's Chromium), the
// browser is the relay at TOLVAREN_WEBVIEW2_RELAY, and faults go to the file named by
// TOLVAREN_WEBVIEW2_REPORT. Without a version the runtime counts as not installed.
#include "view.h"

#include <objbase.h>

#include <cwchar>

using namespace standin;

namespace {

// The schemes the program registers, read through the options' own interface.
std::vector<Scheme> customSchemes(ICoreWebView2EnvironmentOptions* options) {
  std::vector<Scheme> schemes;
  if (!options) return schemes;
  Ref<ICoreWebView2EnvironmentOptions4> options4;
  if (FAILED(options->QueryInterface(IID_ICoreWebView2EnvironmentOptions4,
                                     reinterpret_cast<void**>(options4.put()))))
    return schemes;
  UINT32 count = 0;
  ICoreWebView2CustomSchemeRegistration** registrations = nullptr;
  if (FAILED(options4->GetCustomSchemeRegistrations(&count, &registrations))) return schemes;
  for (UINT32 i = 0; i < count; ++i) {
    Ref<ICoreWebView2CustomSchemeRegistration> registration(registrations[i], false);
    LPWSTR name = nullptr;
    BOOL authority = FALSE;
    registration->get_SchemeName(&name);
    registration->get_HasAuthorityComponent(&authority);
    schemes.push_back({narrow(name), authority != FALSE});
    CoTaskMemFree(name);
  }
  CoTaskMemFree(registrations);
  return schemes;
}

// "A.B.C.D" and anything after a space (a channel's name) left aside.
std::vector<long> versionParts(PCWSTR version) {
  std::vector<long> parts;
  for (const wchar_t* at = version; at && *at && *at != L' ';) {
    wchar_t* end = nullptr;
    parts.push_back(std::wcstol(at, &end, 10));
    if (end == at) break;
    at = *end == L'.' ? end + 1 : end;
    if (*end != L'.') break;
  }
  return parts;
}

}  // namespace

extern "C" {

HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environmentCreatedHandler) {
  if (!environmentCreatedHandler) return E_POINTER;
  // The runtime's objects live in a single-threaded apartment: the window's thread.
  APTTYPE type{};
  APTTYPEQUALIFIER qualifier{};
  const HRESULT apartment = CoGetApartmentType(&type, &qualifier);
  if (FAILED(apartment)) {
    fault("environment asked for before COM was started on the thread");
    return CO_E_NOTINITIALIZED;
  }
  if (type != APTTYPE_STA && type != APTTYPE_MAINSTA) {
    fault("environment asked for outside a single-threaded apartment");
    return RPC_E_CHANGED_MODE;
  }
  setWindowThread(GetCurrentThreadId());
  auto* environment = new Environment(customSchemes(environmentOptions), environmentCreatedHandler);
  environment->start();
  return S_OK;
}

HRESULT STDAPICALLTYPE GetAvailableCoreWebView2BrowserVersionString(PCWSTR, LPWSTR* versionInfo) {
  if (!versionInfo) return E_POINTER;
  *versionInfo = nullptr;
  wchar_t version[128];
  if (!GetEnvironmentVariableW(L"TOLVAREN_WEBVIEW2_VERSION", version, 128))
    return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  return giveText(version, versionInfo);
}

HRESULT STDAPICALLTYPE CompareBrowserVersions(PCWSTR version1, PCWSTR version2, int* result) {
  if (!version1 || !version2 || !result) return E_INVALIDARG;
  const std::vector<long> a = versionParts(version1), b = versionParts(version2);
  if (a.size() != 4 || b.size() != 4) return E_INVALIDARG;
  *result = a < b ? -1 : a > b ? 1 : 0;
  return S_OK;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  // Whatever the program still holds when it ends was never released.
  if (reason == DLL_PROCESS_DETACH) {
    const std::string alive = liveObjects();
    if (!alive.empty()) fault("alive when the program ended: " + alive);
    trace("program ended");
  }
  return TRUE;
}

}  // extern "C"
