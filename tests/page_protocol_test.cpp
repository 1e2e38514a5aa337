// What the transports read and write around the method table: calls from either transport, the
// page's other messages, and the page runtime's encodings; and the count of calls in flight.
#include "calls/page_protocol.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "calls/call_tracker.h"

namespace tolvaren {
namespace {

using calls::PageMessage;
using Kind = PageMessage::Kind;

TEST(PageProtocol, ReadsCallsAndRefusesWhatIsNotOne) {
  struct Case {
    const char* request;
    std::string error;  // empty: a call
    Json id;            // what a refusal is answered with
  };
  // A refusal is answered with the request's own id when that is a number, fractions included, and
  // with null otherwise: {"id":4} is refused under 4, while the text id "3" is refused under null.
  const std::vector<Case> cases = {
      {R"({"id":1,"method":"GetNews","args":["/n"]})", "", 1},
      {R"({"id":2.5,"method":"StartGame"})", "", 2.5},
      {R"([1,2])", "not a JSON object", nullptr},
      {R"({"method":"StartGame"})", "missing numeric \"id\"", nullptr},
      {R"({"id":"3","method":"StartGame"})", "missing numeric \"id\"", nullptr},
      {R"({"id":4})", "missing text \"method\"", 4},
      {R"({"id":5,"method":7})", "missing text \"method\"", 5},
      {R"({"id":6,"method":"OpenLink","args":"x"})", "\"args\" must be an array", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    const Json request = Json::parse(c.request);
    auto call = calls::readCall(request);
    // An accepted call compares as the empty text, so one check covers both outcomes and a wrong
    // refusal shows its message.
    EXPECT_EQ(call.ok() ? "" : call.error().text(), c.error);
    // Asked of refused requests too, since those yield no call to take the id from.
    EXPECT_EQ(calls::requestId(request), c.id);
    if (call) {
      EXPECT_EQ(call->id, c.id);
      // Holds even where the request leaves "args" out, as the StartGame case does.
      EXPECT_TRUE(call->args.is_array());
    }
  }
}

TEST(PageProtocol, ReadsThePagesMessages) {
  struct Case {
    const char* message;
    Kind kind;
    std::string detail;  // the method of a call, the edge of a resize
  };
  // A faulty call is a BadCall only if it has a numeric id to answer under; without one it is
  // Ignored, like unknown kinds, a resize with no edge and text that is not JSON.
  const std::vector<Case> cases = {
      {R"({"kind":"call","id":1,"method":"GetInstallDir","args":[]})", Kind::Call, "GetInstallDir"},
      {R"({"kind":"call","id":1,"method":"GetInstallDir"})", Kind::Call, "GetInstallDir"},
      {R"({"kind":"call","id":2,"args":[]})", Kind::BadCall, ""},
      {R"({"kind":"call","id":3,"method":"X","args":{}})", Kind::BadCall, ""},
      {R"({"kind":"call","method":"X"})", Kind::Ignored, ""},  // nobody to answer
      {R"({"kind":"minimise"})", Kind::Minimise, ""},
      {R"({"kind":"quit"})", Kind::Quit, ""},
      {R"({"kind":"drag"})", Kind::Drag, ""},
      {R"({"kind":"resize","edge":"se"})", Kind::Resize, "se"},
      {R"({"kind":"resize"})", Kind::Ignored, ""},
      {R"({"kind":"fly"})", Kind::Ignored, ""},
      {R"({"kind":1})", Kind::Ignored, ""},
      {R"("quit")", Kind::Ignored, ""},
      {"not json", Kind::Ignored, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const PageMessage m = calls::readPageMessage(c.message);
    EXPECT_EQ(m.kind, c.kind);
    if (c.kind == Kind::Call) {
      EXPECT_EQ(m.call.method, c.detail);
    }
    if (c.kind == Kind::Resize) {
      EXPECT_EQ(m.edge, c.detail);
    }
  }
  // The id survives in a refused call, so the refusal can reach the caller waiting on 3.
  EXPECT_EQ(calls::readPageMessage(R"({"kind":"call","id":3,"method":"X","args":{}})").call.id, 3);
}

TEST(PageProtocol, EncodesRepliesAndEventsForThePageRuntime) {
  // The order is tag, id, result, error text, and an empty error text marks success.
  EXPECT_EQ(calls::encodeReply(7, calls::Reply{Json{{"a", 1}}, ""}), R"(["reply",7,{"a":1},""])");
  // With an error text set, the result is dropped and null is sent in its place.
  EXPECT_EQ(calls::encodeReply(8, calls::Reply{Json("ignored"), "http 500"}),
            R"(["reply",8,null,"http 500"])");
  EXPECT_EQ(calls::encodeReply(9, calls::Reply{nullptr, ""}), R"(["reply",9,null,""])");
  // The event's single value travels inside an array: "Ready" becomes ["Ready"].
  EXPECT_EQ(calls::encodeEvent("update:status", Json("Ready")),
            R"(["event","update:status",["Ready"]])");
  // A name that is not UTF-8 still makes valid JSON.
  EXPECT_EQ(calls::encodeEvent("bad\xff", Json(1)), "[\"event\",\"bad\xEF\xBF\xBD\",[1]]");
}

TEST(CallTracker, CountsCallsAndWaitsForThemWithADeadline) {
  calls::CallTracker calls;
  // Holds all three calls open, so the count and the timed-out wait below do not depend on thread
  // timing.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> done{0};
  for (int i = 0; i < 3; ++i)
    calls.start([&] {
      released.wait();
      ++done;
    });
  EXPECT_EQ(calls.running(), 3u);
  // The deadline is a point in time, not a duration; when it passes the wait gives false and the
  // calls go on running.
  EXPECT_FALSE(calls.waitIdle(std::chrono::steady_clock::now() + std::chrono::milliseconds(50)));
  // Must come before the wait without a deadline, which the blocked calls would otherwise hold up.
  release.set_value();
  EXPECT_TRUE(calls.waitIdle());
  // Shows that the wait returned only after each call's body had run to its end.
  EXPECT_EQ(done.load(), 3);
  EXPECT_EQ(calls.running(), 0u);
}

}  // namespace
}  // namespace tolvaren
