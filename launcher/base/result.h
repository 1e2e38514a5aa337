// Errors as values: every operation returns its result or an error text, never throws across
// module boundaries.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace tolvaren {

// What kind of failure an error is, where a caller acts on the kind rather than the text.
enum class ErrorKind {
  General,
  Stalled,         // a server that sent nothing for the request's stall limit: worth another try
  ConnectionLost,  // refused, reset or cut, or a name that did not resolve: worth another try
  ServerBusy,      // 408, 429 or a 5xx the server may get over: worth another try
};

// A failure: always a non-empty text.
class Error {
 public:
  explicit Error(std::string text, ErrorKind kind = ErrorKind::General)
      : text_(std::move(text)), kind_(kind) {
    if (text_.empty()) text_ = "unknown error";
  }
  const std::string& text() const { return text_; }
  ErrorKind kind() const { return kind_; }
  // How long the server asked to be left alone (its Retry-After), in ms; -1: it did not say.
  long long retryAfterMs() const { return retryAfterMs_; }
  Error&& withRetryAfterMs(long long ms) && {
    retryAfterMs_ = ms;
    return std::move(*this);
  }

 private:
  std::string text_;
  ErrorKind kind_;
  long long retryAfterMs_ = -1;
};

// A value or an error, never both.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }

  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

// The outcome of an operation that returns an error alone.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Error error) : error_(std::move(error)) {}
  static Status Ok() { return {}; }

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return *error_; }

 private:
  std::optional<Error> error_;
};

}  // namespace tolvaren
