#include "net/links.h"

#include <cctype>
#include <string>
#include <string_view>

#include "net/url.h"

namespace tolvaren {
namespace {

// A query parameter's name as a mail program reads it: percent escapes decoded, lower case.
std::string parameterName(std::string_view param) {
  const std::string_view name = param.substr(0, param.find('='));
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c == '%' && i + 2 < name.size() && std::isxdigit(static_cast<unsigned char>(name[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(name[i + 2]))) {
      c = static_cast<char>(std::stoi(std::string(name.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    }
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

// A mail address may bring a subject and a body; anything else (attach=, a second recipient
// list) would let a page or a news text have the mail program pick up local files or more.
bool onlySubjectAndBody(std::string_view query) {
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string name = parameterName(query.substr(0, amp));
    if (!name.empty() && name != "subject" && name != "body") return false;
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return true;
}

}  // namespace

bool isWebOrMailAddress(const std::string& address) {
  auto parsed = url::parse(address);
  if (!parsed) return false;
  if (parsed->scheme == "mailto") return !parsed->hasQuery || onlySubjectAndBody(parsed->rawQuery);
  return (parsed->scheme == "http" || parsed->scheme == "https") && parsed->hasAuthority &&
         !parsed->host.empty();
}

}  // namespace tolvaren
