// The temporary files that earlier runs left in the install folder: downloads cut off, which
// would otherwise pile up run after run until the disk is full. Only the launcher's own go: a
// player's "notes.part" or a browser's unfinished "addon.zip.part" in the folder stay.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

#include "os/os.h"

namespace tolvaren {

inline constexpr std::string_view kPartSuffix = ".part";

// The names a sweep tells apart, as keys (os::nameKey under the folder's NameCase) of paths
// below the install folder.
struct PartNames {
  std::unordered_set<std::string> planned;  // the temporary file of each entry this run fetches
  std::unordered_set<std::string> entries;  // the temporary file of every other manifest entry
  std::unordered_set<std::string> listed;   // the manifest's own files (a name may end in ".part")
};

// Walks the regular files below `root` (the install folder as cleanPath leaves it) whose names
// end in ".part". Those of `planned` stay (their downloads replace or continue them) and their
// bytes are returned: the run gets them back as it downloads their entries, so the free-space
// check counts them as room. Those of `listed` stay. Those of `entries`, and any other that a
// cut download's record vouches for (".NAME.part.resume", this user's and whole), are removed
// with their records, as is a record whose temporary file is gone. Any other file, dot-named
// files, links and other kinds stay, and no folder link is followed.
int64_t sweepPartFiles(const std::string& root, const PartNames& parts, os::NameCase names);

}  // namespace tolvaren
