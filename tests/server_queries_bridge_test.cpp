// The status and news queries as the page reaches them, through the driver against a real
// server on the build's IPConnect origin, with the status query's trail in the debug log file.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "bridge_process.h"
#include "log_stamp.h"
#include "test_server.h"

namespace tolvaren {
namespace {

using nlohmann::json;
using testing::Connection;
using testing::Request;
using testing::TestServer;

const std::string kOrigin = "http://127.0.0.1:" + std::to_string(testing::ipconnectPort());

// The log entries in `text`, each without its date and time stamp and without the one newline
// that ends it. An entry of several lines stays one entry.
std::vector<std::string> entries(const std::string& text) {
  std::vector<std::string> out;
  std::string_view rest = text;
  while (!rest.empty()) {
    if (!testing::hasLogStamp(rest)) {
      out.push_back("<no stamp> " + std::string(rest));
      break;
    }
    rest.remove_prefix(20);
    // The entry runs to the first newline that a stamp follows, or to the end.
    size_t end = rest.find('\n');
    while (end != std::string_view::npos && end + 1 < rest.size() && !testing::hasLogStamp(rest.substr(end + 1)))
      end = rest.find('\n', end + 1);
    if (end == std::string_view::npos || end + 1 == rest.size()) {
      out.emplace_back(rest.substr(0, end));
      break;
    }
    out.emplace_back(rest.substr(0, end));
    rest.remove_prefix(end + 1);
  }
  return out;
}

class StatusLog : public ::testing::Test {
 protected:
  StatusLog() : driver_(dir_.path()) {
    // Any reply means the start-up lines are written; only the queries' lines follow them.
    driver_.call(0, "NoSuchMethod", json::array());
    driver_.untilReply(0);
  }

  // Calls the method and returns its reply and the log entries that the call added.
  std::pair<json, std::vector<std::string>> call(const std::string& method,
                                                 const std::string& path) {
    const size_t before = logText().size();
    driver_.call(++id_, method, {path});
    const std::vector<json> lines = driver_.untilReply(id_);
    if (lines.empty()) return {json(), {}};
    return {lines.back(), entries(logText().substr(before))};
  }
  std::string logText() { return testing::readFile(dir_.path() / "launcher_debug.log"); }

  testing::TempDir dir_;
  testing::BridgeProcess driver_;
  int id_ = 0;
};

json result(const json& value) {
  return {{"id", nullptr}, {"result", value}};
}
json error(const std::string& text) {
  return {{"id", nullptr}, {"error", text}};
}

TEST_F(StatusLog, EachOutcomeLeavesItsExactTrail) {
  const std::string fetch = "GetServerInfo: Fetching " + kOrigin;
  {
    // Nobody listens yet: the request itself fails.
    auto [reply, log] = call("GetServerInfo", "/client/info.php");
    ASSERT_TRUE(reply.contains("error")) << reply;
    const std::string err = reply["error"];
    EXPECT_EQ(err.rfind("Get \"" + kOrigin + "/client/info.php\": ", 0), 0u) << err;
    EXPECT_EQ(log, (std::vector<std::string>{fetch + "/client/info.php",
                                             "GetServerInfo: HTTP request failed: " + err}));
  }

  const std::string online =
      "{\n  \"Version\": \"3\",\n  \"Online\": true,\n"
      "  \"ServerInfo\": {\"Uptime\": \"3600\", \"ServerName\": \"Jos\xE9\", \"Extra\": 1},\n"
      "  \"players\": {\"Online\": 12, \"Max\": 500}\n}";
  const std::string html = "<html>\n<body>Internal Server Error</body>\n</html>\n";
  TestServer server(
      [&](const Request& req, Connection& c) {
        if (req.target == "/client/info.php") c.send(testing::reply(200, online));
        if (req.target == "/offline") c.send(testing::reply(200, "{}"));
        if (req.target == "/broken") c.send(testing::reply(500, html));
        if (req.target == "/nothing") c.send(testing::reply(204, ""));
        if (req.target == "/empty") c.send(testing::reply(200, ""));
        if (req.target == "/quoted") c.send(testing::reply(200, "{\"Online\": \"true\"}\n"));
      },
      testing::ipconnectPort());

  const json emptyServer = {{"Uptime", ""}, {"IP", ""},       {"ServerName", ""},
                            {"Port", ""},   {"Location", ""}, {"URL", ""},
                            {"Server", ""}, {"Version", ""},  {"Client", ""}};
  json onlineServer = emptyServer;
  onlineServer["Uptime"] = "3600";
  onlineServer["ServerName"] = "Jos\xEF\xBF\xBD";
  const json onlineRecord = {{"Version", "3"},
                             {"Online", true},
                             {"ServerInfo", onlineServer},
                             {"Players", {{"Online", 12}, {"Max", 500}, {"Peak", 0}}}};
  const json offlineRecord = {{"Version", ""},
                              {"Online", false},
                              {"ServerInfo", emptyServer},
                              {"Players", {{"Online", 0}, {"Max", 0}, {"Peak", 0}}}};
  const std::string quotedError =
      "json: cannot unmarshal string into InfoResponse.Online of type bool";

  const struct {
    std::string path;
    json reply;
    std::vector<std::string> log;
  } cases[] = {
      {"/client/info.php",
       result(onlineRecord),
       {fetch + "/client/info.php", "GetServerInfo: Response status: 200",
        "GetServerInfo: Response body: " + online,  // byte for byte, Latin-1 included
        "GetServerInfo: Success - Online=true (type: bool), Uptime=3600, Players=12"}},
      {"/offline",
       result(offlineRecord),
       {fetch + "/offline", "GetServerInfo: Response status: 200",
        "GetServerInfo: Response body: {}",
        "GetServerInfo: Success - Online=false (type: bool), Uptime=, Players=0",
        "GetServerInfo: WARNING - Online field is false, but server might be online"}},
      {"/broken",
       error("http 500"),
       {fetch + "/broken", "GetServerInfo: Response status: 500",
        // The body's own final newline ends the entry.
        "GetServerInfo: Non-200 response body: " + html.substr(0, html.size() - 1)}},
      {"/nothing",
       error("http 204"),
       {fetch + "/nothing", "GetServerInfo: Response status: 204",
        "GetServerInfo: Non-200 response body: "}},
      {"/empty",
       error("@decoder"),
       {fetch + "/empty", "GetServerInfo: Response status: 200", "GetServerInfo: Response body: ",
        "GetServerInfo: JSON decode failed: @decoder", "GetServerInfo: Raw response: "}},
      {"/quoted",
       error(quotedError),
       {fetch + "/quoted", "GetServerInfo: Response status: 200",
        "GetServerInfo: Response body: {\"Online\": \"true\"}",
        "GetServerInfo: JSON decode failed: " + quotedError,
        "GetServerInfo: Raw response: {\"Online\": \"true\"}"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto [reply, log] = call("GetServerInfo", c.path);
    json want = c.reply;
    want["id"] = id_;
    std::vector<std::string> wantLog = c.log;
    if (want.contains("error") && want["error"] == "@decoder") {
      // The empty body's error is the JSON reader's own wording; it must be the same text in
      // the reply and in the log.
      ASSERT_TRUE(reply.contains("error")) << reply;
      want["error"] = reply["error"];
      EXPECT_EQ(reply["error"].get<std::string>().rfind("json: ", 0), 0u) << reply;
      for (auto& line : wantLog)
        if (auto at = line.find("@decoder"); at != std::string::npos)
          line.replace(at, 8, reply["error"].get<std::string>());
    }
    EXPECT_EQ(reply, want);
    EXPECT_EQ(log, wantLog);
  }
}

TEST_F(StatusLog, NewsQueriesAnswerThePageAndWriteNothing) {
  TestServer server(
      [](const Request& req, Connection& c) {
        if (req.target == "/get_news_short.php")
          c.send(testing::reply(
              200, R"({"NewsShort":[{"CreatedAt":"2024-05-01T10:20:30+00:00",)"
                   R"("IconID":7,"Description":"Two\nlines"},null]} <!-- cached -->)"));
        if (req.target == "/none") c.send(testing::reply(200, R"({"NewsShort":null})"));
        if (req.target == "/bad") c.send(testing::reply(200, R"({"NewsShort":[{"IconID":"2"}]})"));
        if (req.target == "/gone") c.send(testing::reply(404, "<html>gone</html>"));
      },
      testing::ipconnectPort());
  const json items = {
      {{"CreatedAt", "2024-05-01T10:20:30Z"}, {"IconID", 7}, {"Description", "Two\nlines"}},
      {{"CreatedAt", "0001-01-01T00:00:00Z"}, {"IconID", 0}, {"Description", ""}}};
  const struct {
    std::string path;
    json reply;
  } cases[] = {
      {"/get_news_short.php", result(items)},
      {"/none", result(json::array())},
      {"/bad", error("json: cannot unmarshal string into NewsShort.IconID of type uint8")},
      {"/gone", error("http 404")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto [reply, log] = call("GetNews", c.path);
    json want = c.reply;
    want["id"] = id_;
    EXPECT_EQ(reply, want);
    EXPECT_EQ(log, std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace tolvaren
