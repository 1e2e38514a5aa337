// The digest behind Sha256 on Windows: the system's CNG (bcrypt), so the Windows programs need
// no cryptography library of their own.
#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "base/sha256.h"

namespace tolvaren {
namespace {

// One provider for the process, opened on first use and kept: opening it costs far more than
// a digest of a small file.
BCRYPT_ALG_HANDLE provider() {
  static const BCRYPT_ALG_HANDLE algorithm = [] {
    BCRYPT_ALG_HANDLE h = nullptr;
    if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
      return static_cast<BCRYPT_ALG_HANDLE>(nullptr);
    return h;
  }();
  return algorithm;
}

}  // namespace

struct Sha256::State {
  BCRYPT_HASH_HANDLE hash = nullptr;
  std::vector<unsigned char> object;  // the hash's working memory, which the caller provides
  ~State() {
    if (hash) ::BCryptDestroyHash(hash);
  }
};

void Sha256::Free::operator()(State* state) const {
  delete state;
}

Sha256::Sha256() : state_(new State) {
  const BCRYPT_ALG_HANDLE algorithm = provider();
  if (!algorithm) return;
  DWORD objectSize = 0, written = 0;
  if (!BCRYPT_SUCCESS(::BCryptGetProperty(algorithm, BCRYPT_OBJECT_LENGTH,
                                          reinterpret_cast<PUCHAR>(&objectSize), sizeof objectSize,
                                          &written, 0)))
    return;
  state_->object.resize(objectSize);
  ready_ = BCRYPT_SUCCESS(::BCryptCreateHash(algorithm, &state_->hash, state_->object.data(),
                                             objectSize, nullptr, 0, 0));
}

Sha256::~Sha256() = default;

void Sha256::update(const void* data, size_t size) {
  if (!ready_) return;
  // BCryptHashData takes a 32-bit length.
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (size > 0) {
    const ULONG piece = size > (1u << 30) ? (1u << 30) : static_cast<ULONG>(size);
    ::BCryptHashData(state_->hash, const_cast<PUCHAR>(bytes), piece, 0);
    bytes += piece;
    size -= piece;
  }
}

void Sha256::finish(unsigned char (&out)[32]) {
  if (!ready_ || !BCRYPT_SUCCESS(::BCryptFinishHash(state_->hash, out, sizeof out, 0)))
    std::fill(std::begin(out), std::end(out), 0);
}

}  // namespace tolvaren
