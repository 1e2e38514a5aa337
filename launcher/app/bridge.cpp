#include "app/bridge.h"

#include <array>
#include <tuple>
#include <utility>

namespace tolvaren::bridge {
namespace {

template <class T>
Reply toReply(const Result<T>& result) {
  if (!result.ok()) return Reply{nullptr, result.error().text()};
  return Reply{toJson(result.value()), {}};
}

Reply toReply(const Status& status) {
  if (!status.ok()) return Reply{nullptr, status.error().text()};
  return Reply{nullptr, {}};
}

// Binds a method whose parameters are all text.
template <class R, class... Params>
void bindText(MethodTable& table, std::string name, App& app, R (App::*method)(Params...)) {
  table.add(std::move(name), sizeof...(Params), [&app, method](const Json& args) -> Reply {
    std::array<std::string, sizeof...(Params)> texts;
    for (size_t i = 0; i < texts.size(); ++i) {
      auto text = decodeText(args[i]);
      if (!text.ok()) return Reply{nullptr, "error parsing arguments: " + text.error().text()};
      texts[i] = std::move(text.value());
    }
    return std::apply([&](auto&... t) { return toReply((app.*method)(t...)); }, texts);
  });
}

}  // namespace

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
