#include "net/links.h"

#include "net/url.h"

namespace tolvaren {

bool isWebOrMailAddress(const std::string& address) {
  auto parsed = url::parse(address);
  if (!parsed) return false;
  if (parsed->scheme == "mailto") return true;
  return (parsed->scheme == "http" || parsed->scheme == "https") && parsed->hasAuthority &&
         !parsed->host.empty();
}

}  // namespace tolvaren
