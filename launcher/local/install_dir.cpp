/*
 * Finds the client folder through ownPlaces(), makes it when missing, and returns paths in the
 * platform's own form.
 */
#include "local/install_dir.h"

#include "local/files.h"
#include "local/layout.h"
#include "os/os.h"

namespace tolvaren {

Result<std::string> installDirectory() {
  auto places = ownPlaces();
  if (!places) return places.error();
  const Status made = buildLayout() == Layout::Packaged ? makePrivateDirs(places->clientDir)
                                                        : makeDirs(places->clientDir);
  if (!made) return made.error();
  return os::nativePath(places->clientDir);  // shown to the player: the platform's own form
}

Result<std::string> gameExecutable(const std::string& clientPath) {
  auto dir = installDirectory();
  if (!dir) return dir.error();
  // Converted again after joining, because the "/" and clientPath are added to a folder that is
  // already in native form.
  return os::nativePath(*dir + "/" + clientPath + ".exe");
}

}  // namespace tolvaren
