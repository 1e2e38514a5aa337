// Any text as an address: the parser accepts it or refuses it and never crashes. An accepted
// address with a scheme and a host goes on the wire as requestURL(), which must name the same
// scheme, host and port and read back to itself. (An empty host is refused before sending.)
// The same input is also split as the launcher builds request addresses: the first byte picks
// a configured origin, the rest is the path appended to it. A path beginning with '/' must
// never move the request to another host or port, whatever follows.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "net/url.h"

namespace {

struct Origin {
  std::string_view text, scheme, host, port;
};

constexpr Origin kOrigins[] = {
    {"http://127.0.0.1:47811", "http", "127.0.0.1", "47811"},
    {"https://play.example.net", "https", "play.example.net", ""},
    {"http://[::1]:8080", "http", "[::1]", "8080"},
};

void checkWireForm(std::string_view address) {
  auto u = tolvaren::url::parse(address);
  if (!u || u->scheme.empty() || u->host.empty()) return;
  const std::string wire = u->requestURL();
  auto again = tolvaren::url::parse(wire);
  if (!again || again->scheme != u->scheme || again->host != u->host || again->port != u->port ||
      again->userinfo != u->userinfo || again->requestURL() != wire)
    __builtin_trap();
}

void checkOriginKept(const Origin& origin, std::string_view path) {
  if (path.empty() || path[0] != '/') return;
  const std::string address = std::string(origin.text) + std::string(path);
  auto u = tolvaren::url::parse(address);
  if (!u) return;
  if (u->scheme != origin.scheme || u->host != origin.host || u->port != origin.port ||
      !u->userinfo.empty() || !u->hasAuthority)
    __builtin_trap();
  // The wire form keeps the origin as written, followed by the path's own '/'.
  const std::string wire = u->requestURL();
  if (wire.compare(0, origin.text.size(), origin.text) != 0 || wire.size() <= origin.text.size() ||
      wire[origin.text.size()] != '/')
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  checkWireForm(text);
  if (size > 0) checkOriginKept(kOrigins[data[0] % std::size(kOrigins)], text.substr(1));
  return 0;
}
