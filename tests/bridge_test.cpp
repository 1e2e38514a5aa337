// The method table and the headless driver that serves it.
#include "app/bridge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "base/json_out.h"
#include "bridge_process.h"
#include "files.h"
#include "log_stamp.h"
#include "test_server.h"

namespace tolvaren {
namespace {

using calls::MethodTable;
using calls::Reply;
using nlohmann::json;

// A small table for the call rules alone: one method that decodes its argument and can fail with a
// text of its own, and one that throws. The number given to add is the argument count that call
// checks before the method runs.
MethodTable sampleTable() {
  MethodTable table;
  table.add("Echo", 1, [](const Json& args) -> Reply {
    auto text = calls::decodeText(args[0]);
    if (!text.ok()) return Reply{nullptr, "error parsing arguments: " + text.error().text()};
    return Reply{toJson(*text), {}};
  });
  table.add("Throws", 0, [](const Json&) -> Reply { throw std::runtime_error("boom"); });
  return table;
}

// Each row is one call with its arguments as JSON text. A null argument decodes to an empty text,
// while null in place of the whole list counts as no arguments. Method names are case-sensitive,
// so "echo" is not found. An exception comes back as an error text that names the method and does
// not leave call.
TEST(MethodTable, DecodesArgumentsAndReportsEveryCallErrorWithItsText) {
  const MethodTable table = sampleTable();
  const struct {
    std::string method;
    std::string args;
    std::string result, error;
  } cases[] = {
      {"Echo", R"(["hi"])", R"("hi")", ""},
      {"Echo", R"([null])", R"("")", ""},
      {"Echo", R"([7])", "",
       "error parsing arguments: json: cannot unmarshal number into value of type string"},
      {"Echo", R"([{}])", "",
       "error parsing arguments: json: cannot unmarshal object into value of type string"},
      {"Echo", R"([true])", "",
       "error parsing arguments: json: cannot unmarshal bool into value of type string"},
      {"Echo", R"([])", "",
       "error parsing arguments: received 0 arguments to method 'Echo', expected 1"},
      {"Echo", R"(["a","b"])", "",
       "error parsing arguments: received 2 arguments to method 'Echo', expected 1"},
      {"Echo", "null", "",
       "error parsing arguments: received 0 arguments to method 'Echo', expected 1"},
      {"echo", R"(["hi"])", "", "method 'echo' not registered"},
      {"Throws", "[]", "", "method 'Throws' failed: boom"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.args);
    const Reply reply = table.call(c.method, Json::parse(c.args));
    EXPECT_EQ(reply.error, c.error);
    // Rows that expect an error leave their result empty, and it is not compared.
    if (c.error.empty()) {
      EXPECT_EQ(dumpJson(reply.result), c.result);
    }
  }
}

// The list is compared whole and in order, so a method added to, removed from or renamed in the
// table must be changed here too.
TEST(MethodTable, BindsEveryMethodOfAppByItsExactName) {
  App app;
  EXPECT_EQ(
      makeMethodTable(app).names(),
      (std::vector<std::string>{"CheckUpdates", "GetGameExecutable", "GetInstallDir", "GetNews",
                                "GetServerInfo", "OpenLink", "StartGame", "UpdateFromManifest"}));
}

// Whole numbers lose their fraction: 1.0 becomes "1". Text that is not valid UTF-8 gets one
// replacement character for each bad byte here, so the cut sequence E2 82 becomes two of them,
// while valid text passes through unescaped.
TEST(JsonForms, NumbersTextsAndListsAsThePageReceivesThem) {
  const struct {
    Json value;
    std::string text;
  } cases[] = {
      {jsonNumber(1.0), "1"},
      {jsonNumber(0.0), "0"},
      {jsonNumber(0.5), "0.5"},
      {jsonNumber(0.01), "0.01"},
      {jsonNumber(0.1 + 0.2), "0.30000000000000004"},
      {jsonNumber(1.0 / 3.0), "0.3333333333333333"},
      {jsonNumber(123456.0 / 100000.0), "1.23456"},
      {toJson(std::string("Jos\xE9 \xFF\xFE ok")),
       "\"Jos\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD ok\""},
      {toJson(std::string("\xE2\x82")), "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {toJson(std::string("ñ €")), "\"ñ €\""},
      {toJson(std::vector<std::string>{}), "[]"},
      {toJson(std::vector<std::string>{"a", "b"}), R"(["a","b"])"},
  };
  for (const auto& c : cases) EXPECT_EQ(dumpJson(c.value), c.text);
  // Every double reads back to itself.
  for (double d : {0.1, 2.0 / 3.0, 1e-7, 123.456, 0.999999999999}) {
    // Compared exactly, without a tolerance: the printed digits must be enough to rebuild the same
    // double.
    EXPECT_EQ(json::parse(dumpJson(jsonNumber(d))).get<double>(), d);
  }
}

// ---- the driver ------------------------------------------------------------------------------

std::vector<std::string> logLines(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  std::istringstream in(testing::readFile(dir / "launcher_debug.log"));
  // The stamps differ from run to run, so they are taken off before lines are compared.
  for (std::string line; std::getline(in, line);) out.push_back(testing::withoutLogStamp(line));
  return out;
}

// One driver process gets all the lines in turn, so each answer also shows that the bad line
// before it did not end the process. The reply carries the request's id once a numeric one was
// read, and null otherwise; the text "7" does not count as numeric.
TEST(BridgeDriver, AnswersMalformedLinesWithAnErrorAndGoesOn) {
  testing::TempDir dir;
  testing::BridgeProcess driver(dir.path());
  const struct {
    std::string line;
    json expected;
  } cases[] = {
      {"not json", {{"id", nullptr}, {"error", "invalid request: not JSON"}}},
      {"[1,2]", {{"id", nullptr}, {"error", "invalid request: not a JSON object"}}},
      {R"({"method":"GetInstallDir"})",
       {{"id", nullptr}, {"error", "invalid request: missing numeric \"id\""}}},
      {R"({"id":"7","method":"GetInstallDir"})",
       {{"id", nullptr}, {"error", "invalid request: missing numeric \"id\""}}},
      {R"({"id":3})", {{"id", 3}, {"error", "invalid request: missing text \"method\""}}},
      {R"({"id":4,"method":5})",
       {{"id", 4}, {"error", "invalid request: missing text \"method\""}}},
      {R"({"id":5,"method":"OpenLink","args":"x"})",
       {{"id", 5}, {"error", "invalid request: \"args\" must be an array"}}},
      {R"({"id":6,"method":"Missing"})", {{"id", 6}, {"error", "method 'Missing' not registered"}}},
      {R"({"id":7,"method":"OpenLink"})",
       {{"id", 7},
        {"error",
         "error parsing arguments: received 0 arguments to method 'OpenLink', expected 1"}}},
      {R"({"id":8,"method":"OpenLink","args":[1]})",
       {{"id", 8},
        {"error",
         "error parsing arguments: json: cannot unmarshal number into value of type string"}}},
  };
  for (const auto& c : cases) {
    driver.send(c.line);
    const auto got = driver.next();
    // Stops the test at the first missing answer, since the next line would read an empty
    // optional.
    ASSERT_TRUE(got.has_value()) << c.line;
    EXPECT_EQ(*got, c.expected) << c.line;
  }
  // A good call after all the bad ones. The link's event must come before the reply, and the
  // result is null because the method returns nothing.
  driver.call(9, "OpenLink", {"https://tolvaren.example/news?id=1"});
  EXPECT_EQ(driver.untilReply(9),
            (std::vector<json>{{{"open", "https://tolvaren.example/news?id=1"}},
                               {{"id", 9}, {"result", nullptr}}}));
  driver.closeInput();
  EXPECT_EQ(driver.wait(), 0);
}

TEST(BridgeDriver, WithoutAContextRefusesLinksAndLogsLikeTheLauncher) {
  testing::TempDir dir;
  {
    // The block ends this driver before the next one starts, so the two runs write to the log one
    // after the other and their lines cannot mix.
    testing::BridgeProcess driver(dir.path(), {"--no-context"});
    driver.call(1, "OpenLink", {"https://tolvaren.example"});
    EXPECT_EQ(driver.untilReply(1),
              (std::vector<json>{{{"id", 1}, {"error", "app not initialised yet"}}}));
    driver.closeInput();
    EXPECT_EQ(driver.wait(), 0);
  }
  {
    testing::BridgeProcess again(dir.path());
    again.closeInput();
    EXPECT_EQ(again.wait(), 0);
  }
  // TOLVAREN_IPCONNECT must be set in the test's own environment: building a std::string from a
  // null pointer is undefined.
  const std::string settings = "Server configuration (hardcoded): IPConnect=" +
                               std::string(std::getenv("TOLVAREN_IPCONNECT")) +
                               ", ClientPath=Tolvaren";
  // The same four lines are expected of both runs, though only the first was without a context and
  // refused a link: neither fact leaves a line in the log.
  const std::vector<std::string> run = {
      "=== Tolvaren Launcher Starting ===", "Working directory: " + dir.path().string(), settings,
      "=== Launcher Closed ==="};
  std::vector<std::string> twice = run;
  twice.insert(twice.end(), run.begin(), run.end());
  EXPECT_EQ(logLines(dir.path()), twice);  // the second run appends
}

TEST(BridgeDriver, RunsCallsOnThreadsOfTheirOwn) {
  // The first request is held until the second has arrived: only overlapping calls get both
  // answered, and the first is answered only once the second has been seen.
  std::mutex m;
  std::condition_variable cv;
  bool fastSeen = false, slowSawFast = false;
  // Declared after the mutex, the condition variable and the flags its handler captures by
  // reference, so it is destroyed before them.
  testing::TestServer server(
      [&](const testing::Request& req, testing::Connection& c) {
        if (req.target == "/slow") {
          std::unique_lock lock(m);
          // Waiting releases the mutex, which lets the other handler set the flag. The predicate
          // also covers a flag set before the wait began, and after 30 seconds the result is false
          // instead of a test that hangs.
          slowSawFast = cv.wait_for(lock, std::chrono::seconds(30), [&] { return fastSeen; });
        } else {
          std::lock_guard lock(m);
          fastSeen = true;
          cv.notify_all();
        }
        c.send(testing::reply(200, R"({"Online":true,"Players":{"Online":3}})"));
      },
      testing::ipconnectPort());
  testing::TempDir dir;
  testing::BridgeProcess driver(dir.path());
  driver.call(1, "GetServerInfo", {"/slow"});
  while (server.requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Sent only once the server has recorded the first request, so the slow call is known to be
  // under way when this one starts.
  driver.call(2, "GetServerInfo", {"/fast"});
  std::vector<json> replies;
  while (replies.size() < 2) {
    // Longer than the handler's 30 seconds. A driver that ran its calls one by one would still
    // deliver both replies, and the test would then fail on slowSawFast, which names the real
    // cause.
    auto line = driver.next(std::chrono::seconds(60));
    ASSERT_TRUE(line.has_value());
    replies.push_back(*line);
  }
  // Either call may be answered first, so the replies are put in order of id before they are
  // checked.
  std::sort(replies.begin(), replies.end(),
            [](const json& a, const json& b) { return a["id"] < b["id"]; });
  EXPECT_EQ(replies[0]["result"]["Players"]["Online"], 3);
  EXPECT_EQ(replies[1]["result"]["Online"], true);
  // The flag is written on a server thread, so it is read under the same mutex.
  std::lock_guard lock(m);
  EXPECT_TRUE(slowSawFast);
}

// With no context there is nowhere to send events, so the reply must be the only line the driver
// prints. Closing the input early checks that a call already accepted is finished and answered
// first.
TEST(BridgeDriver, SkipsEventsWithoutAContextAndWaitsForRunningCallsAtTheEnd) {
  testing::TempDir dir;
  testing::BridgeProcess driver(dir.path(), {"--no-context"});
  driver.call(1, "CheckUpdates", json::array());
  driver.closeInput();  // the call still runs to its end before the driver exits
  const auto reply = driver.next(std::chrono::seconds(30));
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(*reply, (json{{"id", 1},
                          {"result",
                           {"Checking updates...", "Downloading client.bin", "Verifying files...",
                            "Ready to start"}}}));
  // The line read above was already the reply, so nothing came before it; this shows that nothing
  // follows it either.
  EXPECT_FALSE(driver.next(std::chrono::seconds(2)).has_value());
  EXPECT_EQ(driver.wait(), 0);
  // The closing line is still written, and last, when the input ended during a call.
  EXPECT_EQ(logLines(dir.path()).back(), "=== Launcher Closed ===");
}

TEST(BridgeDriver, RunsWhereNoLogFileCanBeMade) {
  testing::TempDir dir;
  // A folder under the log's name keeps the file from being opened for writing, even for a user
  // whom permission bits would not stop.
  std::filesystem::create_directory(dir.path() / "launcher_debug.log");
  testing::BridgeProcess driver(dir.path());
  driver.call(1, "OpenLink", {"x"});
  // The lines up to the reply include the link's event, so only the last one is compared.
  EXPECT_EQ(driver.untilReply(1).back(), (json{{"id", 1}, {"result", nullptr}}));
  driver.closeInput();
  EXPECT_EQ(driver.wait(), 0);
}

}  // namespace
}  // namespace tolvaren
