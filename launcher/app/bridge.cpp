/*
 * Turns calls made by method name with JSON arguments into calls on App's member functions. Each
 * entry decodes its arguments to text, runs the method and turns its Result or Status into a reply
 * through toReply. The entries keep a reference to the App, so it must outlive the table.
 */
#include "app/bridge.h"

#include <array>
#include <tuple>
#include <utility>

namespace tolvaren {
namespace {

template <class T>
calls::Reply toReply(const Result<T>& result) {
  if (!result.ok()) return calls::Reply{nullptr, result.error().text()};
  return calls::Reply{toJson(result.value()), {}};
}

calls::Reply toReply(const Status& status) {
  if (!status.ok()) return calls::Reply{nullptr, status.error().text()};
  // Success without a value has null data just as a failure does; only the empty error text tells
  // them apart.
  return calls::Reply{nullptr, {}};
}

// Binds a method whose parameters are all text.
template <class R, class... Params>
void bindText(calls::MethodTable& table, std::string name, App& app, R (App::*method)(Params...)) {
  // The count comes from the method's own signature, and the loop below reads that many arguments
  // without checking the length of args itself.
  table.add(std::move(name), sizeof...(Params), [&app, method](const Json& args) -> calls::Reply {
    std::array<std::string, sizeof...(Params)> texts;
    for (size_t i = 0; i < texts.size(); ++i) {
      auto text = calls::decodeText(args[i]);
      if (!text.ok())
        return calls::Reply{nullptr, "error parsing arguments: " + text.error().text()};
      texts[i] = std::move(text.value());
    }
    return std::apply([&](auto&... t) { return toReply((app.*method)(t...)); }, texts);
  });
}

}  // namespace

calls::MethodTable makeMethodTable(App& app) {
  calls::MethodTable table;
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

}  // namespace tolvaren
