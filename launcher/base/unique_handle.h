// One owner for any native handle (a descriptor, a GObject reference, a Win32 handle, memory a
// library allocated): released when the owner goes, unless released first.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

namespace tolvaren {

// Owns one handle of type T and hands it to `Release` at the end, unless it is `Invalid`, the
// value that holds nothing (T{} unless given). A pointer-like handle's sentinel may be given as
// its number: Win32's INVALID_HANDLE_VALUE is (HANDLE)-1, which no template argument can spell.
template <typename T, auto Release, auto Invalid = T{}>
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(T value) : value_(value) {}
  UniqueHandle(UniqueHandle&& other) noexcept : value_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  T get() const { return value_; }
  explicit operator bool() const { return value_ != invalid(); }
  T release() { return std::exchange(value_, invalid()); }
  void reset(T value = invalid()) {
    if (value_ != invalid()) Release(value_);
    value_ = value;
  }
  // For out-parameters: releases what is held and hands out the slot.
  T* put() {
    reset();
    return &value_;
  }

 private:
  static T invalid() {
    if constexpr (std::is_pointer_v<T> && std::is_integral_v<decltype(Invalid)>)
      return reinterpret_cast<T>(static_cast<std::intptr_t>(Invalid));
    else
      return Invalid;
  }

  T value_ = invalid();
};

}  // namespace tolvaren
