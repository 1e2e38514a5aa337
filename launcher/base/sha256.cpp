/*
 * Spells a digest as hex text and compares two such texts; the raw bytes come from finish(), which
 * each platform defines.
 */
#include "base/sha256.h"

namespace tolvaren {

std::string Sha256::hex() {
  unsigned char md[32];
  // Finishing closes the digest, so hex() comes once, after the last update().
  finish(md);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (unsigned char byte : md) {
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 15]);
  }
  return out;
}

bool digestEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Adding 32 turns 'A' (65) into 'a' (97); digits pass as they are.
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace tolvaren
