// The digest behind Sha256 on POSIX systems: OpenSSL's EVP interface.
#include <openssl/evp.h>

#include "base/sha256.h"

namespace tolvaren {

struct Sha256::State {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // EVP_MD_CTX_free accepts null, so a failed allocation needs no test here.
  ~State() { EVP_MD_CTX_free(ctx); }
};

void Sha256::Free::operator()(State* state) const {
  delete state;
}

Sha256::Sha256() : state_(new State) {
  // The context is tested first, so a failed allocation leaves ready_ false without reaching
  // EVP_DigestInit_ex.
  ready_ = state_->ctx && EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr) == 1;
}

Sha256::~Sha256() = default;

void Sha256::update(const void* data, size_t size) {
  EVP_DigestUpdate(state_->ctx, data, size);
}

void Sha256::finish(unsigned char (&out)[32]) {
  unsigned int len = 0;
  // SHA-256 yields 32 bytes, exactly the size of `out`.
  EVP_DigestFinal_ex(state_->ctx, out, &len);
}

}  // namespace tolvaren
