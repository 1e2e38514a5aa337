#include "shell/page_messages.h"

#include <utility>

#include "calls/page_protocol.h"

namespace tolvaren::shell {

void handlePageMessage(std::string_view text, const bridge::MethodTable& methods,
                       CallTracker& calls, const std::function<void(std::string)>& deliver,
                       PageWindow& window) {
  protocol::PageMessage message = protocol::readPageMessage(text);
  using Kind = protocol::PageMessage::Kind;
  switch (message.kind) {
    case Kind::Call:
      calls.start([&methods, deliver, call = std::move(message.call)] {
        deliver(protocol::encodeReply(call.id, methods.call(call.method, call.args)));
      });
      break;
    case Kind::BadCall:
      deliver(protocol::encodeReply(message.call.id, bridge::Reply{nullptr, protocol::kBadCall}));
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
