// The server status reply: which bodies the decoder takes, the record it makes of them, and the
// form in which the record reaches the page.
#include "server/server_info.h"

#include <gtest/gtest.h>

#include "base/json_out.h"

namespace tolvaren {
namespace {

const char* const kEmptyForm =
    R"({"Version":"","Online":false,)"
    R"("ServerInfo":{"Uptime":"","IP":"","ServerName":"","Port":"","Location":"","URL":"","Server":"","Version":"","Client":""},)"
    R"("Players":{"Online":0,"Max":0,"Peak":0}})";

// The page's form of the record decoded from `body`, or the decoder's error after "error: ".
std::string decoded(std::string_view body) {
  auto info = decodeInfoResponse(body);
  if (!info) return "error: " + info.error().text();
  return dumpJson(toJson(*info));
}

// The empty form with some members changed.
std::string form(const char* patch) {
  Json out = Json::parse(kEmptyForm);
  out.merge_patch(Json::parse(patch));
  return dumpJson(out);
}

TEST(InfoResponseDecoder, AcceptedBodies) {
  const struct {
    std::string body;
    const char* patch;
  } cases[] = {
      {"{}", "{}"},
      {"null", "{}"},
      {" \t\r\n{}\r\n ", "{}"},
      {" null\n", "{}"},
      {R"({"Version":"2","Online":true,
          "ServerInfo":{"Uptime":"3600","IP":"10.0.0.1","ServerName":"Tolvaren","Port":"7777",
                        "Location":"EU","URL":"https://tolvaren.example","Server":"main",
                        "Version":"1.2","Client":"1.0.3"},
          "Players":{"Online":12,"Max":500,"Peak":77}})",
       R"({"Version":"2","Online":true,
           "ServerInfo":{"Uptime":"3600","IP":"10.0.0.1","ServerName":"Tolvaren","Port":"7777",
                         "Location":"EU","URL":"https://tolvaren.example","Server":"main",
                         "Version":"1.2","Client":"1.0.3"},
           "Players":{"Online":12,"Max":500,"Peak":77}})"},
      {R"({"Players":{"Online":5}})", R"({"Players":{"Online":5}})"},
      // Keys in any letter case.
      {R"({"online":true,"serverinfo":{"uptime":"60","PORT":"1"},"players":{"max":3,"oNLINE":2}})",
       R"({"Online":true,"ServerInfo":{"Uptime":"60","Port":"1"},"Players":{"Online":2,"Max":3}})"},
      // Unknown keys at every level, whatever their values.
      {R"({"Extra":[1,{"Online":"no"}],"Online":true,"ServerInfo":{"Uptime":"5","Extra":{"a":null}},)"
       R"("Players":{"Online":1,"Extra":"x","Maximum":2.5e3}})",
       R"({"Online":true,"ServerInfo":{"Uptime":"5"},"Players":{"Online":1}})"},
      // Null leaves a member empty.
      {R"({"Version":null,"Online":null,"ServerInfo":null,"Players":{"Online":null,"Max":4}})",
       R"({"Players":{"Max":4}})"},
      // The later of a repeated key wins, also across letter case, and replaces the member whole.
      {R"({"Online":true,"Online":false})", "{}"},
      {R"({"online":false,"Online":true})", R"({"Online":true})"},
      {R"({"Online":true,"ONLINE":null})", "{}"},
      {R"({"ServerInfo":{"IP":"a","Port":"1"},"ServerInfo":{"Port":"2"}})",
       R"({"ServerInfo":{"Port":"2"}})"},
      {R"({"Players":{"Online":1,"Online":2}})", R"({"Players":{"Online":2}})"},
      // The ends of the signed 64-bit range.
      {R"({"Players":{"Online":9223372036854775807,"Max":-9223372036854775808,"Peak":-0}})",
       R"({"Players":{"Online":9223372036854775807,"Max":-9223372036854775808}})"},
      // Latin-1 names are repaired, escapes resolved.
      {"{\"ServerInfo\":{\"ServerName\":\"Jos\xE9 \xFF\"}}",
       "{\"ServerInfo\":{\"ServerName\":\"Jos\xEF\xBF\xBD \xEF\xBF\xBD\"}}"},
      {R"({"ServerInfo":{"ServerName":"\u00e9\n\"q\""}})",
       R"({"ServerInfo":{"ServerName":"\u00e9\n\"q\""}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(decoded(c.body), form(c.patch));
  }
}

TEST(InfoResponseDecoder, RefusedBodies) {
  const std::string cases[] = {
      // Not exactly one JSON value.
      "",
      " \n ",
      "\xEF\xBB\xBF{}",
      "{} x",
      "{}\n{}",
      "{} null",
      "null null",
      "{",
      "{\"Online\":true,}",
      "<html>busy</html>",
      "Warning: x in info.php on line 3\n{}",
      // Neither an object nor null.
      "[]",
      "5",
      "\"{}\"",
      "true",
      // Wrong types for members.
      R"({"Online":"true"})",
      R"({"Online":1})",
      R"({"Online":0})",
      R"({"Online":{}})",
      R"({"online":"false"})",
      R"({"Version":2})",
      R"({"ServerInfo":{"Port":7777}})",
      R"({"ServerInfo":{"Uptime":3600}})",
      R"({"serverinfo":{"uptime":3600}})",
      R"({"ServerInfo":{"IP":["10.0.0.1"]}})",
      R"({"ServerInfo":{"Client":false}})",
      R"({"ServerInfo":[]})",
      R"({"ServerInfo":"main"})",
      R"({"Players":[5]})",
      R"({"Players":5})",
      R"({"Players":{"Online":5.0}})",
      R"({"Players":{"Online":5e0}})",
      R"({"Players":{"Online":5E+1}})",
      R"({"Players":{"Online":-1.5}})",
      R"({"Players":{"Online":"5"}})",
      R"({"Players":{"Online":true}})",
      R"({"Players":{"Max":9223372036854775808}})",
      R"({"Players":{"Max":-9223372036854775809}})",
      R"({"Players":{"Peak":18446744073709551616}})",
      // A wrong type fails even when a later occurrence of the key is fine, and the reverse.
      R"({"Online":"x","Online":true})",
      R"({"Online":true,"Online":"x"})",
  };
  for (const auto& body : cases) {
    SCOPED_TRACE(body);
    auto info = decodeInfoResponse(body);
    EXPECT_FALSE(info.ok()) << dumpJson(toJson(*info));
  }
}

TEST(InfoResponseDecoder, ErrorsNameTheMemberAndTheValue) {
  auto info = decodeInfoResponse(R"({"Online":"true"})");
  ASSERT_FALSE(info.ok());
  EXPECT_EQ(info.error().text(),
            "json: cannot unmarshal string into InfoResponse.Online of type bool");
  info = decodeInfoResponse(R"({"Players":{"Online":5.0}})");
  ASSERT_FALSE(info.ok());
  EXPECT_EQ(info.error().text(),
            "json: cannot unmarshal number 5.0 into Players.Online of type int64");
}

TEST(InfoResponseForm, EveryMemberInOrderAlsoWhenEmpty) {
  EXPECT_EQ(dumpJson(toJson(InfoResponse{})), kEmptyForm);
  InfoResponse info;
  info.Online = true;
  info.ServerInfo.Client = "bad \xC3";
  info.Players.Peak = -3;
  EXPECT_EQ(dumpJson(toJson(info)),
            form("{\"Online\":true,\"ServerInfo\":{\"Client\":\"bad \xEF\xBF\xBD\"},"
                 "\"Players\":{\"Peak\":-3}}"));
}

}  // namespace
}  // namespace tolvaren
