/*
 * Checks call requests member by member and builds the JSON array text that goes back to the page.
 * readPageMessage parses the page's text and sorts it by "kind"; a call goes on to readCall, which
 * takes a value already parsed. Both use requestId, since even a refusal needs a numeric id to be
 * addressed to.
 */
#include "calls/page_protocol.h"

#include "base/json_out.h"
#include "base/utf8.h"

namespace tolvaren::calls {

Json requestId(const Json& request) {
  if (request.is_object() && request.contains("id") && request["id"].is_number())
    return request["id"];
  return nullptr;
}

Result<Call> readCall(const Json& request) {
  if (!request.is_object()) return Error("not a JSON object");
  Call call;
  call.id = requestId(request);
  if (call.id.is_null()) return Error("missing numeric \"id\"");
  if (!request.contains("method") || !request["method"].is_string())
    return Error("missing text \"method\"");
  call.method = request["method"].get<std::string>();
  if (request.contains("args")) {
    if (!request["args"].is_array()) return Error("\"args\" must be an array");
    call.args = request["args"];
  }
  return call;
}

PageMessage readPageMessage(std::string_view text) {
  PageMessage out;
  // With exceptions off, unparsable text gives a discarded value, which is not an object and so
  // ends as Ignored.
  const Json message = Json::parse(text, nullptr, false);
  if (!message.is_object() || !message.contains("kind") || !message["kind"].is_string()) return out;
  const std::string kind = message["kind"].get<std::string>();
  if (kind == "call") {
    // {"kind":"call","id":7} passes here and becomes BadCall with id 7, because its method is
    // missing; without the id it stays Ignored.
    if (requestId(message).is_null()) return out;
    auto call = readCall(message);
    if (call) {
      out.kind = PageMessage::Kind::Call;
      out.call = std::move(*call);
    } else {
      out.kind = PageMessage::Kind::BadCall;
      out.call.id = requestId(message);
    }
  } else if (kind == "minimise") {
    out.kind = PageMessage::Kind::Minimise;
  } else if (kind == "quit") {
    out.kind = PageMessage::Kind::Quit;
  } else if (kind == "drag") {
    out.kind = PageMessage::Kind::Drag;
  } else if (kind == "resize" && message.contains("edge") && message["edge"].is_string()) {
    out.kind = PageMessage::Kind::Resize;
    out.edge = message["edge"].get<std::string>();
  }
  return out;
}

std::string encodeReply(const Json& id, const Reply& reply) {
  // An error wins over whatever result holds: the third element is then null.
  const std::string result = reply.failed() ? "null" : dumpJson(reply.result);
  return "[\"reply\"," + dumpJson(id) + "," + result + "," + dumpJson(Json(reply.error)) + "]";
}

std::string encodeEvent(std::string_view name, const Json& value) {
  return "[\"event\"," + dumpJson(Json(sanitizeUtf8(std::string(name)))) + ",[" + dumpJson(value) +
         "]]";
}

}  // namespace tolvaren::calls
