// Where the game client lives: a "client" folder beside the launcher's own executable, or the
// user's data folder in a packaged build (layout.h).
#pragma once

#include <string>

#include "base/result.h"

namespace tolvaren {

// The install folder's absolute path, made (with its parents) when missing.
Result<std::string> installDirectory();

// The client executable in the install folder: `clientPath` followed by ".exe". The file
// need not exist.
Result<std::string> gameExecutable(const std::string& clientPath);

}  // namespace tolvaren
