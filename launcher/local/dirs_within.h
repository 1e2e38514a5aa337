// The folders between the install folder and a file an update writes, as the update meets
// them: never through a link.
#pragma once

#include <string>

#include "base/result.h"

namespace tolvaren {

// The folders strictly between `base` and `filePath`, which lies below it (`base` is the start
// of `filePath`'s text, or "." for a relative path's start). A folder there that is a link (on
// Windows a reparse point) is refused: through a folder link planted inside the install folder
// a download would land outside it. `base` itself and the folders above it may be links, as
// players move a client to another disk that way.
//
// makeDirsWithin makes `base` too, when it is missing, as makeDirs does.
// Each folder is looked at (lstat) on the way down, right before the next one is used, and a
// missing one is made with mkdir, which never follows a link at the name it makes. That is no
// contest against a process that swaps a folder for a link in between, which could write
// into the client folder anyway; what it keeps out is what a manifest can name, since no
// server can make a link there.
Status makeDirsWithin(const std::string& base, const std::string& filePath);
// Only looks, up to the first folder that is missing or not a folder.
Status checkDirsWithin(const std::string& base, const std::string& filePath);

}  // namespace tolvaren
