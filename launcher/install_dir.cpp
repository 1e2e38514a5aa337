/*
 * Resolves the client folder through ownPlaces() and makes it when missing, then builds the
 * executable's path on top, so merely asking for that path can fail with a folder error.
 */
#include "install_dir.h"

#include "files.h"
#include "layout.h"

namespace tolvaren {

Result<std::string> installDirectory() {
  auto places = ownPlaces();
  if (!places) return places.error();
  const Status made = buildLayout() == Layout::Packaged ? makePrivateDirs(places->clientDir)
                                                        : makeDirs(places->clientDir);
  if (!made) return made.error();
  return places->clientDir;
}

Result<std::string> gameExecutable(const std::string& clientPath) {
  auto dir = installDirectory();
  if (!dir) return dir.error();
  return *dir + "/" + clientPath + ".exe";
}

}  // namespace tolvaren
