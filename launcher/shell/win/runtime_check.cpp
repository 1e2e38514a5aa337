#include "shell/win/runtime_check.h"

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <string>

#include "base/strformat.h"
#include "local/log.h"
#include "net/http.h"
#include "shell/win/wide.h"

namespace tolvaren::shell::win {
namespace {

constexpr const wchar_t* kMissingText =
    L"The WebView2 runtime is required. Press Ok to download and install. Note: The installer "
    L"will download silently so please wait.";
constexpr const wchar_t* kOutdatedText =
    L"The WebView2 runtime needs updating. Press Ok to download and install. Note: The installer "
    L"will download silently so please wait.";
constexpr const wchar_t* kInstallFailedText =
    L"The runtime failed to install correctly. Please try again.";
constexpr const wchar_t* kInstallerName = L"MicrosoftEdgeWebview2Setup.exe";
constexpr const wchar_t* kMicrosoftSigner = L"Microsoft Corporation";

void errorBox(const std::wstring& text) {
  MessageBoxW(nullptr, text.c_str(), L"Error", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

// The installer's place: the temporary folder, under the name Microsoft gives it.
Result<std::wstring> installerPath() {
  wchar_t folder[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, folder);
  if (n == 0 || n > MAX_PATH) return Error("cannot find the temporary folder");
  return std::wstring(folder, n) + kInstallerName;
}

class FileHandle {
 public:
  explicit FileHandle(HANDLE h) : h_(h) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() {
    if (h_ != INVALID_HANDLE_VALUE && h_ != nullptr) CloseHandle(h_);
  }
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

Status download(const std::string& address, const std::wstring& path) {
  http::Client client;
  Result<http::Response> response = client.get(address);
  if (!response.ok()) return response.error();
  if (response->status != 200)
    return errorf("download of the WebView2 installer: http %d", response->status);
  FileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE)
    return errorf("cannot write %s: error %lu", narrow(path).c_str(), GetLastError());
  char buf[64 * 1024];
  for (;;) {
    Result<size_t> n = response->body.read(buf, sizeof buf);
    if (!n.ok()) return n.error();
    if (*n == 0) break;
    DWORD written = 0;
    if (!WriteFile(file.get(), buf, static_cast<DWORD>(*n), &written, nullptr) || written != *n)
      return errorf("cannot write %s: error %lu", narrow(path).c_str(), GetLastError());
  }
  return {};
}

// The signer's name from the verified signature's certificate chain.
std::wstring signerName(HANDLE stateData) {
  CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(stateData);
  CRYPT_PROVIDER_SGNR* signer =
      provider ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
  if (!signer || signer->csCertChain == 0 || !signer->pasCertChain[0].pCert) return {};
  wchar_t name[256] = L"";
  CertGetNameStringW(signer->pasCertChain[0].pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name,
                     256);
  return name;
}

// Authenticode, as the system checks it (a valid signature whose chain ends at a trusted root),
// and Microsoft as the signer.
Status verifySignature(const std::wstring& path) {
  WINTRUST_FILE_INFO file{};
  file.cbStruct = sizeof file;
  file.pcwszFilePath = path.c_str();
  WINTRUST_DATA data{};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  const LONG trust = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  const std::wstring signer = trust == ERROR_SUCCESS ? signerName(data.hWVTStateData) : L"";
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  if (trust != ERROR_SUCCESS)
    return Error("the WebView2 installer has no valid signature (" +
                 hresultText(static_cast<HRESULT>(trust)) + ")");
  if (signer != kMicrosoftSigner)
    return Error("the WebView2 installer is not signed by Microsoft (signed by \"" +
                 narrow(signer) + "\")");
  return {};
}

// Runs the installer with no arguments and waits for it: its exit code.
Result<DWORD> runInstaller(const std::wstring& path) {
  std::wstring commandLine = L"\"" + path + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &process))
    return errorf("cannot start the WebView2 installer: error %lu", GetLastError());
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  return code;
}

Status install(const RuntimeInstaller& installer) {
  Result<std::wstring> path = installerPath();
  if (!path.ok()) return path.error();
  debuglog::print("downloading the WebView2 installer from " + installer.address);
  Status fetched = download(installer.address, *path);
  Status checked = fetched.ok() && installer.checkSignature ? verifySignature(*path) : fetched;
  Result<DWORD> exitCode = checked.ok() ? runInstaller(*path) : Result<DWORD>(checked.error());
  DeleteFileW(path->c_str());  // also an installer that was refused: nothing unchecked stays
  if (!exitCode.ok()) {
    debuglog::print("WebView2 installer: " + exitCode.error().text());
    errorBox(wide(exitCode.error().text()));
    return exitCode.error();
  }
  debuglog::printf("WebView2 installer ended with exit code %lu", *exitCode);
  if (*exitCode != 0) errorBox(kInstallFailedText);
  return {};
}

}  // namespace

std::string hresultText(HRESULT hr) {
  return strformat("0x%08lx", static_cast<unsigned long>(hr));
}

Result<WebView2Loader> loadWebView2Loader() {
  // Beside the program only: never a DLL of that name from the working folder or the PATH.
  HMODULE module =
      LoadLibraryExW(L"WebView2Loader.dll", nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR);
  if (!module) return errorf("cannot load WebView2Loader.dll: error %lu", GetLastError());
  WebView2Loader loader;
  loader.createEnvironment = reinterpret_cast<decltype(loader.createEnvironment)>(
      reinterpret_cast<void*>(GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")));
  loader.availableVersion =
      reinterpret_cast<decltype(loader.availableVersion)>(reinterpret_cast<void*>(
          GetProcAddress(module, "GetAvailableCoreWebView2BrowserVersionString")));
  loader.compareVersions = reinterpret_cast<decltype(loader.compareVersions)>(
      reinterpret_cast<void*>(GetProcAddress(module, "CompareBrowserVersions")));
  if (!loader.createEnvironment || !loader.availableVersion || !loader.compareVersions)
    return Error("WebView2Loader.dll lacks the loader's entry points");
  return loader;
}

Status ensureRuntime(const WebView2Loader& loader, const RuntimeInstaller& installer) {
  CoTaskText version;
  const HRESULT asked = loader.availableVersion(nullptr, version.put());
  // No runtime at all answers "file not found" (or success with no version).
  if (FAILED(asked) && asked != HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))
    return Error("cannot ask for the WebView2 runtime's version: " + hresultText(asked));
  const bool missing = FAILED(asked) || !version.get();
  int order = 0;
  if (!missing && FAILED(loader.compareVersions(version.get(), kMinimumRuntime, &order)))
    order = -1;
  if (!missing && order >= 0) return {};
  const int answer =
      MessageBoxW(nullptr, missing ? kMissingText : kOutdatedText, L"Missing Requirements",
                  MB_OKCANCEL | MB_ICONWARNING | MB_SETFOREGROUND);
  if (answer != IDOK) return Error("WebView2 runtime not installed");
  return install(installer);
}

}  // namespace tolvaren::shell::win
