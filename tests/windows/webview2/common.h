// The stand-in's shared pieces: the report file (faults the test fails on), the count of live
// objects, the window thread's identity, text conversions, and the COM base every object of the
// stand-in derives from.
#pragma once

// winsock2.h goes before windows.h, which would otherwise bring the old winsock.
#include <winsock2.h>

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "webview2_stubs.h"

namespace standin {

// A line for the test: "fault: ..." lines fail it, "trace: ..." lines tell what happened.
void report(const std::string& line);
inline void fault(const std::string& what) {
  report("fault: " + what);
}
inline void trace(const std::string& what) {
  report("trace: " + what);
}

// Every object handed out is counted by its kind while it lives.
void objectBorn(const char* kind);
void objectDied(const char* kind);
// "Kind xN, ..." for the objects alive now, or empty.
std::string liveObjects();

// The thread that created the first environment: WebView2's objects belong to it.
void setWindowThread(DWORD thread);
// False (and a fault) when `method` is called on another thread.
bool onWindowThread(const char* method);

std::string narrow(const wchar_t* text);
std::wstring wide(const std::string& text);
// A copy in CoTaskMem, as WebView2 hands out text; null when out of memory.
LPWSTR coTaskText(const std::wstring& text);
HRESULT giveText(const std::wstring& text, LPWSTR* out);
std::string base64Encode(const std::string& bytes);
std::string base64Decode(const std::string& text);

// IUnknown over one generated stub (`Stub` derives from the interface chain it answers).
template <class Stub>
class Object : public Stub {
 public:
  explicit Object(const char* kind) : kind_(kind) { objectBorn(kind); }
  virtual ~Object() { objectDied(kind_); }
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    bool known = iid == IID_IUnknown;
    for (int i = 0; !known && i < Stub::kInterfaces; ++i) known = iid == Stub::interfaces()[i];
    if (!known) return E_NOINTERFACE;
    *out = static_cast<Stub*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 private:
  const char* kind_;
  std::atomic<ULONG> references_{1};
};

// One reference, released at the end.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(T* p, bool addRef) : p_(p) {
    if (p_ && addRef) p_->AddRef();
  }
  Ref(const Ref& other) : Ref(other.p_, true) {}
  Ref(Ref&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
  Ref& operator=(Ref other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~Ref() {
    if (p_) p_->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  T** put() {
    *this = Ref();
    return &p_;
  }

 private:
  T* p_ = nullptr;
};

// The handlers added for one event, each held once until removed or the web view goes.
template <class Handler>
class EventList {
 public:
  HRESULT add(Handler* handler, EventRegistrationToken* token) {
    if (!handler || !token) return E_INVALIDARG;
    token->value = ++next_;
    handlers_.emplace(token->value, Ref<Handler>(handler, true));
    return S_OK;
  }
  HRESULT remove(EventRegistrationToken token) {
    handlers_.erase(token.value);
    return S_OK;
  }
  // Each handler in the order added; one that removes another during the event still runs this
  // time, as the list is taken before the first call.
  template <class... Args>
  void raise(Args... args) {
    std::vector<Ref<Handler>> now;
    for (auto& [token, handler] : handlers_) now.push_back(handler);
    for (auto& handler : now) handler->Invoke(args...);
  }
  void clear() { handlers_.clear(); }
  bool empty() const { return handlers_.empty(); }

 private:
  int64_t next_ = 0;
  std::map<int64_t, Ref<Handler>> handlers_;
};

}  // namespace standin
