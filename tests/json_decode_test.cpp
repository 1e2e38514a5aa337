// The strict document reader under the reply decoders.
#include "base/json_decode.h"

#include <gtest/gtest.h>

#include <sstream>

#include "base/utf8.h"
#include "server/news.h"
#include "server/server_info.h"
#include "update/manifest.h"

namespace tolvaren::jsondecode {
namespace {

// Hands out its text in the given pieces, one piece per read, and fails the test if it is
// asked for more than it has.
class ChunkedSource : public std::streambuf {
 public:
  // With endAfter left true, a read past the last piece is an ordinary end of stream; false turns
  // the same read into a test failure. Pieces must not be empty, since underflow returns the first
  // byte of each piece it hands out.
  explicit ChunkedSource(std::vector<std::string> pieces, bool endAfter = true)
      : pieces_(std::move(pieces)), endAfter_(endAfter) {}

 protected:
  // The stream calls this when its get area is used up. It must return the next byte without
  // consuming it, so a byte still waiting is returned as it is; otherwise the next piece becomes
  // the whole get area. That puts a refill at every piece boundary.
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (next_ == pieces_.size()) {
      if (!endAfter_) ADD_FAILURE() << "read past the last piece";
      return traits_type::eof();
    }
    // setg keeps raw pointers, so the piece lives in a member that outlasts this call. The
    // assignment can invalidate the old pointers, which is why setg follows at once.
    current_ = pieces_[next_++];
    setg(current_.data(), current_.data(), current_.data() + current_.size());
    return traits_type::to_int_type(*gptr());
  }

 private:
  std::vector<std::string> pieces_;
  std::string current_;
  size_t next_ = 0;
  bool endAfter_;
};

TEST(JsonDocument, AcceptsExactlyOneValueWithWhiteSpaceAround) {
  const struct {
    std::string body;
    bool ok;
  } cases[] = {
      {"{}", true},        {" \r\n\t{\"a\":1} \n", true},
      {"null", true},      {"", false},
      {"   ", false},      {"{} x", false},
      {"{}{}", false},     {"\xEF\xBB\xBF{}", false},
      {"{\"a\":}", false}, {"{\"a\":1,}", false},
      {"// c\n{}", false}, {"{'a':1}", false},
  };
  for (const auto& c : cases) {
    auto doc = parseDocument(c.body);
    EXPECT_EQ(doc.ok(), c.ok) << "[" << c.body << "] " << (doc.ok() ? "" : doc.error().text());
    if (!doc.ok()) {
      // rfind with position 0 can match only at the start, so this is a prefix test.
      EXPECT_EQ(doc.error().text().rfind("json: ", 0), 0u) << doc.error().text();
    }
  }
  // The mark's first byte, EF, is reported as the character with that code, U+00EF or 'ï', and not
  // as part of a three-byte sequence.
  EXPECT_EQ(parseDocument("\xEF\xBB\xBF{}").error().text(),
            "json: invalid character 'ï' looking for beginning of value");
}

TEST(JsonDocument, KeepsDuplicateKeysInOrderAndTellsIntegersFromFractions) {
  auto doc = parseDocument(
      R"({"n":5,"n":5.0,"n":5e0,"n":-3,"n":18446744073709551615,"n":99999999999999999999,"n":-0})");
  ASSERT_TRUE(doc.ok()) << doc.error().text();
  const auto& m = doc->members;
  ASSERT_EQ(m.size(), 7u);
  using K = Node::Kind;
  // The form of the literal decides the kind: 5.0 and 5e0 are Float although their value is whole.
  // 18446744073709551615 is 2^64-1 and still fits Unsigned; twenty nines do not fit and become
  // Float with their digits kept as text. -0 stays Integer but loses its sign.
  const std::pair<K, std::string> expected[] = {{K::Unsigned, "5"},
                                                {K::Float, "5.0"},
                                                {K::Float, "5e0"},
                                                {K::Integer, "-3"},
                                                {K::Unsigned, "18446744073709551615"},
                                                {K::Float, "99999999999999999999"},
                                                {K::Integer, "0"}};
  for (size_t i = 0; i < m.size(); ++i) {
    EXPECT_EQ(m[i].first, "n");
    EXPECT_EQ(m[i].second.kind, expected[i].first) << i;
    EXPECT_EQ(m[i].second.text, expected[i].second) << i;
  }
}

TEST(JsonDocument, ReadsIntegersOnlyFromIntegerLiteralsInRange) {
  const struct {
    std::string literal;
    bool int64ok, uint8ok;
    int64_t value;
  } cases[] = {
      {"0", true, true, 0},
      {"255", true, true, 255},
      {"256", true, false, 256},
      {"-1", true, false, -1},
      {"9223372036854775807", true, false, INT64_MAX},
      {"-9223372036854775808", true, false, INT64_MIN},
      {"9223372036854775808", false, false, 0},
      {"5.0", false, false, 0},
      {"5e0", false, false, 0},
      {"\"5\"", false, false, 0},
      {"true", false, false, 0},
      {"null", true, true, 99},  // null leaves the member as it was
  };
  for (const auto& c : cases) {
    auto doc = parseDocument(c.literal);
    ASSERT_TRUE(doc.ok()) << c.literal;
    // Both variables start at 99, a value no other row expects, so the null row can tell an
    // untouched variable from one set to zero.
    int64_t i = 99;
    uint8_t u = 99;
    EXPECT_EQ(readInt64(*doc, i, "T.n").ok(), c.int64ok) << c.literal;
    // 256 and -1 pass the 64-bit read and fail here, because uint8_t holds 0 to 255.
    EXPECT_EQ(readUint8(*doc, u, "T.n").ok(), c.uint8ok) << c.literal;
    if (c.int64ok) {
      EXPECT_EQ(i, c.value) << c.literal;
    }
  }
  auto doc = parseDocument("5.0");
  int64_t i = 0;
  EXPECT_EQ(readInt64(*doc, i, "Players.Online").error().text(),
            "json: cannot unmarshal number 5.0 into Players.Online of type int64");
}

TEST(JsonDocument, MatchesKeysExactlyFirstThenWithoutLetterCase) {
  const std::vector<std::string_view> names = {"Online", "online", "Size"};
  // The result is an index into names, or -1. "online" must give 1 although "Online" at 0 also
  // matches without case; "ONLINE" has no exact match, so it takes the first loose one, 0.
  EXPECT_EQ(matchKey("Online", names), 0);
  EXPECT_EQ(matchKey("online", names), 1);
  EXPECT_EQ(matchKey("ONLINE", names), 0);
  EXPECT_EQ(matchKey("size", names), 2);
  // This key is five bytes long against four for "Size", so a comparison that began with byte
  // lengths would miss the match.
  EXPECT_EQ(matchKey("\xC5\xBFize", names), 2);  // LATIN SMALL LETTER LONG S folds to s
  EXPECT_EQ(matchKey("Sizes", names), -1);
  EXPECT_EQ(matchKey("", names), -1);
}

TEST(JsonDocument, RepairsBytesThatAreNotUtf8) {
  // E9 would open a three-byte sequence, but a quote follows it. That quote must still close the
  // string, so the lone byte alone is replaced. The key is repaired in the same way, and the
  // well-formed four-byte sequence passes unchanged.
  auto doc = parseDocument("{\"Name\":\"Jos\xE9\",\"k\xFF\":\"\xF0\x9F\x98\x80\"}");
  ASSERT_TRUE(doc.ok()) << doc.error().text();
  EXPECT_EQ(doc->members[0].second.text, "Jos\xEF\xBF\xBD");
  EXPECT_EQ(doc->members[1].first, "k\xEF\xBF\xBD");
  EXPECT_EQ(doc->members[1].second.text, "\xF0\x9F\x98\x80");
}

TEST(JsonDocument, RefusesNestingDeeperThanTheLimitWithoutCrashing) {
  // The brackets balance, so depth is the one ground for refusing this text. A recursive reader
  // without a limit could run out of stack here.
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  auto doc = parseDocument(deep);
  ASSERT_FALSE(doc.ok());
  EXPECT_EQ(doc.error().text(), "json: exceeded max depth");
  EXPECT_TRUE(parseDocument(std::string(500, '[') + std::string(500, ']')).ok());
}

TEST(JsonStream, ReadsOnlyTheFirstValue) {
  // The source fails the test if the reader asks for anything after the closing brace, as a
  // reader stuck on a server that stalls after the value would.
  ChunkedSource source({" \n{\"a\":[1,", "2]}"}, false);
  std::istream in(&source);
  auto doc = parseFirstValue(in);
  ASSERT_TRUE(doc.ok()) << doc.error().text();
  // The piece boundary falls between 1 and 2, so two items show that parsing carried on into the
  // second piece.
  EXPECT_EQ(doc->members.at(0).second.items.size(), 2u);
}

TEST(JsonStream, RefusesAByteOrderMarkOrTextBeforeTheValue) {
  // The last body starts with a correctly encoded U+FFFD, which is valid UTF-8 but neither white
  // space nor the start of a value. The empty body fails for having no value at all.
  for (const std::string body : {"\xEF\xBB\xBF{}", "Warning: x\n{}", "", "\xEF\xBF\xBD{}"}) {
    std::istringstream in(body);
    EXPECT_FALSE(parseFirstValue(in).ok()) << body;
  }
}

TEST(JsonStream, KeepsSequencesSplitAcrossReadsWhole) {
  // "ñ" (C3 B1) split across two reads stays one letter; a lone E9 becomes U+FFFD.
  ChunkedSource source({"{\"d\":\"a\xC3", "\xB1", "b\xE9", "c\"}"});
  std::istream in(&source);
  auto doc = parseFirstValue(in);
  ASSERT_TRUE(doc.ok()) << doc.error().text();
  // The expected text is split because a hex escape takes every hex digit after it: "\xB1b" and
  // "\xBDc" would each be read as one oversized escape.
  EXPECT_EQ(doc->members.at(0).second.text,
            "a\xC3\xB1"
            "b\xEF\xBF\xBD"
            "c");
}

// Whatever a reply holds, an error quotes at most a short prefix of it and says how long it was:
// a token of megabytes gave an error text of megabytes, shown whole in the page's status line.
TEST(DecodeErrors, QuoteAShortPrefixOfServerText) {
  // 5 << 20 is 5 MiB, far more than an error text may hold.
  const std::string junk(5 << 20, 'x');
  const std::string digits(5 << 20, '7');
  const std::string badTime = "2024-01-02T03:04:05Z" + junk;
  // Success gives an empty string, in which the searches below find nothing, so a body accepted by
  // mistake fails the test too.
  auto newsError = [](const std::string& body) {
    std::istringstream in(body);
    auto news = decodeNewsResponse(in);
    return news ? std::string() : news.error().text();
  };
  auto manifestError = [](const std::string& body) {
    auto m = decodeManifest(std::string_view(body));
    return m ? std::string() : m.error().text();
  };
  auto statusError = [](const std::string& body) {
    auto info = decodeInfoResponse(body);
    return info ? std::string() : info.error().text();
  };
  const std::string newsTime = R"({"NewsShort":[{"Title":"t","CreatedAt":")" + badTime + R"("}]})";
  const struct {
    // An unclosed string is quoted from its opening quote, so the 100 bytes are that quote and 99
    // letters. The number and the time are quoted without one and show 100 bytes of their own.
    const char* name;
    std::string error;
    std::string quoted;  // the prefix quoted, then the whole length
  } cases[] = {
      {"status: an endless string", statusError("{\"Online\": \"" + junk),
       "\"" + junk.substr(0, 99)},
      {"news: an endless string", newsError("[\"" + junk), "\"" + junk.substr(0, 99)},
      {"manifest: an endless string", manifestError("{\"files\": \"" + junk),
       "\"" + junk.substr(0, 99)},
      {"manifest: a huge number for a text", manifestError("{\"app\": " + digits + "}"),
       digits.substr(0, 100)},
      {"news: a bad time", newsError(newsTime), badTime.substr(0, 100)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_LT(c.error.size(), 400u) << c.error.substr(0, 400);
    // Searching for the prefix together with "... (" pins its length: one more quoted letter would
    // stand where the dots are expected.
    EXPECT_NE(c.error.find(c.quoted + "... ("), std::string::npos) << c.error;
    EXPECT_NE(c.error.find(" bytes)"), std::string::npos) << c.error;
  }
}

TEST(DecodeErrors, QuotedPrefixesEndWhereACharacterEnds) {
  EXPECT_EQ(quotedPrefix("short"), "short");
  // Text of exactly 100 bytes, the default limit, comes back whole and without a length.
  EXPECT_EQ(quotedPrefix(std::string(100, 'a')), std::string(100, 'a'));
  EXPECT_EQ(quotedPrefix("ab\u00e9cd", 3), "ab... (6 bytes)");  // é is not split
  // The limit and the reported length count bytes of the input, not of the result: three input
  // bytes become seven here, as each bad byte grows to a three-byte U+FFFD.
  EXPECT_EQ(quotedPrefix("a\xFF\xFE\nz", 3), "a\xEF\xBF\xBD\xEF\xBF\xBD... (5 bytes)");
  // Five bytes would end inside the second euro sign, so the cut moves back to byte 3.
  EXPECT_EQ(quotedPrefix("\xE2\x82\xAC\xE2\x82\xAC", 5), "\xE2\x82\xAC... (6 bytes)");
}

}  // namespace
}  // namespace tolvaren::jsondecode
