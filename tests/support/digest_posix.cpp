/*
 * Gives the SHA-256 of data as 64 lowercase hex digits, computed by OpenSSL.
 */
#include <openssl/evp.h>

#include "update_fixtures.h"

namespace tolvaren::testing {

std::string sha256Hex(std::string_view data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    // High half first: byte 0x3a becomes "3" and then "a".
    out += kHex[md[i] >> 4];
    out += kHex[md[i] & 15];
  }
  return out;
}

}  // namespace tolvaren::testing
