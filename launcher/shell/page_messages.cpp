/*
 * Parses one page message and acts on its kind: window requests run directly on the calling
 * thread, while calls go to the tracker and reply later through `deliver`.
 */
#include "shell/page_messages.h"

#include <utility>

#include "calls/page_protocol.h"

namespace tolvaren::shell {

void handlePageMessage(std::string_view text, const calls::MethodTable& methods,
                       calls::CallTracker& tracker, const std::function<void(std::string)>& deliver,
                       PageWindow& window) {
  calls::PageMessage message = calls::readPageMessage(text);
  using Kind = calls::PageMessage::Kind;
  switch (message.kind) {
    case Kind::Call:
      // The work outlives this function, so it owns copies of `deliver` and the call; `methods` is
      // held by reference and must outlive every call started here.
      tracker.start([&methods, deliver, call = std::move(message.call)] {
        deliver(calls::encodeReply(call.id, methods.call(call.method, call.args)));
      });
      break;
    case Kind::BadCall:
      deliver(calls::encodeReply(message.call.id, calls::Reply{nullptr, calls::kBadCall}));
      break;
    case Kind::Minimise:
      window.minimise();
      break;
    case Kind::Quit:
      window.quit();
      break;
    case Kind::Drag:
      window.beginMove();
      break;
    case Kind::Resize:
      if (const std::optional<WindowEdge> edge = parseWindowEdge(message.edge))
        window.beginResize(*edge);
      break;
    case Kind::Ignored:
      break;
  }
}

}  // namespace tolvaren::shell
