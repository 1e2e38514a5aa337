// minisign signatures (the format of the `minisign` tool): public keys and signature files read
// from their text, and a signature checked against the bytes it signs. Ed25519 and BLAKE2b come
// from libsodium, the library minisign itself is built on.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tolvaren::minisign {

using KeyId = std::array<unsigned char, 8>;

struct PublicKey {
  KeyId id{};
  std::array<unsigned char, 32> key{};
};

struct Signature {
  bool prehashed = false;  // "ED": the signature is over the BLAKE2b-512 of the bytes, else "Ed"
  KeyId keyId{};
  std::array<unsigned char, 64> signature{};
  std::string trustedComment;                       // the text after "trusted comment: "
  std::array<unsigned char, 64> globalSignature{};  // over signature || trustedComment
};

// The base64 line of a public key file ("RWQ..."), white space around it allowed.
Result<PublicKey> decodePublicKey(std::string_view line);
// One key, or two separated by a comma (the current key and the next one).
Result<std::vector<PublicKey>> decodePublicKeys(std::string_view text);

// A .minisig file: an untrusted comment line, the signature line, the trusted comment line and
// the global signature line; CR LF line ends are accepted.
Result<Signature> decodeSignature(std::string_view text);

// The key id as minisign prints it: 16 upper-case hex digits, last byte first.
std::string keyIdText(const KeyId& id);

enum class Verdict { Valid, UnknownKey, BadSignature, BadTrustedComment };

// Checks `sig` against `message` with the key of its key id among `keys`, then the trusted
// comment's global signature.
Verdict verify(const std::vector<PublicKey>& keys, const Signature& sig, std::string_view message);

// The number after "timestamp:" in a trusted comment (at its start or after white space), or
// none when the comment carries no such field.
std::optional<int64_t> timestampOf(std::string_view trustedComment);
// The file name after "file:" in a trusted comment (at its start or after a tab, up to the next
// tab, as minisign writes it: a name may hold spaces), or none when the comment names no file.
std::optional<std::string_view> fileNameOf(std::string_view trustedComment);

}  // namespace tolvaren::minisign
