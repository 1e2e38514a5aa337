// Starting the game client: a detached child with the launcher's working directory and
// environment, its standard streams on the null device, never waited for. A Windows client
// ("MZ" at its start) is started through a compatibility runner.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tolvaren {

// Starts `executable` with no arguments of its own; the error is the platform's, or says that
// a Windows client has no runner.
Status startDetached(const std::string& executable);

// The runner for Windows clients: TOLVAREN_RUNNER from the environment, split like a shell
// would; else the build's runner setting; else "wine" found on PATH; else none (empty).
Result<std::vector<std::string>> windowsRunner();

// Splits a command line into words as a POSIX shell would, without expansions: blanks separate
// words, '...' and "..." quote, a backslash escapes the next character (inside "..." only
// before $ ` " \ and a newline). An unfinished quote is an error.
Result<std::vector<std::string>> splitCommandLine(std::string_view line);

}  // namespace tolvaren
