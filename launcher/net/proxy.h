// Which proxy a request goes through: HTTPS_PROXY for https addresses, HTTP_PROXY for http ones
// (each also in lower case), none for loopback addresses and for what NO_PROXY exempts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "net/url.h"

namespace tolvaren::http {

class ProxyRules {
 public:
  // From the values of the variables; `cgi` drops HTTP_PROXY, which in a CGI environment is
  // a header that the client chose.
  static ProxyRules parse(std::string_view httpProxy, std::string_view httpsProxy,
                          std::string_view noProxy, bool cgi = false);
  static ProxyRules fromEnvironment();

  // The proxy for an address ("http://" added where it names no scheme), or "" for a direct
  // connection.
  std::string proxyFor(const url::URL& address) const;

 private:
  // Whether NO_PROXY exempts host:port: "*", an address or CIDR range, or a domain that
  // matches itself and its subdomains (".domain" its subdomains only); an entry with a port
  // matches that port only.
  bool exempt(std::string host, const std::string& port) const;

  std::string httpProxy_, httpsProxy_;
  std::vector<std::string> noProxy_;  // lower case, never empty
};

}  // namespace tolvaren::http
