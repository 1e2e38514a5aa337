// The news reply: which bodies the stream decoder takes, the list it makes of them, and the
// query itself against a real server.
#include "server/news.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <sstream>

#include "app/app.h"
#include "base/json_out.h"
#include "test_server.h"

namespace tolvaren {
namespace {

using testing::Connection;
using testing::Request;
using testing::TestServer;

// The page's form of the list decoded from `body`, or the decoder's error after "error: ".
std::string decoded(const std::string& body) {
  std::istringstream in(body);
  auto news = decodeNewsResponse(in);
  if (!news) return "error: " + news.error().text();
  return dumpJson(toJson(news->NewsShort));
}

std::string item(const std::string& createdAt, int icon, const std::string& description) {
  return R"({"CreatedAt":")" + createdAt + R"(","IconID":)" + std::to_string(icon) +
         R"(,"Description":")" + description + R"("})";
}
const std::string kZero = "0001-01-01T00:00:00Z";
const std::string kEmptyItem = item(kZero, 0, "");

TEST(NewsDecoder, AcceptedBodies) {
  const struct {
    std::string body, list;
  } cases[] = {
      // No items in any form reach the page as [].
      {R"({"NewsShort":[]})", "[]"},
      {R"({"NewsShort":null})", "[]"},
      {"{}", "[]"},
      {"null", "[]"},
      {" \r\n\t{}", "[]"},
      {R"({"NewsShort":[{"CreatedAt":"2024-05-01T10:20:30+02:00","IconID":2,"Description":"Patch\nnotes"}]})",
       "[" + item("2024-05-01T10:20:30+02:00", 2, R"(Patch\nnotes)") + "]"},
      // Items keep the reply's order; missing and null members are empty; a null item is empty.
      {R"({"NewsShort":[{"IconID":3},null,{"CreatedAt":null,"IconID":null,"Description":null},)"
       R"({"CreatedAt":"2020-01-01T00:00:00Z","Description":"old"}]})",
       "[" + item(kZero, 3, "") + "," + kEmptyItem + "," + kEmptyItem + "," +
           item("2020-01-01T00:00:00Z", 0, "old") + "]"},
      // Dates keep their offset except a zero one; fractions cut to nine digits, zeros dropped.
      {R"({"NewsShort":[{"CreatedAt":"2024-05-01T10:20:30+00:00"},{"CreatedAt":"2024-05-01T10:20:30.123456789999-03:30"},)"
       R"({"CreatedAt":"2024-05-01T10:20:30.000Z"},{"CreatedAt":"2024-05-01T7:05:09,5Z"}]})",
       "[" + item("2024-05-01T10:20:30Z", 0, "") + "," +
           item("2024-05-01T10:20:30.123456789-03:30", 0, "") + "," +
           item("2024-05-01T10:20:30Z", 0, "") + "," + item("2024-05-01T07:05:09.5Z", 0, "") + "]"},
      // Every icon number is carried; the page picks its picture.
      {R"({"NewsShort":[{"IconID":0},{"IconID":7},{"IconID":255}]})",
       "[" + item(kZero, 0, "") + "," + item(kZero, 7, "") + "," + item(kZero, 255, "") + "]"},
      // Keys in any letter case; unknown keys at every level ignored.
      {R"({"newsshort":[{"createdat":"2024-01-02T03:04:05Z","ICONID":1,"description":"x"}]})",
       "[" + item("2024-01-02T03:04:05Z", 1, "x") + "]"},
      {R"({"Title":"News","Count":[1,"2",{"a":"b"}],"NewsShort":[{"Title":"t","Meta":{"k":["v"]},)"
       R"("CreatedAt":"2024-01-02T03:04:05Z","Author":"\"quoted\" \\ name","IconID":4}]})",
       "[" + item("2024-01-02T03:04:05Z", 4, "") + "]"},
      // Escaped quotes and backslashes in strings before a date do not put it out of step.
      {R"({"K\"ey":"v\\","NewsShort":[{"Description":"a \"b\" \\","CreatedAt":"2024-01-02T03:04:05Z"},)"
       R"({"CreatedAt":"2025-06-07T08:09:10+01:00","Description":"\u0022"}]})",
       "[" + item("2024-01-02T03:04:05Z", 0, R"(a \"b\" \\)") + "," +
           item("2025-06-07T08:09:10+01:00", 0, R"(\")") + "]"},
      // The later of a repeated key wins and replaces the member whole.
      {R"({"NewsShort":[{"IconID":1}],"newsshort":[{"IconID":2}]})",
       "[" + item(kZero, 2, "") + "]"},
      {R"({"NewsShort":[{"IconID":1,"IconID":null,"CreatedAt":"2024-01-02T03:04:05Z","CreatedAt":null}]})",
       "[" + kEmptyItem + "]"},
      // What follows the first value is not examined.
      {R"({"NewsShort":[{"IconID":5}]} trailing text)", "[" + item(kZero, 5, "") + "]"},
      {R"({"NewsShort":[]}{"NewsShort":[{"IconID":300}]})", "[]"},
      {"null\xEF\xBB\xBF garbage \"unfinished", "[]"},
      // Latin-1 text is repaired, also in keys and strings before a date.
      {"{\"X\":\"\xFF\xFE\",\"NewsShort\":[{\"Description\":\"Caf\xE9\",\"CreatedAt\":\"2024-01-"
       "02T03:04:05Z\"}]}",
       "[" + item("2024-01-02T03:04:05Z", 0, "Caf\xEF\xBF\xBD") + "]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(decoded(c.body), c.list);
  }
}

TEST(NewsDecoder, RefusedBodies) {
  const std::string cases[] = {
      // Nothing, or text before the value.
      "",
      "   \n",
      "\xEF\xBB\xBF{}",
      "Warning: x in get_news_short.php on line 3\n{\"NewsShort\":[]}",
      "<br />{}",
      "x{}",
      // Malformed first value.
      "{\"NewsShort\":[}",
      "{\"NewsShort\":[]",
      // Wrong shapes.
      "[]",
      "5",
      "\"news\"",
      R"({"NewsShort":{}})",
      R"({"NewsShort":"none"})",
      R"({"NewsShort":[5]})",
      R"({"NewsShort":[[]]})",
      // Icon numbers.
      R"({"NewsShort":[{"IconID":256}]})",
      R"({"NewsShort":[{"IconID":-1}]})",
      R"({"NewsShort":[{"IconID":1.0}]})",
      R"({"NewsShort":[{"IconID":1e0}]})",
      R"({"NewsShort":[{"IconID":"2"}]})",
      R"({"NewsShort":[{"IconID":true}]})",
      R"({"NewsShort":[{"iconid":18446744073709551616}]})",
      // Descriptions.
      R"({"NewsShort":[{"Description":5}]})",
      R"({"NewsShort":[{"Description":["a"]}]})",
      // Dates.
      R"({"NewsShort":[{"CreatedAt":"2024-05-01 10:20:30Z"}]})",
      R"({"NewsShort":[{"CreatedAt":"2024-05-01T10:20:30"}]})",
      R"({"NewsShort":[{"CreatedAt":"2024-05-01T10:20:30+0200"}]})",
      R"({"NewsShort":[{"CreatedAt":"2024-05-01T10:20:30+24:00"}]})",
      R"({"NewsShort":[{"CreatedAt":"2024-05-01T10:20:30+02:60"}]})",
      R"({"NewsShort":[{"CreatedAt":1714558830}]})",
      R"({"NewsShort":[{"CreatedAt":{}}]})",
      R"({"NewsShort":[{"CreatedAt":""}]})",
      // Escapes in a date are not resolved, even where they would spell a valid one.
      R"({"NewsShort":[{"CreatedAt":"2024-05-01T10:20:30\u005a"}]})",
      R"({"NewsShort":[{"CreatedAt":"\u0032024-05-01T10:20:30Z"}]})",
      "{\"NewsShort\":[{\"CreatedAt\":\"2024-05-01T10:20:30\xFFZ\"}]}",
      // One bad item fails them all.
      R"({"NewsShort":[{"IconID":1},{"IconID":2},{"IconID":300}]})",
      R"({"NewsShort":[{"IconID":1}],"NewsShort":[{"IconID":-2}]})",
  };
  for (const auto& body : cases) {
    SCOPED_TRACE(body);
    EXPECT_EQ(decoded(body).rfind("error: ", 0), 0u) << decoded(body);
  }
}

TEST(NewsDecoder, ErrorsNameTheMemberOrTheDate) {
  EXPECT_EQ(decoded(R"({"NewsShort":[{"IconID":256}]})"),
            "error: json: cannot unmarshal number 256 into NewsShort.IconID of type uint8");
  EXPECT_EQ(decoded(R"({"NewsShort":[{"CreatedAt":"2024-05-01T10:20:30\u005a"}]})")
                .find(R"("2024-05-01T10:20:30\u005a")"),
            std::string("error: parsing time ").size());
}

TEST(NewsForm, EveryMemberInOrderAndTheZeroDate) {
  NewsShort news;
  EXPECT_EQ(dumpJson(toJson(news)), kEmptyItem);
  EXPECT_EQ(dumpJson(toJson(std::vector<NewsShort>{})), "[]");
}

// ---- the query against a real server ---------------------------------------------------------

TEST(GetNews, ReturnsTheItemsOrTheStatusWithoutReadingTheBody) {
  TestServer server([](const Request& req, Connection& c) {
    if (req.target == "/get_news_short.php") {
      c.send(testing::reply(
          200,
          R"({"NewsShort":[{"CreatedAt":"2024-05-01T10:20:30Z","IconID":1,"Description":"Hi"}]})"));
    } else if (req.target == "/empty") {
      c.send(testing::reply(200, "null"));
    } else if (req.target == "/bad") {
      c.send(testing::reply(200, R"({"NewsShort":[{"IconID":256}]})"));
    } else if (req.target == "/accepted") {
      c.send(testing::reply(202, R"({"NewsShort":[]})"));
    } else {
      c.send(testing::reply(404, "<html>not here</html>"));
    }
  });
  App app(Settings{server.origin(), "Tolvaren"});
  const struct {
    std::string path, result;
  } cases[] = {
      {"/get_news_short.php", "[" + item("2024-05-01T10:20:30Z", 1, "Hi") + "]"},
      {"/empty", "[]"},
      {"/bad", "error: json: cannot unmarshal number 256 into NewsShort.IconID of type uint8"},
      {"/accepted", "error: http 202"},
      {"/missing", "error: http 404"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto news = app.GetNews(c.path);
    EXPECT_EQ(news ? dumpJson(toJson(*news)) : "error: " + news.error().text(), c.result);
  }
}

TEST(GetNews, AnswersOnceTheFirstValueIsInWhateverFollows) {
  // The server announces far more than it sends and then stalls: the query must not wait for
  // the rest.
  std::promise<void> done;
  std::shared_future<void> finished = done.get_future().share();
  TestServer server([&](const Request&, Connection& c) {
    c.send(
        "HTTP/1.1 200 OK\r\nContent-Length: "
        "100000\r\n\r\n{\"NewsShort\":[{\"IconID\":3}]}\n{\"more");
    finished.wait_for(std::chrono::seconds(30));
  });
  App app(Settings{server.origin(), "Tolvaren"});
  auto news = std::async(std::launch::async, [&] { return app.GetNews("/get_news_short.php"); });
  ASSERT_EQ(news.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  auto result = news.get();
  done.set_value();
  ASSERT_TRUE(result.ok()) << result.error().text();
  EXPECT_EQ(dumpJson(toJson(*result)), "[" + item(kZero, 3, "") + "]");
}

TEST(GetNews, AReplyThatBreaksOffFailsWithTheConnectionsError) {
  TestServer server([](const Request&, Connection& c) {
    c.send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n{\"NewsShort\":[{\"IconID\":3},");
    c.close();
  });
  App app(Settings{server.origin(), "Tolvaren"});
  auto news = app.GetNews("/get_news_short.php");
  ASSERT_FALSE(news.ok());
  EXPECT_EQ(news.error().text().find("json:"), std::string::npos) << news.error().text();
}

// A server that accepts and then says nothing, or sends a head and then nothing, fails the status
// and news queries once their time is up (a setting; short here), instead of keeping them
// pending for as long as the launcher runs.
TEST(ServerQueries, ASilentServerFailsTheQueryWhenItsTimeIsUp) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  TestServer server([&](const Request& req, Connection& c) {
    if (req.target.ends_with("/head")) c.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{");
    released.wait_for(std::chrono::seconds(20));
  });
  App app(Settings{server.origin(), "Tolvaren", /*QueryTimeoutMs=*/400});
  for (const char* path : {"/silent", "/head"}) {
    SCOPED_TRACE(path);
    auto news = app.GetNews(path);
    ASSERT_FALSE(news.ok());
    EXPECT_NE(news.error().text().find("timed out"), std::string::npos) << news.error().text();
    auto info = app.GetServerInfo(path);
    ASSERT_FALSE(info.ok());
    EXPECT_NE(info.error().text().find("timed out"), std::string::npos) << info.error().text();
  }
  release.set_value();
}

}  // namespace
}  // namespace tolvaren
