/*
 * Computes a SHA-256 digest through Windows CNG and returns it as 64 lowercase hex digits,
 * throwing when a step of the call chain fails.
 */
#include <windows.h>
// after windows.h
#include <bcrypt.h>

#include <stdexcept>

#include "update_fixtures.h"

namespace tolvaren::testing {

std::string sha256Hex(std::string_view data) {
  unsigned char md[32];
  BCRYPT_ALG_HANDLE alg = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  const bool ok = ::BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0) >= 0 &&
                  ::BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0) >= 0 &&
                  ::BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())),
                                   static_cast<ULONG>(data.size()), 0) >= 0 &&
                  ::BCryptFinishHash(hash, md, sizeof md, 0) >= 0;
  // Both handles are released before the throw, the hash ahead of the provider it came from; a
  // step that was not reached leaves its handle null.
  if (hash) ::BCryptDestroyHash(hash);
  if (alg) ::BCryptCloseAlgorithmProvider(alg, 0);
  if (!ok) throw std::runtime_error("SHA-256 through CNG failed");
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : md) {
    // High half first: 0xa7 gives 'a', then '7'.
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

}  // namespace tolvaren::testing
