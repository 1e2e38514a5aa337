// The manifest's paths on this machine: which entries are passed over, where an entry's file
// lies below the install folder, and the lexical clean-up both use.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace tolvaren {

// Whether an entry is passed over: its base name (after trailing separators, '/' or '\')
// begins with '.', which also covers ".", ".." and the empty path.
bool skippable(std::string_view manifestPath);

// The local file a manifest path stands for: strictly below installDir at any depth, or an
// error naming the manifest path when it climbs out or names installDir itself.
Result<std::string> targetPath(const std::string& installDir, const std::string& manifestPath);

// The folder an update may write into: not empty (which would be whatever folder the process
// runs in) and not the root of a file system (which would let a manifest write anywhere on it),
// neither by its name nor where its links lead; any other folder, relative or absolute, is
// taken, as operators' automation names its own.
Status checkInstallFolder(const std::string& installDir);

// Lexical clean-up of a path: repeated separators, "." elements and ".." elements with what
// they cancel go, and '/' separates what is left (the platform's separators are read: '\' too on
// Windows); "" becomes ".".
std::string cleanPath(std::string_view path);

}  // namespace tolvaren
