// The status and news queries as the page reaches them, through the driver against a real
// server on the build's IPConnect origin, with the status query's trail in the debug log file.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "bridge_process.h"
#include "files.h"
#include "log_stamp.h"
#include "test_server.h"

namespace tolvaren {
namespace {

using nlohmann::json;
using testing::Connection;
using testing::Request;
using testing::TestServer;

// Drives the launcher's bridge process as the page would and checks both the JSON reply and the
// lines the call adds to the debug log. The StatusLog fixture starts the process in a temporary
// directory, and its call method pairs each reply with the log entries written since the call
// began. The process talks to an origin fixed at build time, so a test that wants answers must put
// its TestServer on that same port. Between them, the tests cover ordinary outcomes, oversized
// replies, paths that are refused, and the news queries, which leave the log untouched.
const std::string kOrigin = "http://127.0.0.1:" + std::to_string(testing::ipconnectPort());

// The log entries in `text`, each without its date and time stamp and without the one newline
// that ends it. An entry of several lines stays one entry.
std::vector<std::string> entries(const std::string& text) {
  std::vector<std::string> out;
  std::string_view rest = text;
  while (!rest.empty()) {
    // Text that does not open with a stamp is returned whole under a marker and ends the split, so
    // the comparison fails with the stray text in view.
    if (!testing::hasLogStamp(rest)) {
      out.push_back("<no stamp> " + std::string(rest));
      break;
    }
    // A stamp such as "2026/01/01 00:00:00 " is 20 characters long, its closing space included.
    rest.remove_prefix(20);
    // The entry runs to the first newline that a stamp follows, or to the end.
    size_t end = rest.find('\n');
    // A newline inside an entry is stepped over. With S for a stamp, "S a\nb\nS c\n" splits into
    // "a\nb" and "c". The size check stops the search at a newline that is the last character,
    // where nothing can follow.
    while (end != std::string_view::npos && end + 1 < rest.size() &&
           !testing::hasLogStamp(rest.substr(end + 1)))
      end = rest.find('\n', end + 1);
    // This is the last entry. If no newline was found, substr takes the whole rest; otherwise only
    // the final newline is dropped, and an earlier one that belongs to the entry stays.
    if (end == std::string_view::npos || end + 1 == rest.size()) {
      out.emplace_back(rest.substr(0, end));
      break;
    }
    out.emplace_back(rest.substr(0, end));
    // Skipping the newline as well puts the next stamp at the front, where the loop expects it.
    rest.remove_prefix(end + 1);
  }
  return out;
}

// Fixture for one bridge process and its log. Declaration order matters: dir_ comes before driver_
// because the process is given the directory's path when it is built, and because members are
// destroyed in reverse, the process object goes before its directory.
class StatusLog : public ::testing::Test {
 protected:
  StatusLog() : driver_(dir_.path()) {
    // Any reply means the start-up lines are written; only the queries' lines follow them.
    driver_.call(0, "NoSuchMethod", json::array());
    // Without this wait, start-up lines could land after the size is taken in call and be counted
    // as the query's own.
    driver_.untilReply(0);
  }

  // Calls the method and returns its reply and the log entries that the call added.
  std::pair<json, std::vector<std::string>> call(const std::string& method,
                                                 const std::string& path) {
    // The log's length before the call marks where the new entries start. The log is read again
    // only after the reply has come, so the checks rely on the entries being in the file by then.
    const size_t before = logText().size();
    driver_.call(++id_, method, {path});
    const std::vector<json> lines = driver_.untilReply(id_);
    // With no lines there is no last one to take, so the caller gets a null reply and an empty
    // trail, and its comparisons fail instead of the test crashing.
    if (lines.empty()) return {json(), {}};
    return {lines.back(), entries(logText().substr(before))};
  }
  std::string logText() { return testing::readFile(dir_.path() / "launcher_debug.log"); }

  testing::TempDir dir_;
  testing::BridgeProcess driver_;
  // Raised before each call, so queries start at 1 and do not clash with the 0 used in the
  // constructor.
  int id_ = 0;
};

// The id is a placeholder: the expected replies are built before the calls run, and the test loops
// fill in the real id.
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
    // This block has to come before the TestServer below, which takes the same port and would
    // answer the request.
    ASSERT_TRUE(reply.contains("error")) << reply;
    const std::string err = reply["error"];
    // Only the start of the message is fixed here, since the rest is the connection failure's own
    // wording. The log check below then requires the same full text as in the reply.
    EXPECT_EQ(err.rfind("Get \"" + kOrigin + "/client/info.php\": ", 0), 0u) << err;
    EXPECT_EQ(log, (std::vector<std::string>{fetch + "/client/info.php",
                                             "GetServerInfo: HTTP request failed: " + err}));
  }

  // Mixes several decoder cases in one body: a lower-case "players" key, an unknown "Extra", a
  // missing Peak that must come back as 0, and a Latin-1 byte in the name.
  const std::string online =
      "{\n  \"Version\": \"3\",\n  \"Online\": true,\n"
      "  \"ServerInfo\": {\"Uptime\": \"3600\", \"ServerName\": \"Jos\xE9\", \"Extra\": 1},\n"
      "  \"players\": {\"Online\": 12, \"Max\": 500}\n}";
  // An Uptime that would end the line and start one that looks like the launcher's own, with a
  // terminal escape sequence in it.
  const std::string forged =
      R"({"Online":true,"ServerInfo":{"Uptime":"1\n2026/01/01 00:00:00 Update: done \u001b[2J"}})";
  const std::string html = "<html>\n<body>Internal Server Error</body>\n</html>\n";
  // The handler holds the bodies by reference, so they are declared before the server and outlive
  // it.
  TestServer server(
      [&](const Request& req, Connection& c) {
        if (req.target == "/client/info.php") c.send(testing::reply(200, online));
        if (req.target == "/offline") c.send(testing::reply(200, "{}"));
        if (req.target == "/broken") c.send(testing::reply(500, html));
        if (req.target == "/nothing") c.send(testing::reply(204, ""));
        if (req.target == "/empty") c.send(testing::reply(200, ""));
        if (req.target == "/quoted") c.send(testing::reply(200, "{\"Online\": \"true\"}\n"));
        if (req.target == "/forged") c.send(testing::reply(200, forged));
      },
      testing::ipconnectPort());

  const json emptyServer = {{"Uptime", ""}, {"IP", ""},       {"ServerName", ""},
                            {"Port", ""},   {"Location", ""}, {"URL", ""},
                            {"Server", ""}, {"Version", ""},  {"Client", ""}};
  json onlineServer = emptyServer;
  onlineServer["Uptime"] = "3600";
  // The page gets the replacement character U+FFFD for the Latin-1 byte, while the log keeps the
  // byte as it was sent.
  onlineServer["ServerName"] = "Jos\xEF\xBF\xBD";
  const json onlineRecord = {{"Version", "3"},
                             {"Online", true},
                             {"ServerInfo", onlineServer},
                             {"Players", {{"Online", 12}, {"Max", 500}, {"Peak", 0}}}};
  const json offlineRecord = {{"Version", ""},
                              {"Online", false},
                              {"ServerInfo", emptyServer},
                              {"Players", {{"Online", 0}, {"Max", 0}, {"Peak", 0}}}};
  json forgedServer = emptyServer;
  // The page receives the real newline and escape character. In the raw body they are still JSON
  // escapes, so the logged body equals `forged` unchanged, and only the decoded Uptime in the
  // success line needs escaping.
  forgedServer["Uptime"] = "1\n2026/01/01 00:00:00 Update: done \x1b[2J";
  json forgedRecord = offlineRecord;
  forgedRecord["Online"] = true;
  forgedRecord["ServerInfo"] = forgedServer;
  const std::string quotedError =
      "json: cannot unmarshal string into InfoResponse.Online of type bool";

  // Each row gives a path, the reply without its id, and the complete trail in order. "@decoder"
  // stands for an error text that is known only once the reply has come.
  const struct {
    std::string path;
    json reply;
    std::vector<std::string> log;
  } cases[] = {
      {"/client/info.php",
       result(onlineRecord),
       {fetch + "/client/info.php", "GetServerInfo: Response status: 200",
        // Byte for byte, Latin-1 included, but control characters escaped: a body cannot
        // write lines that look like the launcher's own.
        "GetServerInfo: Response body: " + escapeControls(online),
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
        "GetServerInfo: Non-200 response body: " + escapeControls(html)}},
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
        "GetServerInfo: Response body: {\"Online\": \"true\"}\\x0a",
        "GetServerInfo: JSON decode failed: " + quotedError,
        "GetServerInfo: Raw response: {\"Online\": \"true\"}\\x0a"}},
      {"/forged",
       result(forgedRecord),
       {fetch + "/forged", "GetServerInfo: Response status: 200",
        "GetServerInfo: Response body: " + forged,
        // One entry: the Uptime's newline and escape sequence as text.
        "GetServerInfo: Success - Online=true (type: bool), "
        "Uptime=1\\x0a2026/01/01 00:00:00 Update: done \\x1b[2J, Players=0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto [reply, log] = call("GetServerInfo", c.path);
    json want = c.reply;
    // id_ is read after call has raised it, so it is the id of the request just answered.
    want["id"] = id_;
    std::vector<std::string> wantLog = c.log;
    if (want.contains("error") && want["error"] == "@decoder") {
      // The empty body's error is the JSON reader's own wording; it must be the same text in
      // the reply and in the log.
      ASSERT_TRUE(reply.contains("error")) << reply;
      // Taking the text from the reply makes the reply comparison pass on that member, so the
      // "json: " prefix is checked separately and the same text is then demanded in the log.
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

TEST_F(StatusLog, HostileRepliesAreReadAndLoggedOnlySoFar) {
  // Grows a JSON array of zeros two bytes at a time to 64 MiB. Sent through gzip, it tests that
  // the limit holds for the unpacked size.
  std::string zeros = "[0";
  while (zeros.size() < (64u << 20)) zeros += ",0";
  zeros += "]";
  const std::string huge = zeros.substr(0, 1 << 20) + "0]";
  const std::string bomb = testing::gzip(zeros);
  // 12 bytes before the text, 20000 in it and 2 after make 20014: under the 64 KiB read limit, but
  // over the 8192 bytes that are logged.
  const std::string longButFine = R"({"Version":")" + std::string(20000, 'v') + R"("})";
  TestServer server(
      [&](const Request& req, Connection& c) {
        if (req.target == "/huge") c.send(testing::reply(200, huge));
        if (req.target == "/bomb")
          c.send(testing::reply(200, bomb, {{"Content-Encoding", "gzip"}}));
        if (req.target == "/huge500") c.send(testing::reply(500, huge));
        if (req.target == "/long") c.send(testing::reply(200, longButFine));
      },
      testing::ipconnectPort());
  const std::string fetch = "GetServerInfo: Fetching " + kOrigin;
  const std::string tooLarge =
      "the status reply is larger than 64 KiB, the most the launcher reads";
  // Plain and compressed bodies must end alike. The trail stops at the read failure, with no part
  // of the body logged.
  for (const char* path : {"/huge", "/bomb"}) {
    SCOPED_TRACE(path);
    auto [reply, log] = call("GetServerInfo", path);
    EXPECT_EQ(reply.value("error", ""), tooLarge);
    EXPECT_EQ(log, (std::vector<std::string>{
                       fetch + path, "GetServerInfo: Response status: 200",
                       "GetServerInfo: Failed to read response body: " + tooLarge}));
  }
  {
    // Here the status decides the reply, so the size does not change the error. The log gives the
    // first 8192 bytes and says "more than 65536" instead of an exact size.
    auto [reply, log] = call("GetServerInfo", "/huge500");
    EXPECT_EQ(reply.value("error", ""), "http 500");
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[2], "GetServerInfo: Non-200 response body: " + huge.substr(0, 8192) +
                          "... (more than 65536 bytes, the first 8192 logged)");
  }
  {
    auto [reply, log] = call("GetServerInfo", "/long");
    // Shortening affects the log alone; the page still gets all 20000 characters.
    EXPECT_EQ(reply["result"]["Version"], std::string(20000, 'v'));
    // Five entries, because the body has no Online member: it decodes as false, and the warning
    // follows the success line.
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[2], "GetServerInfo: Response body: " + longButFine.substr(0, 8192) +
                          "... (20014 bytes, the first 8192 logged)");
  }
  // Covers every request above together: two excerpts of 8192 bytes plus short lines stay well
  // below 64 KiB.
  EXPECT_LT(logText().size(), 64u << 10);
}

TEST_F(StatusLog, PathsThatWouldLeaveTheOriginSendNothing) {
  // Both servers would answer, so a request that slipped through would be recorded by one of them
  // instead of failing unseen.
  TestServer elsewhere([](const Request&, Connection& c) { c.send(testing::reply(200, "{}")); });
  TestServer origin([](const Request&, Connection& c) { c.send(testing::reply(200, "{}")); },
                    testing::ipconnectPort());
  // Joined straight to the origin, the "@" would turn the origin's host and port into user
  // information and make the other server the host.
  const std::string sneaky = "@127.0.0.1:" + std::to_string(elsewhere.port()) + "/x";
  for (const std::string& path : {sneaky, std::string("client/info.php")}) {
    SCOPED_TRACE(path);
    const std::string refused = "path \"" + path + "\" must begin with '/'";
    auto [status, log] = call("GetServerInfo", path);
    EXPECT_EQ(status.value("error", ""), refused);
    EXPECT_EQ(log, (std::vector<std::string>{"GetServerInfo: Fetching " + kOrigin + path,
                                             "GetServerInfo: HTTP request failed: " + refused}));
    EXPECT_EQ(call("GetNews", path).first.value("error", ""), refused);
    // Called on the driver directly because this method takes two arguments, and the fixture's
    // call passes only a path.
    driver_.call(++id_, "UpdateFromManifest", {path, (dir_.path() / "client").string()});
    EXPECT_EQ(driver_.untilReply(id_).back().value("error", ""), refused);
  }
  // The error texts alone would not show that nothing was sent; the empty request lists of both
  // servers do.
  EXPECT_TRUE(elsewhere.requests().empty());
  EXPECT_TRUE(origin.requests().empty());
}

TEST_F(StatusLog, NewsQueriesAnswerThePageAndWriteNothing) {
  TestServer server(
      [](const Request& req, Connection& c) {
        // Covers three things at once: a +00:00 offset that comes back as Z, a null item that
        // becomes an empty record, and text after the JSON, which the news query accepts.
        if (req.target == "/get_news_short.php")
          c.send(testing::reply(
              200, R"({"NewsShort":[{"CreatedAt":"2024-05-01T10:20:30+00:00",)"
                   R"("IconID":7,"Description":"Two\nlines"},null]} <!-- cached -->)"));
        if (req.target == "/none") c.send(testing::reply(200, R"({"NewsShort":null})"));
        if (req.target == "/bad") c.send(testing::reply(200, R"({"NewsShort":[{"IconID":"2"}]})"));
        if (req.target == "/gone") c.send(testing::reply(404, "<html>gone</html>"));
        // Blanks between the brackets keep the JSON valid, so only its 2 MiB length can be the
        // reason for refusal.
        if (req.target == "/flood")
          c.send(testing::reply(200, R"({"NewsShort":[)" + std::string(2 << 20, ' ') + "]}"));
        // The 100001 nulls take about 500 KB, which is below the 1 MiB limit, so this reply
        // reaches the limit on the number of values.
        if (req.target == "/many") {
          std::string many = R"({"NewsShort":[null)";
          for (int i = 0; i < 100000; ++i) many += ",null";
          c.send(testing::reply(200, many + "]}"));
        }
      },
      testing::ipconnectPort());
  // The second item is what null turns into: midnight of year one in UTC, icon 0 and an empty
  // description.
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
      {"/flood", error("the news reply is larger than 1 MiB, the most the launcher reads")},
      {"/many",
       error("json: the document holds more than 100000 values, the most the launcher reads")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto [reply, log] = call("GetNews", c.path);
    json want = c.reply;
    want["id"] = id_;
    EXPECT_EQ(reply, want);
    // Holds for the failures too: neither an HTTP error nor a refused body adds a log entry.
    EXPECT_EQ(log, std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace tolvaren
