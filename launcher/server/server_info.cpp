#include "server/server_info.h"

#include <algorithm>
#include <vector>

#include "base/json_decode.h"
#include "base/json_out.h"
#include "base/strformat.h"
#include "base/utf8.h"
#include "local/log.h"
#include "net/requests.h"

namespace tolvaren {
namespace {

using jsondecode::Node;

// A key's later occurrence replaces the member whole, so each member is reset before it is
// read again.

Status decodeServerInfo(const Node& node, ServerInfo& out) {
  out = {};
  if (node.isNull()) return {};
  if (node.kind != Node::Kind::Object)
    return jsondecode::typeError(node, "InfoResponse.ServerInfo", "ServerInfo");
  static const std::vector<std::string_view> kNames = {
      "Uptime", "IP", "ServerName", "Port", "Location", "URL", "Server", "Version", "Client"};
  std::string* const fields[] = {&out.Uptime, &out.IP,       &out.ServerName,
                                 &out.Port,   &out.Location, &out.URL,
                                 &out.Server, &out.Version,  &out.Client};
  for (const auto& [key, value] : node.members) {
    const int i = jsondecode::matchKey(key, kNames);
    if (i < 0) continue;
    std::string& field = *fields[i];
    field.clear();
    const std::string where = "ServerInfo." + std::string(kNames[static_cast<size_t>(i)]);
    if (Status st = jsondecode::readText(value, field, where); !st) return st;
  }
  return {};
}

Status decodePlayers(const Node& node, Players& out) {
  out = {};
  if (node.isNull()) return {};
  if (node.kind != Node::Kind::Object)
    return jsondecode::typeError(node, "InfoResponse.Players", "Players");
  static const std::vector<std::string_view> kNames = {"Online", "Max", "Peak"};
  int64_t* const fields[] = {&out.Online, &out.Max, &out.Peak};
  for (const auto& [key, value] : node.members) {
    const int i = jsondecode::matchKey(key, kNames);
    if (i < 0) continue;
    int64_t& field = *fields[i];
    field = 0;
    const std::string where = "Players." + std::string(kNames[static_cast<size_t>(i)]);
    if (Status st = jsondecode::readInt64(value, field, where); !st) return st;
  }
  return {};
}

Status decodeInfo(const Node& node, InfoResponse& out) {
  if (node.isNull()) return {};
  if (node.kind != Node::Kind::Object) return jsondecode::typeError(node, "value", "InfoResponse");
  static const std::vector<std::string_view> kNames = {"Version", "Online", "ServerInfo",
                                                       "Players"};
  for (const auto& [key, value] : node.members) {
    Status st;
    switch (jsondecode::matchKey(key, kNames)) {
      case 0:
        out.Version.clear();
        st = jsondecode::readText(value, out.Version, "InfoResponse.Version");
        break;
      case 1:
        out.Online = false;
        st = jsondecode::readBool(value, out.Online, "InfoResponse.Online");
        break;
      case 2:
        st = decodeServerInfo(value, out.ServerInfo);
        break;
      case 3:
        st = decodePlayers(value, out.Players);
        break;
      default:
        break;
    }
    if (!st) return st;
  }
  return {};
}

}  // namespace

Result<InfoResponse> decodeInfoResponse(std::string_view body) {
  auto doc = jsondecode::parseDocument(body);
  if (!doc) return doc.error();
  InfoResponse info;
  if (Status st = decodeInfo(*doc, info); !st) return st.error();
  return info;
}

Json toJson(const InfoResponse& info) {
  const ServerInfo& s = info.ServerInfo;
  Json server = Json::object();
  server["Uptime"] = toJson(s.Uptime);
  server["IP"] = toJson(s.IP);
  server["ServerName"] = toJson(s.ServerName);
  server["Port"] = toJson(s.Port);
  server["Location"] = toJson(s.Location);
  server["URL"] = toJson(s.URL);
  server["Server"] = toJson(s.Server);
  server["Version"] = toJson(s.Version);
  server["Client"] = toJson(s.Client);
  Json players = Json::object();
  players["Online"] = info.Players.Online;
  players["Max"] = info.Players.Max;
  players["Peak"] = info.Players.Peak;
  Json out = Json::object();
  out["Version"] = toJson(info.Version);
  out["Online"] = info.Online;
  out["ServerInfo"] = std::move(server);
  out["Players"] = std::move(players);
  return out;
}

std::string loggedBody(const std::string& body, bool cut) {
  // Control characters escaped, so that a body cannot write lines that look like the launcher's
  // own; every other byte as it came.
  if (body.size() <= kLoggedBodyLimit && !cut) return escapeControls(body);
  return escapeControls(body.substr(0, kLoggedBodyLimit)) +
         strformat("... (%s%zu bytes, the first %zu logged)", cut ? "more than " : "", body.size(),
                   std::min(body.size(), kLoggedBodyLimit));
}

// Every step goes to the debug log, the reply body too (its beginning, when it is long), so
// that an operator can see from the player's log what the server really answered.
Result<InfoResponse> queryServerInfo(http::Client& client, const std::string& origin,
                                     const std::string& path, const http::RequestOptions& options) {
  debuglog::print("GetServerInfo: Fetching " + origin + path);
  auto response = httpGET(client, origin, path, options);
  if (!response) {
    debuglog::print("GetServerInfo: HTTP request failed: " + response.error().text());
    return response.error();
  }
  http::Response& res = *response;
  debuglog::printf("GetServerInfo: Response status: %d", res.status);

  std::string body;
  if (res.status != 200) {
    // The body only explains the failure; whatever arrived before a read error will do.
    const bool cut = !res.body.readAll(body, kStatusReplyLimit, "status reply").ok() &&
                     body.size() == kStatusReplyLimit;
    debuglog::print("GetServerInfo: Non-200 response body: " + loggedBody(body, cut));
    return errorf("http %d", res.status);
  }
  if (Status read = res.body.readAll(body, kStatusReplyLimit, "status reply"); !read) {
    debuglog::print("GetServerInfo: Failed to read response body: " + read.error().text());
    return read.error();
  }
  res.body.close();
  debuglog::print("GetServerInfo: Response body: " + loggedBody(body));

  auto info = decodeInfoResponse(body);
  if (!info) {
    debuglog::print("GetServerInfo: JSON decode failed: " + info.error().text());
    debuglog::print("GetServerInfo: Raw response: " + loggedBody(body));
    return info.error();
  }
  // The Uptime is the server's text: escaped and cut short as the log quotes all such text, so
  // that it cannot end the entry and write lines that look like the launcher's own.
  debuglog::print(std::string("GetServerInfo: Success - Online=") +
                  (info->Online ? "true" : "false") +
                  " (type: bool), Uptime=" + quotedPrefix(info->ServerInfo.Uptime) +
                  ", Players=" + std::to_string(info->Players.Online));
  if (!info->Online)
    debuglog::print("GetServerInfo: WARNING - Online field is false, but server might be online");
  return info;
}

}  // namespace tolvaren
