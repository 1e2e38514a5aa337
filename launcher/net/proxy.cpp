/*
 * Chooses between a proxy and a direct connection from the values of a few variables.
 * ProxyRules::parse does the splitting and lower-casing once, so that proxyFor and exempt only
 * read the stored fields. proxyFor picks the proxy by scheme, passes over it for loopback hosts,
 * then lets exempt walk the NO_PROXY entries until one matches. Names are compared as text and
 * never resolved; address literals are compared as parsed bytes.
 */
#include "net/proxy.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "os/os.h"

namespace tolvaren::http {
namespace {

// std::tolower needs an unsigned char value: a negative plain char, as a byte above 0x7F may be,
// is undefined behaviour there.
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char ch) { return std::tolower(ch); });
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// A variable set to an empty text counts as unset, so the lower-case name is still tried. The
// upper-case one wins when both hold text.
std::string envAny(const char* upper, const char* lowerName) {
  if (const char* v = std::getenv(upper); v && *v) return v;
  if (const char* v = std::getenv(lowerName); v && *v) return v;
  return {};
}

// The address's version (4 or 6) goes to `family`.
bool parseIP(const std::string& text, std::array<unsigned char, 16>& out, int& family) {
  family = os::parseAddress(text, out);
  return family != 0;
}

// Expects an IPv6 host without its brackets, as proxyFor passes it. A name that is no address
// literal, other than "localhost", is not loopback.
bool isLoopback(const std::string& host) {
  if (host == "localhost") return true;
  std::array<unsigned char, 16> ip{};
  int family = 0;
  if (!parseIP(host, ip, family)) return false;
  if (family == 4) return ip[0] == 127;
  static const std::array<unsigned char, 16> kV6Loopback{0, 0, 0, 0, 0, 0, 0, 0,
                                                         0, 0, 0, 0, 0, 0, 0, 1};
  if (ip == kV6Loopback) return true;
  // IPv4-mapped 127.x.y.z
  static const unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  return std::memcmp(ip.data(), kMapped, 12) == 0 && ip[12] == 127;
}

// `cidr` must contain a '/', which exempt checks before it calls. A malformed range or one of the
// other address family matches nothing.
bool cidrContains(const std::string& cidr, const std::string& host) {
  const size_t slash = cidr.find('/');
  std::array<unsigned char, 16> net{}, ip{};
  int netFamily = 0, ipFamily = 0;
  if (!parseIP(cidr.substr(0, slash), net, netFamily) || !parseIP(host, ip, ipFamily) ||
      netFamily != ipFamily)
    return false;
  const std::string bitsText = cidr.substr(slash + 1);
  // Three digits at most keep atoi in range: "999" still converts, and the check against maxBits
  // then refuses it.
  if (bitsText.empty() || bitsText.size() > 3 ||
      !std::all_of(bitsText.begin(), bitsText.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  const int maxBits = netFamily == 4 ? 32 : 128;
  const int bits = std::atoi(bitsText.c_str());
  if (bits > maxBits) return false;
  for (int i = 0; i < bits; ++i) {
    const int mask = 0x80 >> (i % 8);
    if ((net[i / 8] & mask) != (ip[i / 8] & mask)) return false;
  }
  return true;
}

bool endsWith(const std::string& s, const std::string& suffix) {
  // The size check comes first because the subtraction would wrap for a suffix longer than the
  // text.
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

ProxyRules ProxyRules::parse(std::string_view httpProxy, std::string_view httpsProxy,
                             std::string_view noProxy, bool cgi) {
  ProxyRules rules;
  if (!cgi) rules.httpProxy_ = std::string(httpProxy);
  rules.httpsProxy_ = std::string(httpsProxy);
  size_t start = 0;
  while (start <= noProxy.size()) {
    size_t comma = noProxy.find(',', start);
    if (comma == std::string_view::npos) comma = noProxy.size();
    const std::string entry = lower(trim(noProxy.substr(start, comma - start)));
    // Dropping empty entries, as from "a,,b" or a trailing comma, is what lets exempt call front()
    // on each entry.
    if (!entry.empty()) rules.noProxy_.push_back(entry);
    start = comma + 1;
  }
  return rules;
}

ProxyRules ProxyRules::fromEnvironment() {
  return parse(envAny("HTTP_PROXY", "http_proxy"), envAny("HTTPS_PROXY", "https_proxy"),
               envAny("NO_PROXY", "no_proxy"), std::getenv("REQUEST_METHOD") != nullptr);
}

bool ProxyRules::exempt(std::string host, const std::string& port) const {
  host = lower(host);
  if (host.size() > 1 && host.front() == '[') host = host.substr(1, host.size() - 2);
  for (const std::string& raw : noProxy_) {
    if (raw == "*") return true;
    if (raw.find('/') != std::string::npos) {
      if (cidrContains(raw, host)) return true;
      continue;
    }
    std::string entry = raw, entryPort;
    if (entry.front() == '[') {
      const size_t close = entry.find(']');
      if (close != std::string::npos) {
        if (close + 1 < entry.size() && entry[close + 1] == ':')
          entryPort = entry.substr(close + 2);
        // For "[::1]:8080" the bracket closes at 4, so the port is "8080" and the entry becomes
        // "::1".
        entry = entry.substr(1, close - 1);
      }
    } else if (std::count(entry.begin(), entry.end(), ':') == 1) {
      // One colon alone means host:port; a bare IPv6 address such as "::1" has more and stays
      // whole.
      const size_t colon = entry.find(':');
      entryPort = entry.substr(colon + 1);
      entry = entry.substr(0, colon);
    }
    if (entry.empty()) continue;  // "[]" or ":80" names no host
    if (!entryPort.empty() && entryPort != port) continue;
    std::array<unsigned char, 16> a{}, b{};
    int fa = 0, fb = 0;
    if (parseIP(entry, a, fa)) {
      if (parseIP(host, b, fb) && fa == fb && a == b) return true;
      // An address entry ends here, so it is never tried as a domain suffix.
      continue;
    }
    if (entry.rfind("*.", 0) == 0) entry = entry.substr(1);  // "*.domain" is ".domain"
    if (entry.front() == '.') {
      // The entry keeps its dot, so ".example.com" matches "a.example.com" but not "example.com".
      if (host.size() > entry.size() && endsWith(host, entry)) return true;
      continue;
    }
    // The added dot keeps "notexample.com" from matching "example.com".
    if (host == entry || endsWith(host, "." + entry)) return true;
  }
  return false;
}

std::string ProxyRules::proxyFor(const url::URL& address) const {
  const std::string& proxy = address.scheme == "https" ? httpsProxy_ : httpProxy_;
  if (proxy.empty()) return {};
  std::string host = address.host;
  if (host.size() > 1 && host.front() == '[') host = host.substr(1, host.size() - 2);
  if (isLoopback(host)) return {};
  // The scheme's default port is filled in so that an entry such as "example.com:443" also matches
  // an https address that writes no port.
  const std::string port =
      !address.port.empty() ? address.port : (address.scheme == "https" ? "443" : "80");
  if (exempt(address.host, port)) return {};
  return proxy.find("://") == std::string::npos ? "http://" + proxy : proxy;
}

}  // namespace tolvaren::http
