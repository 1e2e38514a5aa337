/*
 * Implements the option objects that WebView2 reads when its environment is created.
 * pageSchemeOptions fills in one scheme registration, hands it to an options object and returns
 * that; WebView2 then queries both through their COM getters. Strings and arrays handed out are
 * allocated with CoTaskMemAlloc and belong to the caller, while the registrations are shared by
 * reference count.
 */
#include "shell/win/options.h"

#include <string>
#include <vector>

namespace tolvaren::shell::win {
namespace {

// The extra character is for the terminator: two characters need (2 + 1) * 2 = 6 bytes with
// Windows' two-byte wchar_t. Returns null when memory runs out, which the getters report as
// E_OUTOFMEMORY.
LPWSTR copyText(const std::wstring& text) {
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (out) text.copy(out, text.size()), out[text.size()] = L'\0';
  return out;
}

class SchemeRegistration final : public ComObject<ICoreWebView2CustomSchemeRegistration> {
 public:
  explicit SchemeRegistration(std::wstring name)
      : ComObject({&IID_ICoreWebView2CustomSchemeRegistration}), name_(std::move(name)) {}

  HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) override {
    *name = copyText(name_);
    return *name ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* value) override {
    *value = treatAsSecure_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL value) override {
    treatAsSecure_ = value;
    return S_OK;
  }
  // No other origin may load from the scheme.
  HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
    *count = 0;
    *origins = nullptr;
    return S_OK;
  }
  // Refusing the setter keeps the list above empty for the object's whole life.
  HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32, LPCWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* value) override {
    *value = hasAuthority_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL value) override {
    hasAuthority_ = value;
    return S_OK;
  }

 private:
  std::wstring name_;
  // Both flags start out FALSE, so pageSchemeOptions has to set them before the registration is
  // used.
  BOOL treatAsSecure_ = FALSE;
  BOOL hasAuthority_ = FALSE;
};

class EnvironmentOptions final
    : public ComObject<ICoreWebView2EnvironmentOptions, ICoreWebView2EnvironmentOptions4> {
 public:
  EnvironmentOptions()
      : ComObject({&IID_ICoreWebView2EnvironmentOptions, &IID_ICoreWebView2EnvironmentOptions4}) {}
  ~EnvironmentOptions() override {
    for (ICoreWebView2CustomSchemeRegistration* r : schemes_) r->Release();
  }

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return text(arguments_, value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
    // Assigning a null pointer to a std::wstring is undefined, so null is stored as empty text.
    arguments_ = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return text(language_, value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
    language_ = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return text(L"94.0.992.31", value);
  }
  // The value is accepted but not kept: the getter keeps answering with its fixed version.
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* value) override {
    *value = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override {
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(
      UINT32* count, ICoreWebView2CustomSchemeRegistration*** out) override {
    *count = 0;
    *out = static_cast<ICoreWebView2CustomSchemeRegistration**>(
        CoTaskMemAlloc(schemes_.size() * sizeof(ICoreWebView2CustomSchemeRegistration*) + 1));
    // The byte added to the size keeps the request above zero when there are no schemes. On
    // failure the count is already 0, so the caller sees an empty list.
    if (!*out) return E_OUTOFMEMORY;
    for (ICoreWebView2CustomSchemeRegistration* r : schemes_) {
      // Each pointer handed out carries a reference of its own, which the caller must release.
      r->AddRef();
      (*out)[(*count)++] = r;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(
      UINT32 count, ICoreWebView2CustomSchemeRegistration** registrations) override {
    for (ICoreWebView2CustomSchemeRegistration* r : schemes_) r->Release();
    // Only the pointers are copied, so the caller's array need not outlive the call.
    schemes_.assign(registrations, registrations + count);
    for (ICoreWebView2CustomSchemeRegistration* r : schemes_) r->AddRef();
    return S_OK;
  }

 private:
  static HRESULT text(const std::wstring& from, LPWSTR* to) {
    *to = copyText(from);
    return *to ? S_OK : E_OUTOFMEMORY;
  }

  std::wstring arguments_, language_;
  // Raw pointers, each owning one reference: taken in SetCustomSchemeRegistrations, given back
  // when the list is replaced or in the destructor.
  std::vector<ICoreWebView2CustomSchemeRegistration*> schemes_;
};

}  // namespace

ComPtr<ICoreWebView2EnvironmentOptions> pageSchemeOptions() {
  // A new COM object starts with a count of 1, so adopt takes that reference over; share would add
  // a second one and leak the object.
  auto options = ComPtr<EnvironmentOptions>::adopt(new EnvironmentOptions);
  auto scheme = ComPtr<SchemeRegistration>::adopt(new SchemeRegistration(L"tolvaren"));
  // Secure: module scripts and crypto need a secure origin; the authority makes the origin
  // tolvaren://app.
  scheme->put_TreatAsSecure(TRUE);
  scheme->put_HasAuthorityComponent(TRUE);
  ICoreWebView2CustomSchemeRegistration* registrations[] = {scheme.get()};
  // The options take their own reference here, so the registration goes from 1 to 2 and survives
  // when `scheme` releases its own on return.
  options->SetCustomSchemeRegistrations(1, registrations);
  // share raises the count to 2 and the local holder drops it back to 1, leaving the caller as the
  // only owner.
  return ComPtr<ICoreWebView2EnvironmentOptions>::share(options.get());
}

}  // namespace tolvaren::shell::win
