// The server status query: the reply records and their decoder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "result.h"
#include "shell_context.h"

namespace tolvaren {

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

}  // namespace tolvaren
