// The server status query: the reply records and their decoder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "net/http.h"

namespace tolvaren {

// A status reply is a few hundred bytes; what passes this is not read.
inline constexpr size_t kStatusReplyLimit = 64 << 10;
// The most of a reply body that goes into the debug log, with the body's length noted.
inline constexpr size_t kLoggedBodyLimit = 8 << 10;

struct ServerInfo {
  std::string Uptime, IP, ServerName, Port, Location, URL, Server, Version, Client;
};

struct Players {
  int64_t Online = 0, Max = 0, Peak = 0;
};

struct InfoResponse {
  std::string Version;
  bool Online = false;
  tolvaren::ServerInfo ServerInfo;
  tolvaren::Players Players;
};

// The whole body must be one JSON value (object or null), white space around it allowed.
Result<InfoResponse> decodeInfoResponse(std::string_view body);
Json toJson(const InfoResponse& info);

// The status query: GET of `origin` + `path`, decoded, with every step in the debug log.
Result<InfoResponse> queryServerInfo(http::Client& client, const std::string& origin,
                                     const std::string& path,
                                     const http::RequestOptions& options = {});

// A body as the debug log shows it: whole up to kLoggedBodyLimit, else that much of it and
// its length, with control characters (line feeds included) as "\xNN" so that the body stays
// one entry. `cut` tells that the body was not read to its end.
std::string loggedBody(const std::string& body, bool cut = false);

}  // namespace tolvaren
