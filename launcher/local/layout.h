// Where the launcher keeps the game client and its debug log, fixed when the program is built.
//   portable  the program's own folder: the client in "client" beside the executable, the log
//             in the working directory (a folder the player unpacked and owns)
//   packaged  a system-wide install whose program folder is not the player's: the client in
//             $XDG_DATA_HOME/tolvaren/client, the log in $XDG_STATE_HOME/tolvaren/ (the XDG
//             base directory rules, with their defaults ~/.local/share and ~/.local/state)
#pragma once

#include <functional>
#include <string>

#include "base/result.h"

namespace tolvaren {

enum class Layout { Portable, Packaged };

// The layout this program was built with.
Layout buildLayout();

struct Places {
  std::string clientDir;  // absolute
  std::string logFile;    // as given to the log: relative to the working directory when portable
  std::string logDir;     // the folder to make for the log; empty when portable
};

using EnvLookup = std::function<const char*(const char*)>;

// The places for a layout, from the executable's folder and the environment (HOME,
// XDG_DATA_HOME, XDG_STATE_HOME; an XDG value that is empty or not absolute is ignored, as the
// rules say). Makes nothing.
Result<Places> placesFor(Layout layout, const std::string& exeDir, const EnvLookup& env);

// The places of this program: its layout, its executable, its environment.
Result<Places> ownPlaces();

// Makes `dir` and its missing ancestors for a packaged place: folders made here are 0700
// (the rules ask for it; a folder that exists keeps its mode).
Status makePrivateDirs(const std::string& dir);

}  // namespace tolvaren
