// The temporary files that earlier runs left in the install folder: downloads cut off, of names
// the manifest may no longer list, which would otherwise pile up run after run until the disk
// is full.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

#include "os/os.h"

namespace tolvaren {

inline constexpr std::string_view kPartSuffix = ".part";

// Removes every regular file below `root` (the install folder as cleanPath leaves it) whose
// name ends in ".part", except those whose key (os::nameKey under `names`) is in `keep`: the
// temporary files of the entries this run downloads, which their downloads replace (and may one
// day continue), and files the manifest lists under such a name. Dot-named files (never an
// update's temporary file), links and other kinds stay, and no folder link is followed.
// The record a cut download keeps beside its temporary file (".NAME.part.resume") goes with it.
// Returns the bytes of the kept temporary files: the run gets them back as it downloads their
// entries, so the free-space check counts them as room.
int64_t sweepPartFiles(const std::string& root, const std::unordered_set<std::string>& keep,
                       os::NameCase names);

}  // namespace tolvaren
