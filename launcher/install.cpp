#include "app.h"

namespace tolvaren {

Result<std::string> App::GetInstallDir() { return Error("not implemented"); }
Result<std::string> App::GetGameExecutable() { return Error("not implemented"); }
Result<std::string> App::StartGame() { return Error("not implemented"); }
Status App::OpenLink(const std::string& address) {
  if (!hasContext()) return Error("app not initialised yet");
  safeCtx().openURL(address);
  return {};
}

}  // namespace tolvaren
