#include "local/real_folder.h"

#include "local/files.h"
#include "os/os.h"

namespace tolvaren {

Result<std::string> realFolder(const std::string& dir) {
  auto absolute = os::absolutePath(dir);
  if (!absolute) return absolute.error();
  // An ancestor's path is a prefix of the folder's (parentOf only cuts elements off the end).
  const std::string existing = nearestExisting(*absolute);
  auto real = os::realPath(existing);
  if (!real) return real.error();
  std::string rest = absolute->substr(existing.size());
  if (rest.empty()) return *real;
  if (!os::isSeparator(rest.front()) && !real->empty() && !os::isSeparator(real->back()))
    return *real + "/" + rest;
  return *real + rest;
}

}  // namespace tolvaren
