// The few COM objects the shell implements itself (completion and event handlers) on one
// reference-counting base, a holder for the ones it receives, and each interface paired with its
// IID. mingw-w64 has no WRL, which Microsoft's samples use for both, and its __uuidof knows no
// interface of WebView2's header.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <tuple>
#include <utility>

namespace tolvaren::shell::win {

// The IID of `Interface`, in `value`: each interface the shell uses is paired with its IID once
// (shell/win/webview2.h); one without a pairing does not compile.
template <class Interface>
struct InterfaceId;

// Holds one reference to a COM object and releases it at the end.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(const ComPtr& other) : p_(other.p_) {
    if (p_) p_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~ComPtr() {
    if (p_) p_->Release();
  }
  // Takes over a reference the caller already owns.
  static ComPtr adopt(T* p) {
    ComPtr ptr;
    ptr.p_ = p;
    return ptr;
  }
  // Keeps a new reference to an object the caller only borrows.
  static ComPtr share(T* p) {
    if (p) p->AddRef();
    return adopt(p);
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For out-parameters: releases what is held and hands out the slot.
  T** put() {
    if (p_) p_->Release();
    p_ = nullptr;
    return &p_;
  }
  // The same object through another of its interfaces, or empty.
  template <class U>
  ComPtr<U> query() const {
    ComPtr<U> other;
    if (p_) p_->QueryInterface(InterfaceId<U>::value, reinterpret_cast<void**>(other.put()));
    return other;
  }

 private:
  T* p_ = nullptr;
};

// The base: `Interfaces` are the COM interfaces the object answers; the first of them answers
// for IUnknown too.
template <class... Interfaces>
class ComObject : public Interfaces... {
 public:
  ComObject() = default;
  virtual ~ComObject() = default;
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = find(iid);
    if (!*out) return E_NOINTERFACE;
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
  void* find(REFIID iid) {
    void* found = nullptr;
    ((found = found ? found
                    : (iid == InterfaceId<Interfaces>::value ? static_cast<Interfaces*>(this)
                                                             : nullptr)),
     ...);
    if (!found && iid == IID_IUnknown) found = static_cast<First*>(this);
    return found;
  }
  using First = std::tuple_element_t<0, std::tuple<Interfaces...>>;

  std::atomic<ULONG> references_{1};
};

// A handler interface (one Invoke method) answered by a function.
template <class Interface, class Invoke>
class Handler;
template <class Interface, class... Args>
class Handler<Interface, HRESULT (STDMETHODCALLTYPE Interface::*)(Args...)> final
    : public ComObject<Interface> {
 public:
  explicit Handler(std::function<HRESULT(Args...)> fn) : fn_(std::move(fn)) {}
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return fn_(args...); }

 private:
  std::function<HRESULT(Args...)> fn_;
};

// A new handler of `Interface` calling `fn`, held once.
template <class Interface, class Fn>
ComPtr<Interface> handler(Fn fn) {
  return ComPtr<Interface>::adopt(
      new Handler<Interface, decltype(&Interface::Invoke)>(std::move(fn)));
}

}  // namespace tolvaren::shell::win
