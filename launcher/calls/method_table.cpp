/*
 * Keeps handlers by name and runs them on JSON arguments. call() looks up the entry, compares the
 * argument count with the arity given to add(), and only then runs the handler; each failure it
 * meets becomes a Reply with an error text. decodeText is the matching helper that reads one
 * argument as a string.
 */
#include "calls/method_table.h"

#include <exception>
#include <utility>

#include "base/strformat.h"

namespace tolvaren::calls {
namespace {

const char* jsonTypeName(const Json& v) {
  switch (v.type()) {
    case Json::value_t::object:
      return "object";
    case Json::value_t::array:
      return "array";
    case Json::value_t::boolean:
      return "bool";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return "number";
    case Json::value_t::string:
      return "string";
    default:
      return "value";
  }
}

}  // namespace

Result<std::string> decodeText(const Json& arg) {
  // Null gives an empty string, while a number such as 5 gives an error naming "number".
  if (arg.is_null()) return std::string();
  if (arg.is_string()) return arg.get<std::string>();
  return errorf("json: cannot unmarshal %s into value of type string", jsonTypeName(arg));
}

void MethodTable::add(std::string name, size_t arity, Handler handler) {
  // A second add() under the same name takes the place of the first.
  methods_.insert_or_assign(std::move(name), Entry{arity, std::move(handler)});
}

std::vector<std::string> MethodTable::names() const {
  std::vector<std::string> out;
  for (const auto& [name, entry] : methods_) out.push_back(name);
  return out;
}

Reply MethodTable::call(std::string_view name, const Json& args) const {
  const auto it = methods_.find(name);
  if (it == methods_.end())
    return Reply{nullptr, strformat("method '%.*s' not registered", static_cast<int>(name.size()),
                                    name.data())};
  static const Json kNoArgs = Json::array();
  // Arguments that are not an array are treated as an empty list, which only a method of arity 0
  // accepts.
  const Json& list = args.is_array() ? args : kNoArgs;
  // Checked before the handler runs, so a handler may rely on exactly `arity` elements.
  if (list.size() != it->second.arity)
    return Reply{nullptr,
                 strformat("error parsing arguments: received %zu arguments to method '%s', "
                           "expected %zu",
                           list.size(), it->first.c_str(), it->second.arity)};
  try {
    return it->second.handler(list);
  } catch (const std::exception& e) {
    // The exception stops here and its text goes into the Reply, so the caller gets an answer
    // either way.
    return Reply{nullptr, strformat("method '%s' failed: %s", it->first.c_str(), e.what())};
  } catch (...) {
    return Reply{nullptr, strformat("method '%s' failed: unknown exception", it->first.c_str())};
  }
}

}  // namespace tolvaren::calls
