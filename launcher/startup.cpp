/*
 * Brackets a run in the debug log: the log is opened before its first lines are printed, and the
 * closing line is printed before the log is closed.
 */
#include "startup.h"

#include <unistd.h>

#include <climits>
#include <string>

#include "log.h"

namespace tolvaren {

void openLogAndAnnounce(const Settings& settings) {
  debuglog::open();
  debuglog::print("=== Tolvaren Launcher Starting ===");
  char cwd[PATH_MAX];
  // getcwd returns null on failure, and cwd's contents are then not to be read.
  debuglog::println("Working directory:", ::getcwd(cwd, sizeof cwd) ? cwd : "unknown");
  debuglog::printf("Server configuration (hardcoded): IPConnect=%s, ClientPath=%s",
                   settings.IPConnect.c_str(), settings.ClientPath.c_str());
}

void announceClosingAndCloseLog() {
  debuglog::print(kClosingLine);
  debuglog::close();
}

}  // namespace tolvaren
