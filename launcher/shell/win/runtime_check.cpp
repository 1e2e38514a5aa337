#include "shell/win/runtime_check.h"

#include <bcrypt.h>
#include <sddl.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <memory>
#include <string>

#include "base/strformat.h"
#include "base/unique_handle.h"
#include "local/log.h"
#include "net/http.h"
#include "os/user_windows.h"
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

void errorBox(const std::wstring& text) {
  MessageBoxW(nullptr, text.c_str(), L"Error", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

// A handle from CreateFileW, which answers INVALID_HANDLE_VALUE when it fails.
using FileHandle = UniqueHandle<HANDLE, &CloseHandle, -1>;

// A folder of our own under the temporary folder: a name nobody can guess or make first (it
// must not exist yet), open to this user alone, held open so that it cannot be renamed (and
// another folder put under its name), removed with what is in it at the end.
class PrivateFolder {
 public:
  static Result<std::unique_ptr<PrivateFolder>> make() {
    wchar_t temp[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    if (n == 0 || n > MAX_PATH) return Error("cannot find the temporary folder");
    unsigned char random[16];
    if (!BCRYPT_SUCCESS(
            BCryptGenRandom(nullptr, random, sizeof random, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
      return Error("cannot name a folder for the WebView2 installer");
    std::wstring path = std::wstring(temp, n) + L"tolvaren-webview2-";
    for (const unsigned char byte : random) path += wide(strformat("%02x", byte));
    const std::wstring sid = os::currentUserSid();
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const std::wstring sddl = L"D:P(A;OICI;FA;;;" + sid + L")";
    if (sid.empty() || !ConvertStringSecurityDescriptorToSecurityDescriptorW(
                           sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
      return Error("cannot describe the access of the WebView2 installer's folder");
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    const BOOL made = CreateDirectoryW(path.c_str(), &attributes);
    const DWORD error = GetLastError();
    LocalFree(descriptor);
    if (!made) return errorf("cannot make the folder %s: error %lu", narrow(path).c_str(), error);
    auto folder = std::make_unique<PrivateFolder>(std::move(path));
    if (!folder->held_)
      return errorf("cannot open the folder %s: error %lu", narrow(folder->path_).c_str(),
                    GetLastError());
    return folder;
  }
  // Renaming needs delete access, which this handle refuses to everyone else.
  explicit PrivateFolder(std::wstring path)
      : path_(std::move(path)),
        held_(CreateFileW(path_.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)) {}
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  ~PrivateFolder() {
    DeleteFileW(file(kInstallerName).c_str());
    held_.reset();  // a folder that is held cannot be removed
    RemoveDirectoryW(path_.c_str());
  }
  std::wstring file(const wchar_t* name) const { return path_ + L"\\" + name; }

 private:
  std::wstring path_;
  FileHandle held_;
};

Status download(const std::string& address, const std::wstring& path) {
  http::Client client;
  // The address is the build's https link; a redirect may lead to a CDN, never to plain http.
  Result<http::Response> response =
      client.get(address, http::RequestOptions{http::Redirects::KeepHttps, 0});
  if (!response.ok()) return response.error();
  if (response->status != 200)
    return errorf("download of the WebView2 installer: http %d", response->status);
  if (response->contentLength > static_cast<int64_t>(kMaxInstallerSize))
    return http::tooLarge("WebView2 installer", kMaxInstallerSize);
  FileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return errorf("cannot write %s: error %lu", narrow(path).c_str(), GetLastError());
  char buf[64 * 1024];
  size_t total = 0;
  for (;;) {
    Result<size_t> n = response->body.read(buf, sizeof buf);
    if (!n.ok()) return n.error();
    if (*n == 0) break;
    total += *n;
    if (total > kMaxInstallerSize) return http::tooLarge("WebView2 installer", kMaxInstallerSize);
    DWORD written = 0;
    if (!WriteFile(file.get(), buf, static_cast<DWORD>(*n), &written, nullptr) || written != *n)
      return errorf("cannot write %s: error %lu", narrow(path).c_str(), GetLastError());
  }
  return {};
}

// The signer's leaf certificate's name, for the error text.
std::wstring signerName(CRYPT_PROVIDER_SGNR* signer) {
  if (!signer || signer->csCertChain == 0 || !signer->pasCertChain[0].pCert) return {};
  wchar_t name[256] = L"";
  CertGetNameStringW(signer->pasCertChain[0].pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name,
                     256);
  return name;
}

// Whether the signer's chain ends in one of Microsoft's own roots (the system's policy for
// that, which knows the roots by their keys): a display name can be had by anyone a public
// authority will certify as "Microsoft Corporation", a Microsoft root cannot.
bool microsoftRooted(CRYPT_PROVIDER_SGNR* signer) {
  if (!signer || !signer->pChainContext) return false;
  CERT_CHAIN_POLICY_PARA para{};
  para.cbSize = sizeof para;
  // The code-signing roots Microsoft uses, not only the 2011 product root.
  para.dwFlags = MICROSOFT_ROOT_CERT_CHAIN_POLICY_CHECK_APPLICATION_ROOT_FLAG;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof status;
  return CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_MICROSOFT_ROOT, signer->pChainContext,
                                          &para, &status) &&
         status.dwError == 0;
}

// Authenticode of the open file, as the system checks it (a valid signature whose chain ends at
// a trusted root, no certificate on it revoked), and a Microsoft root at the chain's end.
// Revocation: every certificate of the chain is checked, against the authorities' lists where
// the machine reaches them. Offline, the check fails and nothing runs: the bootstrapper needs
// the network to do anything anyway, so refusing it then costs the player nothing.
Status verifySignature(HANDLE file, const std::wstring& path) {
  WINTRUST_FILE_INFO info{};
  info.cbStruct = sizeof info;
  info.pcwszFilePath = path.c_str();
  info.hFile = file;  // the bytes checked are those of the handle that keeps them unchanged
  WINTRUST_DATA data{};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
  data.dwProvFlags = WTD_REVOCATION_CHECK_CHAIN;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &info;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  const LONG trust = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  std::wstring signer;
  bool rooted = false;
  if (trust == ERROR_SUCCESS) {
    CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(data.hWVTStateData);
    CRYPT_PROVIDER_SGNR* first =
        provider ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
    signer = signerName(first);
    rooted = microsoftRooted(first);
  }
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  if (trust != ERROR_SUCCESS)
    return Error("the WebView2 installer has no valid signature (" +
                 hresultText(static_cast<HRESULT>(trust)) + ")");
  if (!rooted)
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
  debuglog::print("downloading the WebView2 installer from " + installer.address);
  Result<DWORD> exitCode = runBootstrapper(installer);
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

Result<DWORD> runBootstrapper(const RuntimeInstaller& installer) {
  Result<std::unique_ptr<PrivateFolder>> folder = PrivateFolder::make();
  if (!folder.ok()) return folder.error();
  const std::wstring path = (*folder)->file(kInstallerName);
  Status fetched = download(installer.address, path);
  if (!fetched.ok()) return fetched.error();
  // From the check to the end of the run, the file stays open for reading with writes and
  // deletes (renames too) refused to everyone: what starts is what was checked. (Starting the
  // program only reads it, which this handle allows.) A link put in its place in between is
  // opened as itself and refused, so the path names the very file the handle holds.
  FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) return errorf("cannot open %s: error %lu", narrow(path).c_str(), GetLastError());
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0)
    return errorf("%s is not the file downloaded", narrow(path).c_str());
  if (installer.checkSignature) {
    Status checked = verifySignature(file.get(), path);
    if (!checked.ok()) return checked.error();
  }
  if (installer.checked) installer.checked(path);
  return runInstaller(path);
}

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

Status ensureRuntime(const WebView2Loader& loader, const RuntimeInstaller& installer,
                     const std::optional<std::wstring>& pretend) {
  CoTaskText version;
  const HRESULT asked = pretend ? S_OK : loader.availableVersion(nullptr, version.put());
  // No runtime at all answers "file not found" (or success with no version).
  if (FAILED(asked) && asked != HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))
    return Error("cannot ask for the WebView2 runtime's version: " + hresultText(asked));
  const wchar_t* found = pretend ? (pretend->empty() ? nullptr : pretend->c_str()) : version.get();
  const bool missing = FAILED(asked) || !found;
  int order = 0;
  if (!missing && FAILED(loader.compareVersions(found, kMinimumRuntime, &order))) order = -1;
  if (!missing && order >= 0) return {};
  const int answer =
      MessageBoxW(nullptr, missing ? kMissingText : kOutdatedText, L"Missing Requirements",
                  MB_OKCANCEL | MB_ICONWARNING | MB_SETFOREGROUND);
  if (answer != IDOK) return Error("WebView2 runtime not installed");
  return install(installer);
}

}  // namespace tolvaren::shell::win
