// The address checks made before a request is sent: an address that does not parse is
// refused with the cause, and nothing goes out.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace tolvaren::url {

struct URL {
  std::string scheme;    // lower case; empty when the address has none
  std::string userinfo;  // as written
  std::string host;      // host name or address literal (brackets kept for IPv6), port apart
  std::string port;      // digits, or empty
  bool hasAuthority = false;
  std::string path;      // as written
  std::string rawQuery;  // as written, without '?'
  bool hasQuery = false;

  // The address as it goes on the wire: characters that may not stand in a path or query
  // are percent-encoded, escapes already present are kept, the fragment is dropped.
  std::string requestURL() const;
  // host[:port] as the Host header carries it.
  std::string hostPort() const;
};

// A relative path as it goes into an address: every byte but the unreserved ones (letters,
// digits, '-', '.', '_', '~') and the '/' between segments percent-encoded, so that a name with
// '%', '#', '?' or any other byte still names that file.
std::string encodePath(std::string_view path);

// Parses an address. The error is the cause alone, for example
// `invalid URL escape "%zz"` or `invalid port ":x" after host`.
Result<URL> parse(std::string_view text);

// Quotes a text the way error messages show addresses: in double quotes, with '"', '\' and
// bytes that do not print escaped.
std::string quote(std::string_view text);

}  // namespace tolvaren::url
