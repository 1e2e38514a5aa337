// The two request forms of the back end: the game web server's origin followed by a path, and
// an absolute address. Both hand back the response whatever its status.
#pragma once

#include <string>

#include "base/result.h"
#include "net/http.h"

namespace tolvaren {

// GET of `origin` followed by `path`. A path must begin with '/' (or be empty), so that the
// request stays on the origin; anything else is refused and nothing is sent.
Result<http::Response> httpGET(http::Client& client, const std::string& origin,
                               const std::string& path, const http::RequestOptions& options = {});

// GET of `url` exactly as passed.
Result<http::Response> httpGETNotSecuence(http::Client& client, const std::string& url,
                                          const http::RequestOptions& options = {});

}  // namespace tolvaren
