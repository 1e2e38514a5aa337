/*
 * Reads minisign public keys and signature texts and checks a message against them with
 * libsodium's Ed25519. The decode functions turn base64 lines of fixed size into PublicKey and
 * Signature and fail on the first thing that does not fit. verify() then picks the key by its id,
 * checks the signature over the message and last the global signature over the trusted comment.
 * timestampOf and fileNameOf read fields from such a comment, whose text is vouched for only once
 * verify() has returned Valid.
 */
#include "base/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>

#include "base/strformat.h"

namespace tolvaren::minisign {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// minisign writes comments of at most 1024 bytes.
constexpr size_t kMaxComment = 1024;

bool sodiumReady() {
  // Idempotent and safe from any thread; needed once before the first call.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::string_view trim(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// Exactly `size` bytes from standard base64 with its padding, nothing before or after.
bool decodeBase64(std::string_view text, unsigned char* out, size_t size) {
  // The padded length follows from the size: 42 bytes take 56 characters, 74 take 100.
  if (text.empty() || text.size() > 4 * ((size + 2) / 3)) return false;
  size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out, size, text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return false;
  // Given an end pointer, the decoder reports where it stopped instead of failing, so text left
  // over shows only here.
  return length == size && end == text.data() + text.size();
}

// The next line of `text` without its LF or CR LF; `text` moves past it.
std::string_view nextLine(std::string_view& text) {
  // At the end of the text this gives an empty line, so a signature with too few lines fails at
  // the check of a line it lacks.
  const size_t nl = text.find('\n');
  std::string_view line = text.substr(0, nl);
  text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

Result<PublicKey> decodePublicKey(std::string_view line) {
  line = trim(line);
  // Two bytes of algorithm, eight of key id, 32 of key.
  std::array<unsigned char, 2 + 8 + 32> raw{};
  if (!decodeBase64(line, raw.data(), raw.size()))
    return Error("not the base64 line of a minisign public key (56 characters, \"RWQ...\")");
  if (raw[0] != 'E' || raw[1] != 'd') return Error("not an Ed25519 minisign public key");
  PublicKey key;
  std::copy_n(raw.begin() + 2, key.id.size(), key.id.begin());
  std::copy_n(raw.begin() + 10, key.key.size(), key.key.begin());
  return key;
}

Result<std::vector<PublicKey>> decodePublicKeys(std::string_view text) {
  std::vector<PublicKey> keys;
  while (true) {
    const size_t comma = text.find(',');
    // An empty piece fails here, so empty text and a trailing comma are both errors.
    auto key = decodePublicKey(text.substr(0, comma));
    if (!key) return key.error();
    keys.push_back(*key);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  if (keys.size() > 2) return Error("at most two keys: the current one and the next");
  return keys;
}

Result<Signature> decodeSignature(std::string_view text) {
  const std::string_view untrusted = nextLine(text);
  const std::string_view signature = nextLine(text);
  const std::string_view trusted = nextLine(text);
  const std::string_view global = nextLine(text);
  if (untrusted.substr(0, kUntrustedPrefix.size()) != kUntrustedPrefix)
    return Error("no untrusted comment line");
  // Blank lines at the end are allowed.
  if (!trim(text).empty()) return Error("text after the global signature");

  std::array<unsigned char, 2 + 8 + 64> raw{};
  if (!decodeBase64(signature, raw.data(), raw.size()))
    return Error("the signature line is not base64 of 74 bytes");
  Signature sig;
  // "ED" signs a hash of the message, "Ed" the message itself; verify() follows this flag.
  if (raw[0] == 'E' && raw[1] == 'D') {
    sig.prehashed = true;
  } else if (!(raw[0] == 'E' && raw[1] == 'd')) {
    return Error("an unknown signature algorithm");
  }
  std::copy_n(raw.begin() + 2, sig.keyId.size(), sig.keyId.begin());
  std::copy_n(raw.begin() + 10, sig.signature.size(), sig.signature.begin());

  if (trusted.substr(0, kTrustedPrefix.size()) != kTrustedPrefix)
    return Error("no trusted comment line");
  sig.trustedComment = trusted.substr(kTrustedPrefix.size());
  if (sig.trustedComment.size() > kMaxComment) return Error("the trusted comment is too long");
  if (!decodeBase64(global, sig.globalSignature.data(), sig.globalSignature.size()))
    return Error("the global signature line is not base64 of 64 bytes");
  return sig;
}

std::string keyIdText(const KeyId& id) {
  std::string text;
  // The id's bytes go out last to first: 01 02 03 04 05 06 07 08 becomes 0807060504030201.
  for (auto b = id.rbegin(); b != id.rend(); ++b) text += strformat("%02X", *b);
  return text;
}

Verdict verify(const std::vector<PublicKey>& keys, const Signature& sig, std::string_view message) {
  const auto key =
      std::find_if(keys.begin(), keys.end(), [&](const PublicKey& k) { return k.id == sig.keyId; });
  if (key == keys.end()) return Verdict::UnknownKey;
  // Without a working library nothing can be checked, so the answer is a refusal.
  if (!sodiumReady()) return Verdict::BadSignature;

  const auto* bytes = reinterpret_cast<const unsigned char*>(message.data());
  size_t size = message.size();
  std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
  if (sig.prehashed) {
    crypto_generichash(digest.data(), digest.size(), bytes, size, nullptr, 0);
    bytes = digest.data();
    size = digest.size();
  }
  if (crypto_sign_verify_detached(sig.signature.data(), bytes, size, key->key.data()) != 0)
    return Verdict::BadSignature;

  // The global signature covers the 64 signature bytes followed by the comment, which ties the
  // comment to this one signature.
  std::string signedComment(sig.signature.begin(), sig.signature.end());
  signedComment += sig.trustedComment;
  if (crypto_sign_verify_detached(sig.globalSignature.data(),
                                  reinterpret_cast<const unsigned char*>(signedComment.data()),
                                  signedComment.size(), key->key.data()) != 0)
    return Verdict::BadTrustedComment;
  return Verdict::Valid;
}

std::optional<int64_t> timestampOf(std::string_view comment) {
  constexpr std::string_view kField = "timestamp:";
  for (size_t at = comment.find(kField); at != std::string_view::npos;
       at = comment.find(kField, at + 1)) {
    // The field counts only at the start or after a blank, so "mytimestamp:5 timestamp:7" gives 7.
    if (at > 0 && comment[at - 1] != ' ' && comment[at - 1] != '\t') continue;
    size_t end = at + kField.size();
    int64_t value = 0;
    size_t digits = 0;
    for (; end < comment.size() && std::isdigit(static_cast<unsigned char>(comment[end]));
         ++end, ++digits) {
      // Leaves room for one more digit: a value up to 922337203685477579 may grow, so the largest
      // result is 9223372036854775799 and nothing overflows.
      if (value > (INT64_MAX - 9) / 10) return std::nullopt;
      value = value * 10 + (comment[end] - '0');
    }
    if (digits == 0) return std::nullopt;
    // The first field in place decides: "timestamp:12x" gives nothing, even if a well-formed field
    // follows.
    if (end < comment.size() && comment[end] != ' ' && comment[end] != '\t') return std::nullopt;
    return value;
  }
  return std::nullopt;
}

std::optional<std::string_view> fileNameOf(std::string_view comment) {
  constexpr std::string_view kField = "file:";
  for (size_t at = comment.find(kField); at != std::string_view::npos;
       at = comment.find(kField, at + 1)) {
    // Only a tab sets this field off, as a name may hold blanks: "file:a b.json" gives "a b.json".
    // The result is a view into `comment`, so the caller's text must outlive it.
    if (at > 0 && comment[at - 1] != '\t') continue;
    const std::string_view rest = comment.substr(at + kField.size());
    return rest.substr(0, rest.find('\t'));
  }
  return std::nullopt;
}

}  // namespace tolvaren::minisign
