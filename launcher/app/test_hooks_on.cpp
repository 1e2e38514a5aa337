// The test build only: a pretend runtime version, and two extra bound methods through which a
// test page makes the back end emit events and reports its findings on standard output.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/test_hooks.h"
#include "base/json.h"

namespace tolvaren {

shell::TestHooks testHooks() {
  shell::TestHooks hooks;
  if (const char* v = std::getenv("TOLVAREN_TEST_WEBVIEW_RUNTIME")) {
    shell::RuntimeVersion version;
    if (std::sscanf(v, "%u.%u.%u", &version.major, &version.minor, &version.micro) == 3)
      hooks.pretendRuntime = version;
  }
  if (const char* address = std::getenv("TOLVAREN_TEST_WEBVIEW_INSTALLER"))
    hooks.runtimeInstaller = address;
  hooks.acceptUnsignedInstaller = std::getenv("TOLVAREN_TEST_ACCEPT_UNSIGNED_INSTALLER") != nullptr;
  return hooks;
}

void addTestMethods(calls::MethodTable& table, App& app) {
  table.add("EmitTestEvents", 2, [&app](const Json& args) -> calls::Reply {
    if (!args[0].is_string() || !args[1].is_array())
      return calls::Reply{nullptr, "EmitTestEvents wants a name and an array"};
    for (const Json& value : args[1]) app.emit(args[0].get<std::string>(), value);
    return calls::Reply{Json(app.hasContext()), {}};
  });
  table.add("ReportTestLine", 1, [](const Json& args) -> calls::Reply {
    std::printf("E2E %s\n", args[0].is_string() ? args[0].get<std::string>().c_str() : "?");
    std::fflush(stdout);
    return calls::Reply{nullptr, {}};
  });
}

}  // namespace tolvaren
