// Where a folder really is: checks on a folder judge the place the system writes to, not the
// name it was reached by (a link to "/", /proc/self/root).
#pragma once

#include <string>

#include "base/result.h"

namespace tolvaren {

// `dir` made absolute with every link in it resolved. A folder yet to be made is resolved
// through its nearest existing ancestor, the rest of its path following as it was given.
Result<std::string> realFolder(const std::string& dir);

}  // namespace tolvaren
