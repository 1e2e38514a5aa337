#include "net/requests.h"

#include "base/strformat.h"
#include "net/url.h"

namespace tolvaren {

Result<http::Response> httpGET(http::Client& client, const std::string& origin,
                               const std::string& path, const http::RequestOptions& options) {
  // Pasted after the origin, anything but a path could name another host ("@evil.example/").
  if (!path.empty() && path.front() != '/')
    return errorf("path %s must begin with '/'", url::quote(path).c_str());
  return client.get(origin + path, options);
}

Result<http::Response> httpGETNotSecuence(http::Client& client, const std::string& url,
                                          const http::RequestOptions& options) {
  return client.get(url, options);
}

}  // namespace tolvaren
