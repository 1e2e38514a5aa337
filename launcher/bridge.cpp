/*
 * Exposes methods of App under text names, so that a call arrives as a name with a JSON array and
 * leaves as a Reply. makeMethodTable binds each method once; call() then finds the entry, checks
 * the argument count and runs the handler, which decodes the arguments to strings, invokes the
 * method and turns its outcome into a Reply. Failures on this path, exceptions included, come back
 * as the Reply's error text.
 */
#include "bridge.h"

#include <exception>
#include <tuple>
#include <utility>

#include "strformat.h"

namespace tolvaren::bridge {
namespace {

const char* jsonTypeName(const Json& v) {
  switch (v.type()) {
    case Json::value_t::object: return "object";
    case Json::value_t::array: return "array";
    case Json::value_t::boolean: return "bool";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return "number";
    case Json::value_t::string: return "string";
    // Null lands here too, though decodeText accepts null before asking for a type name.
    default: return "value";
  }
}

template <class T>
Reply toReply(const Result<T>& result) {
  if (!result.ok()) return Reply{nullptr, result.error().text()};
  return Reply{toJson(result.value()), {}};
}

Reply toReply(const Status& status) {
  // A Status carries no value, so success is null with an empty error text.
  if (!status.ok()) return Reply{nullptr, status.error().text()};
  return Reply{nullptr, {}};
}

// Binds a method whose parameters are all text.
template <class R, class... Params>
void bindText(MethodTable& table, std::string name, App& app, R (App::*method)(Params...)) {
  // The handler keeps a reference to `app`, which must therefore outlive the table. The arity
  // comes from the method's own signature: two parameters register as 2.
  table.add(std::move(name), sizeof...(Params), [&app, method](const Json& args) -> Reply {
    std::array<std::string, sizeof...(Params)> texts;
    for (size_t i = 0; i < texts.size(); ++i) {
      auto text = decodeText(args[i]);
      // The first argument that is not text ends the call before the method runs.
      if (!text.ok()) return Reply{nullptr, "error parsing arguments: " + text.error().text()};
      texts[i] = std::move(text.value());
    }
    // The strings live in `texts` until the method returns, so parameters that refer to them stay
    // valid during the call.
    return std::apply([&](auto&... t) { return toReply((app.*method)(t...)); }, texts);
  });
}

}  // namespace

Result<std::string> decodeText(const Json& arg) {
  // A null argument reads as empty text, not as an error.
  if (arg.is_null()) return std::string();
  if (arg.is_string()) return arg.get<std::string>();
  return errorf("json: cannot unmarshal %s into value of type string", jsonTypeName(arg));
}

void MethodTable::add(std::string name, size_t arity, Handler handler) {
  // Adding a name again replaces its earlier handler and arity.
  methods_.insert_or_assign(std::move(name), Entry{arity, std::move(handler)});
}

std::vector<std::string> MethodTable::names() const {
  std::vector<std::string> out;
  for (const auto& [name, entry] : methods_) out.push_back(name);
  return out;
}

Reply MethodTable::call(std::string_view name, const Json& args) const {
  const auto it = methods_.find(name);
  // A string_view need not end in NUL, so the format is given its length.
  if (it == methods_.end())
    return Reply{nullptr, strformat("method '%.*s' not registered", static_cast<int>(name.size()),
                                    name.data())};
  static const Json kNoArgs = Json::array();
  // Anything but an array counts as no arguments, so null suits a method of arity 0.
  const Json& list = args.is_array() ? args : kNoArgs;
  // Handlers index the list by position without checking its size, so the count must match before
  // they run.
  if (list.size() != it->second.arity)
    return Reply{nullptr,
                 strformat("error parsing arguments: received %zu arguments to method '%s', "
                           "expected %zu",
                           list.size(), it->first.c_str(), it->second.arity)};
  try {
    return it->second.handler(list);
  } catch (const std::exception& e) {
    return Reply{nullptr, strformat("method '%s' failed: %s", it->first.c_str(), e.what())};
  } catch (...) {
    return Reply{nullptr, strformat("method '%s' failed: unknown exception", it->first.c_str())};
  }
}

MethodTable makeMethodTable(App& app) {
  MethodTable table;
  bindText(table, "CheckUpdates", app, &App::CheckUpdates);
  bindText(table, "GetGameExecutable", app, &App::GetGameExecutable);
  bindText(table, "GetInstallDir", app, &App::GetInstallDir);
  bindText(table, "GetNews", app, &App::GetNews);
  bindText(table, "GetServerInfo", app, &App::GetServerInfo);
  bindText(table, "OpenLink", app, &App::OpenLink);
  bindText(table, "StartGame", app, &App::StartGame);
  bindText(table, "UpdateFromManifest", app, &App::UpdateFromManifest);
  return table;
}

}  // namespace tolvaren::bridge
