/*
 * Opens the debug log and writes its first lines, and at the end its last one. Neither function
 * returns a status: when the log's directory cannot be found or made, the reason goes to standard
 * error and start-up goes on.
 */
#include "app/startup.h"

#include <cstdio>
#include <string>

#include "local/layout.h"
#include "local/log.h"
#include "os/os.h"

namespace tolvaren {

void openLogAndAnnounce(const Settings& settings) {
  // The log's place follows the build's layout; without one the log stays on standard error.
  if (auto places = ownPlaces(); !places) {
    std::fprintf(stderr, "launcher_debug.log: %s\n", places.error().text().c_str());
  } else if (Status made = makePrivateDirs(places->logDir); !made) {
    std::fprintf(stderr, "launcher_debug.log: %s\n", made.error().text().c_str());
  } else {
    debuglog::open(places->logFile.c_str());
  }
  debuglog::print("=== Tolvaren Launcher Starting ===");
  const Result<std::string> cwd = os::currentDir();
  debuglog::println("Working directory:", cwd ? os::nativePath(*cwd) : std::string("unknown"));
  debuglog::printf("Server configuration (hardcoded): IPConnect=%s, ClientPath=%s",
                   settings.IPConnect.c_str(), settings.ClientPath.c_str());
}

void announceClosingAndCloseLog() {
  // Written before the close so that it still lands in the log file, where one was opened.
  debuglog::print(kClosingLine);
  debuglog::close();
}

}  // namespace tolvaren
