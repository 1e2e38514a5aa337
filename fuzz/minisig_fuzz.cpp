// Any signature file a server sends beside the manifest: the decoder answers with a signature or
// an error and never crashes; what it accepts has a one-line trusted comment of at most 1024
// bytes, a signing time read from it without overflow, and never verifies without its key.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/minisign.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto sig = tolvaren::minisign::decodeSignature(text);
  if (!sig) {
    if (sig.error().text().empty()) __builtin_trap();
    return 0;
  }
  if (sig->trustedComment.size() > 1024 || sig->trustedComment.find('\n') != std::string::npos)
    __builtin_trap();
  if (auto at = tolvaren::minisign::timestampOf(sig->trustedComment); at && *at < 0)
    __builtin_trap();
  const std::vector<tolvaren::minisign::PublicKey> none;
  if (tolvaren::minisign::verify(none, *sig, text) != tolvaren::minisign::Verdict::UnknownKey)
    __builtin_trap();
  return 0;
}
