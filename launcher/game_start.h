// Starting the game client: a detached child with the launcher's working directory and
// environment, its standard streams on the null device, never waited for.
#pragma once

#include <string>

#include "result.h"

namespace tolvaren {

// Starts `executable` with no arguments of its own; the error is the platform's.
Status startDetached(const std::string& executable);

}  // namespace tolvaren
