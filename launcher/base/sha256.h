// SHA-256 (FIPS 180-4) over a stream of bytes: the system's digest (OpenSSL on POSIX, CNG on
// Windows; sha256_openssl.cpp, sha256_cng.cpp beside this file) behind one class.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace tolvaren {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  // False when the library could not set the digest up (out of memory).
  bool ok() const { return ready_; }

  void update(const void* data, size_t size);
  // The digest of everything given so far, as 64 lower-case hexadecimal digits.
  std::string hex();

 private:
  // The 32 bytes of the digest (the system's part; hex() spells them).
  void finish(unsigned char (&out)[32]);

  struct State;
  struct Free {
    void operator()(State* state) const;
  };
  std::unique_ptr<State, Free> state_;
  bool ready_ = false;
};

// Whether two hex digests are equal without regard to letter case.
bool digestEquals(std::string_view a, std::string_view b);

}  // namespace tolvaren
