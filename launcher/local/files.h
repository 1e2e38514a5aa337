// The file-system steps of the updater: folders, errors that name a path, and putting a
// finished file in place of its target without a moment in which the target is missing.
#pragma once

#include <string>

#include "base/result.h"

namespace tolvaren {

inline constexpr int kReplaceAttempts = 10;
inline constexpr int kReplacePauseMs = 200;

// "OP PATH: reason" from an errno value.
Error pathError(const char* op, const std::string& path, int err);

// Creates the folder that will hold `filePath` with every missing ancestor (0755).
Status ensureDir(const std::string& filePath);

// Creates `dir` with every missing ancestor (with `mode`, less the umask); an existing folder
// is fine and keeps its mode.
Status makeDirs(const std::string& dir, unsigned mode = 0755);

// Renames `partPath` over `target` (atomic on POSIX), falling back to removing the target
// only when the rename cannot replace it (an empty folder in the way), then syncs the
// folder. Up to kReplaceAttempts attempts kReplacePauseMs apart.
Status atomicReplace(const std::string& partPath, const std::string& target);

// atomicReplace without the folder sync, for callers that sync many renames at once.
Status replaceUnsynced(const std::string& partPath, const std::string& target);

// Makes the entries of a folder (new names, renames) survive a power cut. Some file systems
// refuse to sync a folder; the entries are in place all the same, so that is not an error.
void syncDir(const std::string& dir);

// The folder part of a path ("" for a bare name).
std::string parentOf(const std::string& path);

// `path` when something stands there, else its nearest parent that exists ("." for a relative
// path none of whose parents does): where a folder that is yet to be made will be made.
std::string nearestExisting(const std::string& path);

}  // namespace tolvaren
