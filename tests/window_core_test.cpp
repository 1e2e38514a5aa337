// The window's behaviour shared by both back ends, against a back end that records what it is
// asked to do: the page's origin and request paths, deliveries that wait for the page, the first
// show, later starts and the origin the bridge answers.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "calls/call_tracker.h"
#include "calls/method_table.h"
#include "shell/page_origin.h"
#include "shell/shell.h"
#include "shell/window_core.h"

namespace {

using namespace tolvaren;
using namespace tolvaren::shell;

// The result points into the caller's characters and copies none here, so the text must outlive
// it. The string literals passed below last for the whole run.
EmbeddedFile file(std::string_view path, std::string_view text) {
  return EmbeddedFile{path, reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

TEST(WindowCore, ServesOnlyThePageOrigin) {
  struct Case {
    const char* uri;
    int status;
    const char* body;  // a part of it
  };
  const std::pair<std::string_view, std::vector<Case>> origins[] = {
      {kSchemeOrigin,
       {
           {"tolvaren://app/", 200, "<html>"},
           {"tolvaren://app/assets/app.js", 200, "js"},
           {"tolvaren://app/assets/app.js?v=2#top", 200, "js"},
           {"tolvaren://app/assets/missing.js", 404, "not found"},
           {"tolvaren://app/../assets/app.js", 200, "js"},  // never above the root
           {"tolvaren://app.evil/assets/app.js", 404, "not found"},
           {"tolvaren://other/assets/app.js", 404, "not found"},
           {"https://app.tolvaren.example/assets/app.js", 404, "not found"},
           {"", 404, "not found"},
       }},
      {kHttpsOrigin,
       {
           {"https://app.tolvaren.example/", 200, "<html>"},
           {"https://app.tolvaren.example/assets/app.js?v=2", 200, "js"},
           {"https://app.tolvaren.example.evil.net/assets/app.js", 404, "not found"},
           {"http://app.tolvaren.example/assets/app.js", 404, "not found"},
           {"tolvaren://app/assets/app.js", 404, "not found"},
       }},
  };
  for (const auto& [address, cases] : origins) {
    // Built anew in each round, because the tree is moved into that round's PageOrigin.
    auto tree = PageTree::fromFiles(
        {file("index.html", "<html><head></head></html>"), file("assets/app.js", "js")});
    ASSERT_TRUE(tree.ok());
    const PageOrigin origin(address, std::move(*tree), "");
    for (const Case& c : cases) {
      const ServedFile served = origin.serve("GET", c.uri);
      EXPECT_EQ(served.status, c.status) << c.uri;
      EXPECT_NE(served.body.find(c.body), std::string::npos) << c.uri << ": " << served.body;
    }
  }
}

// Keeps the calls in the order they came, with the argument in the text where a test may need it,
// so one comparison of the vector checks which calls were made, their order and their number. A
// resize is recorded without its edge.
class RecordingBackend final : public WindowBackend {
 public:
  std::vector<std::string> done;
  void showWindow(bool minimised) override {
    done.push_back(minimised ? "show minimised" : "show");
  }
  void minimiseWindow() override { done.push_back("minimise"); }
  void raiseWindow(const std::string& id) override { done.push_back("raise " + id); }
  void endLoop() override { done.push_back("end"); }
  void beginMove() override { done.push_back("move"); }
  void beginResize(WindowEdge) override { done.push_back("resize"); }
  void showErrorBox(const std::string& text) override { done.push_back("box " + text); }
};

// Drains run when the test says, as a window's loop would run them later.
struct Loop {
  // Shared ownership keeps a delivery alive until its drain has run.
  std::vector<std::shared_ptr<PageDelivery>> pending;
  std::vector<std::string> evaluated;
  // The requested delay is dropped, so tests never sleep for a frame. Both callbacks hold this
  // Loop's address, so it must outlive the delivery.
  std::shared_ptr<PageDelivery> delivery() {
    return std::make_shared<PageDelivery>(
        [this](std::shared_ptr<PageDelivery> d, std::chrono::milliseconds) {
          pending.push_back(std::move(d));
        },
        [this](const std::string& script) { evaluated.push_back(script); });
  }
  void run() {
    while (!pending.empty()) {
      // Taken out and erased before draining, since a drain may schedule another and grow the
      // vector, which would leave a reference to the front dangling. The loop then also runs
      // whatever was added.
      auto next = std::move(pending.front());
      pending.erase(pending.begin());
      next->drain();
    }
  }
};

struct CoreFixture : ::testing::Test {
  calls::MethodTable methods = [] {
    calls::MethodTable table;
    table.add("Echo", 1, [](const Json& args) { return calls::Reply{args[0], ""}; });
    return table;
  }();
  calls::CallTracker calls;
  RecordingBackend backend;
  Loop loop;
  // The hook runs on a thread of its own: its context comes back through a promise.
  std::promise<std::shared_ptr<ShellContext>> handedOver;
  std::shared_ptr<ShellContext> context;
  // Declared last: members are built in order and destroyed in reverse, so the objects passed in
  // exist before the core and outlast it. The hook may run once per fixture, as a second set_value
  // would throw.
  WindowCore core{
      backend, kSchemeOrigin,
      methods, [this](std::shared_ptr<ShellContext> ctx) { handedOver.set_value(std::move(ctx)); },
      calls,   nullptr};

  // A failed ASSERT here leaves only this helper, not the test that called it. The time limit
  // turns a hook that never runs into a failure instead of a hang.
  void startAndWaitForContext() {
    core.start(loop.delivery(), [](const std::string&) {});
    auto future = handedOver.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    context = future.get();
    ASSERT_TRUE(context);
  }
};

TEST_F(CoreFixture, DeliveriesWaitForThePageThenArriveInOrder) {
  startAndWaitForContext();
  context->emitEvent("update:status", "one");
  context->emitEvent("update:status", "two");
  loop.run();
  EXPECT_TRUE(loop.evaluated.empty()) << "a delivery reached a page that had not loaded";

  core.pageLoaded();
  loop.run();
  // Two events but one script: both waited in the same batch. Asserted, because the next line
  // indexes the vector.
  ASSERT_EQ(loop.evaluated.size(), 1u);
  EXPECT_LT(loop.evaluated[0].find("one"), loop.evaluated[0].find("two"));
  EXPECT_EQ(backend.done, std::vector<std::string>{"show"});

  core.closed();
  context->emitEvent("update:status", "after");
  loop.run();
  EXPECT_EQ(loop.evaluated.size(), 1u) << "a delivery reached the page after the window closed";
}

// The early minimise reaches the back end only as the argument of the first show; once the window
// has been shown, the same call is passed on directly.
TEST_F(CoreFixture, MinimiseBeforeTheFirstShowShowsMinimised) {
  startAndWaitForContext();
  core.minimise();
  EXPECT_TRUE(backend.done.empty());
  core.pageLoaded();
  core.pageLoaded();  // a later load shows nothing again
  core.minimise();
  EXPECT_EQ(backend.done, (std::vector<std::string>{"show minimised", "minimise"}));
}

TEST_F(CoreFixture, AnswersOnlyItsOwnOrigin) {
  startAndWaitForContext();
  core.pageLoaded();
  const std::string call = R"({"kind":"call","id":7,"method":"Echo","args":["x"]})";
  core.pageMessage("https://evil.example/", call);
  core.pageMessage("tolvaren://app.evil/", call);
  // Without this wait an empty result could just mean that a call was still running.
  calls.waitIdle();
  loop.run();
  EXPECT_TRUE(loop.evaluated.empty());

  // The very same message is now answered, which shows that the silence before came from the
  // origin and not from a malformed call.
  core.pageMessage("tolvaren://app/", call);
  calls.waitIdle();
  loop.run();
  ASSERT_EQ(loop.evaluated.size(), 1u);
  EXPECT_NE(loop.evaluated[0].find("7"), std::string::npos) << loop.evaluated[0];
}

}  // namespace
