/*
 * Splits an address into its parts, refusing malformed ones, and puts the parts together again for
 * the wire. parse cuts pieces off one view in a fixed order: fragment, scheme, query, authority,
 * path; parseHost then divides the authority into host and port. requestURL joins them and escapes
 * the path and query through escapeForWire. The error texts use quote, so that odd bytes in an
 * address show up escaped.
 */
#include "net/url.h"

#include <cctype>

#include "base/quoted_name.h"
#include "base/strformat.h"
#include "base/utf8.h"

namespace tolvaren::url {
namespace {

bool isHex(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// Checks every '%' of `s` starts a two-digit escape.
Status checkEscapes(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') continue;
    // An escape cut short by the end, such as "%4", is refused too; the message shows up to three
    // characters from the '%'.
    if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2]))
      return Error("invalid URL escape " + quote(s.substr(i, 3)));
    i += 2;
  }
  return {};
}

bool validPort(std::string_view colonPort) {  // ":" followed by digits only (may be empty)
  if (colonPort.empty()) return true;
  if (colonPort[0] != ':') return false;
  for (char c : colonPort.substr(1))
    if (c < '0' || c > '9') return false;
  return true;
}

// Characters a host name may carry besides letters, digits and bytes above 0x7F.
bool hostCharOK(unsigned char c) {
  if (c >= 0x80 || std::isalnum(c)) return true;
  static constexpr std::string_view kAllowed = "-._~!$&'()*+,;=:[]<>\"%";
  return kAllowed.find(static_cast<char>(c)) != std::string_view::npos;
}

Status parseHost(std::string_view hostport, URL& out) {
  if (!hostport.empty() && hostport[0] == '[') {
    const size_t close = hostport.find(']');
    if (close == std::string_view::npos) return Error("missing ']' in host");
    const std::string_view colonPort = hostport.substr(close + 1);
    if (!validPort(colonPort)) return Error("invalid port " + quote(colonPort) + " after host");
    // The brackets stay in the host, so "[::1]:8080" gives "[::1]" and "8080", and hostPort can
    // join them again without ambiguity.
    out.host = std::string(hostport.substr(0, close + 1));
    if (!colonPort.empty()) out.port = std::string(colonPort.substr(1));
    return {};
  }
  std::string_view host = hostport;
  // Splits at the last colon. A second one stays in the host, as in "a:1:2", and is refused below.
  if (const size_t colon = hostport.rfind(':'); colon != std::string_view::npos) {
    const std::string_view colonPort = hostport.substr(colon);
    if (!validPort(colonPort)) return Error("invalid port " + quote(colonPort) + " after host");
    host = hostport.substr(0, colon);
    out.port = std::string(colonPort.substr(1));
  }
  // Escapes are checked here because hostCharOK lets any '%' through.
  if (Status s = checkEscapes(host); !s) return s;
  // A colon left in the host ("127.0.0.1:8080:") would be read as the port on the wire, so the
  // address checked would not be the one connected to.
  for (char c : host)
    if (c == ':') return Error(strformat("invalid character %s in host name", quote(":").c_str()));
  for (char c : host)
    if (!hostCharOK(static_cast<unsigned char>(c)))
      return Error(
          strformat("invalid character %s in host name", quote(std::string(1, c)).c_str()));
  out.host = std::string(host);
  return {};
}

bool validUserinfo(std::string_view s) {
  // '@' is allowed because parse splits at the last one, which leaves earlier ones in the user
  // information.
  static constexpr std::string_view kAllowed = "-._:~!$&'()*+,;=%@";
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80 || std::isalnum(u)) continue;
    if (kAllowed.find(c) == std::string_view::npos) return false;
  }
  return true;
}

// Percent-encodes what may not stand in a path or query; existing escapes stay as written.
std::string escapeForWire(std::string_view s, bool query) {
  // '%' is on the list so that "%20" does not turn into "%2520". '?' is only allowed in a query:
  // bare in a path it would start one.
  static constexpr std::string_view kPathOK = "-._~$&+,/:;=@!'()*%";
  static constexpr std::string_view kQueryExtra = "?[]";
  std::string out;
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    const bool ok = u < 0x80 && (std::isalnum(u) || kPathOK.find(c) != std::string_view::npos ||
                                 (query && kQueryExtra.find(c) != std::string_view::npos));
    if (ok) {
      out.push_back(c);
    } else {
      // Works byte by byte: a space becomes "%20", and the two bytes C3 A9 become "%C3%A9".
      out += strformat("%%%02X", u);
    }
  }
  return out;
}

}  // namespace

// Past kQuotedNameLimit bytes only a prefix is quoted, with the length after the closing quote.
std::string quote(std::string_view text) {
  // Taken before the cut, since the tail reports the full length.
  const size_t whole = text.size();
  text = text.substr(0, utf8CutLength(text, kQuotedNameLimit));
  std::string out = "\"";
  while (!text.empty()) {
    const auto c = static_cast<unsigned char>(text[0]);
    const size_t n = validUtf8SequenceLength(text);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F || n == 0) {
      // n is 0 where no valid UTF-8 sequence starts; such a byte is shown alone, as "\xff", and
      // the loop goes on with the next.
      out += strformat("\\x%02x", c);
    } else {
      out.append(text.substr(0, n));
      text.remove_prefix(n);
      continue;
    }
    text.remove_prefix(1);
  }
  out += '"';
  if (whole > kQuotedNameLimit) {
    out += "... (";
    out += std::to_string(whole);
    out += " bytes)";
  }
  return out;
}

Result<URL> parse(std::string_view text) {
  // Done before any cutting, so no part of the result can hold a raw line break that would split a
  // request line or header.
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return Error("net/url: invalid control character in URL");
  }
  URL out;
  std::string_view rest = text;
  // The fragment goes first, because a '?', ':' or '/' after the '#' belongs to it. It is checked
  // but not stored.
  if (const size_t hash = rest.find('#'); hash != std::string_view::npos) {
    if (Status s = checkEscapes(rest.substr(hash + 1)); !s) return s.error();
    rest = rest.substr(0, hash);
  }
  // scheme: a letter, then letters, digits, '+', '-', '.', ending in ':'
  for (size_t i = 0; i < rest.size(); ++i) {
    const auto c = static_cast<unsigned char>(rest[i]);
    if (std::isalpha(c)) continue;
    if ((std::isdigit(c) || c == '+' || c == '-' || c == '.') && i > 0) continue;
    if (c == ':') {
      if (i == 0) return Error("missing protocol scheme");
      for (size_t k = 0; k < i; ++k)
        out.scheme.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(rest[k]))));
      rest.remove_prefix(i + 1);
    }
    // Reached at the first character that cannot continue a scheme. Without a ':' there, as in
    // "a/b", the scheme stays empty and `rest` is untouched.
    break;
  }
  // Cut before the authority is sought, so that a '/' or '@' inside the query cannot move the end
  // of the host. A bare '?' sets hasQuery with an empty rawQuery.
  if (const size_t q = rest.find('?'); q != std::string_view::npos) {
    out.rawQuery = std::string(rest.substr(q + 1));
    out.hasQuery = true;
    rest = rest.substr(0, q);
  }
  if (!out.scheme.empty() && (rest.empty() || rest[0] != '/')) {
    out.path = std::string(rest);  // opaque form such as "mailto:x"; refused later by scheme
    return out;
  }
  if (out.scheme.empty()) {
    // A colon before the first slash would read as a scheme that was not accepted: "1a:b" is
    // refused, while "a/b:c" passes.
    const size_t colon = rest.find(':'), slash = rest.find('/');
    if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash))
      return Error("first path segment in URL cannot contain colon");
  }
  if (rest.substr(0, 2) == "//" && rest.substr(0, 3) != "///") {
    out.hasAuthority = true;
    rest.remove_prefix(2);
    const size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
      const std::string_view userinfo = authority.substr(0, at);
      if (!validUserinfo(userinfo)) return Error("net/url: invalid userinfo");
      out.userinfo = std::string(userinfo);
      authority = authority.substr(at + 1);
    }
    if (Status s = parseHost(authority, out); !s) return s.error();
  }
  if (Status s = checkEscapes(rest); !s) return s.error();
  out.path = std::string(rest);
  return out;
}

std::string URL::hostPort() const {
  return port.empty() ? host : host + ":" + port;
}

// Meant for an address with a scheme and an authority, as "://" is written regardless. An empty
// path stays empty.
std::string URL::requestURL() const {
  std::string out = scheme + "://";
  if (!userinfo.empty()) out += userinfo + "@";
  out += hostPort();
  out += escapeForWire(path, false);
  // (Appended: GCC 12 warns falsely on "literal" + temporary string in optimised builds, its bug
  // 105651.)
  if (hasQuery) out.append("?").append(escapeForWire(rawQuery, true));
  return out;
}

// Encodes '%' as well, unlike escapeForWire, so it must be applied once to a raw name: "a%20b"
// becomes "a%2520b".
std::string encodePath(std::string_view path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (const char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      // High four bits first, then the low four: '#' is 0x23 and gives "%23".
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

}  // namespace tolvaren::url
