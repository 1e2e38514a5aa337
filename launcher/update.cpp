/*
 * Answers each of these App update calls with an Error at once, leaving the int64_t pointer's
 * target untouched.
 */
#include "app.h"

namespace tolvaren {

Result<std::vector<std::string>> App::CheckUpdates() { return Error("not implemented"); }
Status App::UpdateFromManifest(const std::string&, const std::string&) {
  return Error("not implemented");
}
Status App::downloadWithProgress(const std::string&, const std::string&, int64_t, int64_t*) {
  return Error("not implemented");
}

}  // namespace tolvaren
