// The few COM objects the shell implements itself (completion and event handlers, the
// environment options) on one reference-counting base, and a holder for the ones it receives.
// mingw-w64 has no WRL, which Microsoft's samples use for both.
#pragma once

#include <windows.h>

#include <array>
#include <atomic>
#include <functional>
#include <utility>

namespace tolvaren::shell::win {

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
  ComPtr<U> query(REFIID iid) const {
    ComPtr<U> other;
    if (p_) p_->QueryInterface(iid, reinterpret_cast<void**>(other.put()));
    return other;
  }

 private:
  T* p_ = nullptr;
};

// The base: `Interfaces` are the COM interfaces the object answers, with their IIDs given at
// construction in the same order; IUnknown is the first of them.
template <class... Interfaces>
class ComObject : public Interfaces... {
 public:
  explicit ComObject(std::array<const IID*, sizeof...(Interfaces)> iids) : iids_(iids) {}
  virtual ~ComObject() = default;
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = find(iid, std::index_sequence_for<Interfaces...>{});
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
  template <size_t... I>
  void* find(REFIID iid, std::index_sequence<I...>) {
    void* found = nullptr;
    ((found = found ? found : (iid == *iids_[I] ? static_cast<Interfaces*>(this) : nullptr)), ...);
    if (!found && iid == IID_IUnknown) found = static_cast<First*>(this);
    return found;
  }
  using First = std::tuple_element_t<0, std::tuple<Interfaces...>>;

  std::array<const IID*, sizeof...(Interfaces)> iids_;
  std::atomic<ULONG> references_{1};
};

// A handler interface (one Invoke method) answered by a function.
template <class Interface, class Invoke>
class Handler;
template <class Interface, class... Args>
class Handler<Interface, HRESULT (STDMETHODCALLTYPE Interface::*)(Args...)> final
    : public ComObject<Interface> {
 public:
  Handler(const IID& iid, std::function<HRESULT(Args...)> fn)
      : ComObject<Interface>({&iid}), fn_(std::move(fn)) {}
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return fn_(args...); }

 private:
  std::function<HRESULT(Args...)> fn_;
};

// A new handler of `Interface` (whose IID is `iid`) calling `fn`, held once.
template <class Interface, class Fn>
ComPtr<Interface> handler(const IID& iid, Fn fn) {
  return ComPtr<Interface>::adopt(
      new Handler<Interface, decltype(&Interface::Invoke)>(iid, std::move(fn)));
}

}  // namespace tolvaren::shell::win
