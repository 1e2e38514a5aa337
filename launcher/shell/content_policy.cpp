#include "shell/content_policy.h"

#include "base/base64.h"
#include "base/sha256.h"

namespace tolvaren::shell {
namespace {

// The 32 bytes behind a digest's hexadecimal spelling.
std::string digestBytes(const std::string& hex) {
  auto value = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(value(hex[i]) << 4 | value(hex[i + 1]));
  return bytes;
}

// The digests of the inline elements `tag` in `head`, each as a policy source.
std::string inlineDigests(std::string_view head, std::string_view tag) {
  std::string open("<"), close("</");
  open.append(tag).append(">");
  close.append(tag).append(">");
  std::string sources;
  for (size_t at = head.find(open); at != std::string_view::npos; at = head.find(open, at)) {
    const size_t start = at + open.size();
    const size_t end = head.find(close, start);
    if (end == std::string_view::npos) break;
    Sha256 digest;
    digest.update(head.data() + start, end - start);
    sources.append(" 'sha256-").append(base64Encode(digestBytes(digest.hex()))).append("'");
    at = end + close.size();
  }
  return sources;
}

}  // namespace

std::string contentPolicy(std::string_view head) {
  // Images may also be inlined by the page's build as data: addresses. Styles set through the
  // DOM (element.style) are not inline styles and need no allowance. (Built by appending:
  // GCC 12 warns falsely on "literal" + temporary string at -O3, its bug 105651.)
  std::string policy("default-src 'none'; script-src 'self'");
  policy.append(inlineDigests(head, "script"))
      .append("; style-src 'self'")
      .append(inlineDigests(head, "style"))
      .append(
          "; img-src 'self' data:; font-src 'self'; connect-src 'self'; media-src 'self'; "
          "manifest-src 'self'; base-uri 'none'; form-action 'none'");
  return policy;
}

std::string withContentPolicy(std::string_view head) {
  std::string served("<meta http-equiv=\"Content-Security-Policy\" content=\"");
  served.append(contentPolicy(head)).append("\">").append(head);
  return served;
}

}  // namespace tolvaren::shell
