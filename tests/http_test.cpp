// The request layer against real servers on 127.0.0.1.
#include "net/http.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "base/strformat.h"
#include "http_fetch.h"
#include "platform.h"
#include "test_server.h"

namespace tolvaren {
namespace {

using namespace testing;

TEST(Http, HandsBackEveryStatusWithItsBody) {
  TestServer server([](const Request& req, Connection& c) {
    // The status to answer with is taken from the path: "/404" loses its slash and becomes 404.
    const int status = std::stoi(req.target.substr(1));
    c.send(testing::reply(status, status == 204 ? "" : "body " + req.target));
  });
  http::Client client;
  // The 302 here has no Location, so it ends the chain and is handed back like any other status.
  // The 404 and 500 show that an error status is still a reply: the error stays empty and the body
  // can be read.
  for (int status : {200, 204, 206, 302, 304, 404, 500}) {
    SCOPED_TRACE(status);
    const Fetched f = fetch(client, server.origin() + "/" + std::to_string(status));
    EXPECT_EQ(f.error, "");
    EXPECT_EQ(f.status, status);
    // HTTP gives 204 and 304 no body, so for them only the status and the absence of an error are
    // checked.
    if (status != 204 && status != 304) {
      EXPECT_EQ(f.body, "body /" + std::to_string(status));
    }
  }
}

// "/chain/END/N" redirects to N+1 until N == END, which answers 200.
void chain(const Request& req, Connection& c) {
  // Both numbers stay 0 if the path does not match, which leads to the final 200. A query after
  // the second number is ignored: "/chain/2/1?q=a%20b" gives end 2 and n 1, and the next Location
  // is "/chain/2/2" without the query.
  int end = 0, n = 0;
  std::sscanf(req.target.c_str(), "/chain/%d/%d", &end, &n);
  if (n < end) {
    // The status depends on the position, so a long chain goes through all five: n = 1 answers
    // 302, n = 4 answers 308 and n = 5 answers 301.
    const int status = std::array{301, 302, 303, 307, 308}[n % 5];
    // The cookie must never come back: the client keeps none.
    c.send(
        testing::reply(status, "moved",
                       {{"Location", "/chain/" + std::to_string(end) + "/" + std::to_string(n + 1)},
                        {"Set-Cookie", "session=abc; Path=/"}}));
  } else {
    c.send(testing::reply(200, "arrived " + std::to_string(n)));
  }
}

TEST(Http, FollowsNineRedirectsAndStopsAtTheTenth) {
  TestServer server(chain);
  http::Client client;
  const Fetched nine = fetch(client, server.origin() + "/chain/10/1");
  EXPECT_EQ(nine.error, "");
  EXPECT_EQ(nine.status, 200);
  EXPECT_EQ(nine.body, "arrived 10");
  // Positions 1 to 10 are ten requests: nine redirects and the final 200.
  EXPECT_EQ(server.requests().size(), 10u);

  const Fetched ten = fetch(client, server.origin() + "/chain/11/1");
  // The reply to position 10 is the tenth redirect. The error names position 11, the address that
  // was refused, and not the one the caller asked for.
  EXPECT_EQ(ten.error, "Get \"" + server.origin() + "/chain/11/11\": stopped after 10 redirects");
  // Ten requests from each fetch: position 11 was never asked for, so the limit acts before the
  // next request is sent.
  EXPECT_EQ(server.requests().size(), 20u);
}

TEST(Http, RedirectWithoutLocationReachesTheCaller) {
  TestServer server([](const Request&, Connection& c) { c.send(testing::reply(302, "nowhere")); });
  http::Client client;
  const Fetched f = fetch(client, server.origin() + "/x");
  // Without a Location there is nowhere to go, so the 302 becomes the final reply with its body,
  // not an error.
  EXPECT_EQ(f.status, 302);
  EXPECT_EQ(f.body, "nowhere");
}

TEST(Http, FollowsARedirectToAnotherServer) {
  // This server is declared first because the other one's handler refers to it. Locals are
  // destroyed in reverse order, so it outlives that handler.
  TestServer target([](const Request&, Connection& c) { c.send(testing::reply(200, "there")); });
  TestServer origin([&](const Request&, Connection& c) {
    c.send(testing::reply(302, "", {{"Location", target.origin() + "/file"}}));
  });
  http::Client client;
  EXPECT_EQ(fetch(client, origin.origin() + "/start").body, "there");
  // The two servers differ only in their port, and the whole address is still sent as the Referer,
  // path included. at(0) throws if no request arrived, which fails the test instead of reading
  // past the end.
  EXPECT_EQ(target.requests().at(0).header("Referer"), origin.origin() + "/start");
}

TEST(Http, SendsOnlyHostUserAgentAcceptEncodingAndRefererOnRedirectsAndNoCookies) {
  TestServer server(chain);
  http::Client client;
  ASSERT_EQ(fetch(client, server.origin() + "/chain/2/1?q=a%20b").status, 200);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  // The names are collected in the order they arrived, so the comparisons below fix the order as
  // well as the set. An extra header fails them, a Cookie included, although the first reply sets
  // one.
  const auto names = [](const Request& r) {
    std::vector<std::string> out;
    for (const auto& h : r.headers) out.push_back(h.first);
    return out;
  };
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/chain/2/1?q=a%20b");
  EXPECT_EQ(requests[0].version, "HTTP/1.1");
  EXPECT_EQ(names(requests[0]),
            (std::vector<std::string>{"Host", "User-Agent", "Accept-Encoding"}));
  EXPECT_EQ(requests[0].header("Host"), "127.0.0.1:" + std::to_string(server.port()));
  EXPECT_EQ(requests[0].header("User-Agent"), http::userAgent());
  EXPECT_EQ(requests[0].header("Accept-Encoding"), "gzip");
  EXPECT_EQ(names(requests[1]),
            (std::vector<std::string>{"Host", "User-Agent", "Accept-Encoding", "Referer"}));
  // The Referer keeps the query exactly as it was sent, with "%20" still escaped.
  EXPECT_EQ(requests[1].header("Referer"), server.origin() + "/chain/2/1?q=a%20b");
}

TEST(Http, DecodesGzipAndReportsNoLength) {
  const std::string text(100000, 'z');
  TestServer server([&](const Request&, Connection& c) {
    c.send(testing::reply(200, gzip(text), {{"Content-Encoding", "gzip"}}));
  });
  http::Client client;
  const Fetched f = fetch(client, server.origin() + "/");
  EXPECT_EQ(f.body, text);
  // Any announced length counts the compressed bytes, which says nothing about the 100000 the
  // reader gets, so the length is reported as unknown.
  EXPECT_EQ(f.length, -1);
}

TEST(Http, DecodesAGzipBombInBoundedMemory) {
  // 256 MiB of zeros in about 256 KB on the wire, read in pieces of at most one buffer.
  const std::string bomb = gzip(std::string(256 << 20, '\0'));
  TestServer server([&](const Request&, Connection& c) {
    c.send(testing::reply(200, bomb, {{"Content-Encoding", "gzip"}}));
  });
  http::Client client;
  const long before = testing::peakMemoryKiB();
  auto response = client.get(server.origin() + "/");
  ASSERT_TRUE(response.ok());
  std::vector<char> buf(65536);
  int64_t total = 0;
  bool allZero = true;
  for (;;) {
    auto n = response->body.read(buf.data(), buf.size());
    ASSERT_TRUE(n.ok()) << n.error().text();
    // A successful read of zero bytes is the end of the body; a failure comes as an error and is
    // caught by the assertion above.
    if (*n == 0) break;
    // Only the first *n bytes belong to this read. The rest of the buffer may still hold bytes
    // from an earlier one.
    allZero = allZero && std::all_of(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*n),
                                     [](char ch) { return ch == 0; });
    total += static_cast<int64_t>(*n);
  }
  // 256 << 20 is 268435456 bytes, so the whole body must have come through, not just a part that
  // happened to be zeros.
  EXPECT_EQ(total, int64_t{256} << 20);
  EXPECT_TRUE(allZero);
  EXPECT_LT(testing::peakMemoryKiB() - before, 32 * 1024) << "the decoded body was held in memory";
}

TEST(Http, GzipBodiesThatAreNotWhole) {
  const std::string one = gzip("first member;"), two = gzip("second member");
  struct Case {
    const char* name;
    std::string wire;
    std::string body;       // what the reader gets
    std::string readError;  // how its read ends
  };
  // A gzip member ends with an 8-byte trailer of checksum and length. Cutting off 4 bytes leaves
  // the compressed text whole, so all of it is delivered before the missing end is noticed.
  // Members may follow each other and are joined. Any other bytes after a member are an error, but
  // only once the text before them has been handed over. A body of no bytes counts as empty, not
  // as a broken header.
  const std::vector<Case> cases = {
      {"two members one after another", one + two, "first member;second member", ""},
      {"an empty body", "", "", ""},
      {"cut off inside the member", one.substr(0, one.size() - 4), "first member;",
       "gzip: unexpected EOF"},
      {"not gzip at all", "plain text", "", "gzip: incorrect header check"},
      {"a member followed by other bytes", one + "trailing", "first member;",
       "gzip: incorrect header check"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server([&](const Request&, Connection& conn) {
      conn.send(testing::reply(200, c.wire, {{"Content-Encoding", "gzip"}}));
    });
    http::Client client;
    const Fetched f = fetch(client, server.origin() + "/");
    // The text and the error are checked together because a failed read does not take back what
    // was delivered before it.
    EXPECT_EQ(f.body, c.body);
    EXPECT_EQ(f.readError, c.readError);
  }
}

TEST(Http, ReadsABodyUpToItsLimit) {
  TestServer server([](const Request& req, Connection& c) {
    // "/fits" is exactly as long as the limit and "/big" is 904 bytes over it, so the test shows
    // that the limit itself is still allowed.
    c.send(testing::reply(200, std::string(req.target == "/big" ? 5000 : 4096, 'x')));
  });
  http::Client client;
  for (const char* target : {"/fits", "/big"}) {
    SCOPED_TRACE(target);
    auto response = client.get(server.origin() + target);
    ASSERT_TRUE(response.ok());
    std::string body;
    Status s = response->body.readAll(body, 4096, "test reply");
    // This holds for both targets: when the body is too large, the first 4096 bytes stay in the
    // string and the status tells that there was more.
    EXPECT_EQ(body, std::string(4096, 'x'));
    EXPECT_EQ(s.ok() ? "" : s.error().text(),
              std::string(target) == "/big"
                  ? "the test reply is larger than 4 KiB, the most the launcher reads"
                  : "");
  }
}

TEST(Http, ARedirectWithAnEndlessBodyIsStillFollowed) {
  std::promise<void> done;
  // A shared future lets the handler wait for the test's signal, however often the handler runs.
  std::shared_future<void> finished = done.get_future().share();
  TestServer server([&](const Request& req, Connection& c) {
    if (req.target == "/there") {
      c.send(testing::reply(200, "arrived"));
      return;
    }
    // A redirect that announces a gigabyte, sends a little of it and then stalls.
    c.send("HTTP/1.1 302 Found\r\nLocation: /there\r\nContent-Length: 1073741824\r\n\r\n" +
           std::string(1 << 20, 'r'));
    // The connection stays open with most of the body unsent, so a client that insisted on reading
    // the redirect's body to its end would hang here.
    finished.wait();
  });
  http::Client client;
  // The fetch runs on its own thread so that the test can give up on it after 20 seconds.
  auto result =
      std::async(std::launch::async, [&] { return fetch(client, server.origin() + "/away"); });
  const bool ended = result.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  // The handler must be released before the assertion. ASSERT_TRUE returns on failure, and the
  // future from std::async waits for its thread when destroyed, so a fetch still stuck on the
  // handler would hang the test instead of failing it.
  done.set_value();
  ASSERT_TRUE(ended);
  const Fetched f = result.get();
  EXPECT_EQ(f.error, "");
  EXPECT_EQ(f.status, 200);
  EXPECT_EQ(f.body, "arrived");
}

TEST(Http, ReportsTheAnnouncedLengthOrNone) {
  TestServer server([](const Request& req, Connection& c) {
    if (req.target == "/sized") {
      c.send(testing::reply(200, "12345"));
    } else {  // ends with the connection, no length announced
      c.send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nuntil the end");
      // With no announced length, the closed connection is what marks the end of the body, so it
      // must read as a normal end.
      c.close();
    }
  });
  http::Client client;
  const Fetched sized = fetch(client, server.origin() + "/sized");
  EXPECT_EQ(sized.length, 5);
  const Fetched open = fetch(client, server.origin() + "/open");
  EXPECT_EQ(open.length, -1);
  EXPECT_EQ(open.body, "until the end");
  EXPECT_EQ(open.readError, "");
}

TEST(Http, ABodyThatBreaksOffIsAReadError) {
  TestServer server([](const Request&, Connection& c) {
    // The same hang-up as in a body without a length, but here 70000 announced bytes are still
    // owed, which turns it into an error.
    c.send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(30000, 'a'));
    c.close();
  });
  http::Client client;
  const Fetched f = fetch(client, server.origin() + "/");
  // The head arrived whole, so the request itself succeeds. The break shows up only while reading,
  // after the 30000 bytes that did arrive.
  EXPECT_EQ(f.status, 200);
  EXPECT_EQ(f.length, 100000);
  EXPECT_EQ(f.body.size(), 30000u);
  // Only the presence of an error is checked, not its wording.
  EXPECT_NE(f.readError, "");
}

TEST(Http, ReadsTheBodyInChunksOfAtMostOneBuffer) {
  const std::string big(1 << 20, 'b');
  TestServer server([&](const Request&, Connection& c) { c.send(testing::reply(200, big)); });
  http::Client client;
  // libcurl hands over 16 KiB at a time; a read gathers what one socket read brought, up to
  // the 64 KiB buffer, and never more than the caller asked for.
  for (const size_t size : {size_t{65536}, size_t{1000}}) {
    SCOPED_TRACE(size);
    auto response = client.get(server.origin() + "/");
    ASSERT_TRUE(response.ok());
    std::vector<char> buf(size);
    size_t total = 0, reads = 0, largest = 0;
    for (;;) {
      auto n = response->body.read(buf.data(), buf.size());
      ASSERT_TRUE(n.ok());
      if (*n == 0) break;
      // Comparing with the start of the text is enough at any offset, because every byte of it is
      // the same.
      ASSERT_TRUE(
          std::equal(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*n), big.begin()));
      total += *n;
      largest = std::max(largest, *n);
      ++reads;
    }
    EXPECT_EQ(total, big.size());
    // 1 MiB in reads of at most 64 KiB takes at least 16 of them; with the buffer of 1000 bytes it
    // takes far more.
    EXPECT_GE(reads, 16u);
    // Only the large buffer can show that a read joins several 16 KiB pieces; a read into 1000
    // bytes can never get that far.
    if (size == 65536) {
      EXPECT_GT(largest, 16384u);
    }
    EXPECT_LE(largest, size);
  }
}

TEST(Http, ReusesOneConnectionForSequentialRequests) {
  TestServer server([](const Request&, Connection& c) { c.send(testing::reply(200, "same")); });
  http::Client client;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(fetch(client, server.origin() + "/r").body, "same");
  // Five fetches through one client leave a count of one, so the connection is kept open and used
  // again between calls.
  EXPECT_EQ(server.connections(), 1);
}

TEST(Http, RefusesAddressesThatDoNotParseAndSendsNothing) {
  TestServer server([](const Request&, Connection& c) { c.send(testing::reply(200, "no")); });
  const std::string o = server.origin();
  const std::string p = std::to_string(server.port());
  struct Case {
    std::string url, error;
  } cases[] = {
      {o + "/a\x01"
           "b",
       "parse \"" + o + "/a\\x01b\": net/url: invalid control character in URL"},
      {o + "/a\nb", "parse \"" + o + "/a\\nb\": net/url: invalid control character in URL"},
      {o + "/file%zz", "parse \"" + o + "/file%zz\": invalid URL escape \"%zz\""},
      {o + "/file%4", "parse \"" + o + "/file%4\": invalid URL escape \"%4\""},
      {"http://127.0.0.1:8x/", "parse \"http://127.0.0.1:8x/\": invalid port \":8x\" after host"},
      {"http://bad host/", "parse \"http://bad host/\": invalid character \" \" in host name"},
      {"http://[::1/", "parse \"http://[::1/\": missing ']' in host"},
      {"http://127.0.0.1:" + p + ":/x",
       "parse \"http://127.0.0.1:" + p + ":/x\": invalid character \":\" in host name"},
      {"ftp://127.0.0.1:" + p + "/f",
       "Get \"ftp://127.0.0.1:" + p + "/f\": unsupported protocol scheme \"ftp\""},
      {"127.0.0.1/f", "Get \"127.0.0.1/f\": unsupported protocol scheme \"\""},
  };
  http::Client client;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(fetch(client, c.url).error, c.error);
  }
  // Connections are counted, not requests, so the refusal must come before a socket is opened,
  // even for addresses that hold this server's own port.
  EXPECT_EQ(server.connections(), 0);
}

TEST(Http, SendsPathsAsWrittenAndEscapesWhatCannotGoOnTheWire) {
  TestServer server([](const Request&, Connection& c) { c.send(testing::reply(200, "")); });
  http::Client client;
  // Dot segments must arrive untouched, although libcurl collapses them by default. Existing
  // escapes are neither decoded nor escaped again: "%41" does not become "A", nor "%20" "%2520".
  // The letter ñ goes out as its two UTF-8 bytes, C3 and B1. The fragment is dropped, and an empty
  // path becomes "/".
  const struct {
    std::string path, sent;
  } cases[] = {
      {"/a/../b/./c", "/a/../b/./c"},
      {"/with space/ñ.txt", "/with%20space/%C3%B1.txt"},
      {"/kept%20escape?x=1&y=%41", "/kept%20escape?x=1&y=%41"},
      {"/file#fragment", "/file"},
      {"", "/"},
  };
  // An assertion, because the comparison below pairs requests with cases by index, and one fetch
  // that failed would shift all that follow.
  for (const auto& c : cases)
    ASSERT_EQ(fetch(client, server.origin() + c.path).status, 200) << c.path;
  const auto requests = server.requests();
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(requests.at(i).target, cases[i].sent);
}

TEST(Http, AConnectionErrorNamesTheAddress) {
  const uint16_t port = testing::freePort();  // nothing listens there
  http::Client client;
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/x";
  const Fetched f = fetch(client, url);
  // rfind from position 0 tests for a prefix. What follows is the reason for the failure, which is
  // left open here.
  EXPECT_EQ(f.error.rfind("Get \"" + url + "\": ", 0), 0u) << f.error;
}

TEST(Http, AStalledServerHoldsItsCallWhileOthersComplete) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  TestServer stalled([&](const Request&, Connection& c) {
    released.wait();
    c.close();  // hangs up without a word
  });
  TestServer quick([](const Request&, Connection& c) { c.send(testing::reply(200, "quick")); });
  http::Client client;
  // The slow call needs a thread of its own, while the same client serves the quick calls from
  // this one.
  auto slow = std::async(std::launch::async, [&] { return fetch(client, stalled.origin() + "/"); });
  for (int i = 0; i < 3; ++i) EXPECT_EQ(fetch(client, quick.origin() + "/").body, "quick");
  // The slow call must still be waiting after the quick ones are done, which shows that they did
  // not depend on it. A failure here only records itself, so the release below still happens.
  EXPECT_EQ(slow.wait_for(std::chrono::milliseconds(1500)), std::future_status::timeout);
  // The release has to come before get(), which would otherwise wait for a handler that is itself
  // waiting for this signal.
  release.set_value();
  EXPECT_NE(slow.get().error, "");
}

// The stall limit bounds the wait for the reply, however many redirects lead to it: a chain of
// hops each answered within the limit must not keep a request silent for a multiple of it. Once
// the final head is in, the body's silence is counted between its bytes again.
TEST(Http, TheStallLimitSpansARedirectChain) {
  // "/chain/END/N/MS" waits MS, then redirects to N+1 until N == END, whose body comes in
  // pieces MS apart.
  TestServer server([](const Request& req, Connection& c) {
    int end = 0, n = 0, ms = 0;
    std::sscanf(req.target.c_str(), "/chain/%d/%d/%d", &end, &n, &ms);
    // The delay comes before every reply, redirects included, so the time until the final head
    // grows with each hop.
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    if (n < end) {
      c.send(testing::reply(302, "moved",
                            {{"Location", strformat("/chain/%d/%d/%d", end, n + 1, ms)}}));
    } else {
      sendInPieces(c, "arrived", 3, std::chrono::milliseconds(ms));
    }
  });
  struct Case {
    const char* name;
    std::string target;
    std::string error;  // empty: the body arrives
  };
  // With a limit of 1000 ms, "/chain/2/0/250" gets its three heads after about 250, 500 and 750 ms
  // and passes. In "/chain/3/0/600" the first redirect comes at 600 ms and the next reply is too
  // late, so the error names position 1, the hop being waited for. "/chain/0/0/600" has pauses of
  // 600 ms in its body too, and passes because each one is measured on its own.
  const std::vector<Case> cases = {
      {"one slow reply within the limit", "/chain/0/0/600", ""},
      {"three quick redirects", "/chain/3/0/0", ""},
      {"a quick enough chain, then a body slower in all than the limit", "/chain/2/0/250", ""},
      // The second hop would answer 1200 ms after the request began.
      {"three redirects, each within the limit", "/chain/3/0/600",
       "Get \"" + server.origin() + "/chain/3/1/600\": the server sent no reply for 1 s"},
  };
  http::Client client;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto response = client.get(server.origin() + c.target, {.stallTimeoutMs = 1000});
    if (!c.error.empty()) {
      ASSERT_FALSE(response.ok());
      EXPECT_EQ(response.error().text(), c.error);
      // The kind lets a caller recognise a stall without comparing the message.
      EXPECT_EQ(response.error().kind(), ErrorKind::Stalled);
      continue;
    }
    ASSERT_TRUE(response.ok()) << response.error().text();
    std::string body;
    const Status read = response->body.readAll(body);
    EXPECT_TRUE(read.ok()) << read.error().text();
    EXPECT_EQ(body, "arrived");
  }
}

TEST(Http, BoundsATlsHandshakeThatNeverEnds) {
  // The server accepts the connection and never answers the TLS greeting.
  TestServer silent([](const Request&, Connection&) {});
  http::Client client;
  // The steady clock is not moved by changes to the system time, which could otherwise distort the
  // wait.
  const auto started = std::chrono::steady_clock::now();
  const Fetched f = fetch(client, "https://127.0.0.1:" + std::to_string(silent.port()) + "/");
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(f.error, "Get \"https://127.0.0.1:" + std::to_string(silent.port()) +
                         "/\": net/http: TLS handshake timeout");
  // Only the lower bound is checked, so a slow machine does not fail the test. An early end would
  // mean that something other than the 10 second limit stopped the handshake.
  EXPECT_GE(waited, std::chrono::seconds(10));
}

}  // namespace
}  // namespace tolvaren
