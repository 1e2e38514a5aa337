// What travels between a transport and the method table, without any display: reading a call
// (shared by the page's messages and the driver's lines), the page's other messages, and the
// page runtime's encoding of replies and events.
#pragma once

#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "calls/method_table.h"

namespace tolvaren::calls {

// One call of a bound method.
struct Call {
  Json id;  // a number, echoed in the reply
  std::string method;
  Json args = Json::array();
};

// A call request: a JSON object with a numeric "id", a text "method" and, if present, an array
// "args". The error says what is wrong: "not a JSON object", "missing numeric \"id\"",
// "missing text \"method\"" or "\"args\" must be an array".
Result<Call> readCall(const Json& request);
// The request's numeric "id", or null: what a refusal is answered with.
Json requestId(const Json& request);

// A message from the page: {"kind": ...} with a call's members, or a window request.
struct PageMessage {
  enum class Kind { Ignored, Call, BadCall, Minimise, Quit, Drag, Resize };
  Kind kind = Kind::Ignored;
  Call call;         // Call; for BadCall only its id, answered with kBadCall
  std::string edge;  // Resize: "n", "se", ...
};
inline constexpr const char* kBadCall = "invalid call from the page";
// Anything that is not such a message, or a call without a numeric id, is ignored.
PageMessage readPageMessage(std::string_view text);

// The page runtime's deliveries: ["reply", id, result, error] and ["event", name, [value]].
std::string encodeReply(const Json& id, const Reply& reply);
std::string encodeEvent(std::string_view name, const Json& value);

}  // namespace tolvaren::calls
