/*
 * Walks the folders between a base folder and a file from the top down, examining each before
 * going deeper. makeDirsWithin() and checkDirsWithin() share the walk; `make` decides whether a
 * missing folder is created or quietly ends it.
 */
#include "local/dirs_within.h"

#include <cerrno>

#include "base/quoted_name.h"
#include "base/strformat.h"
#include "local/files.h"
#include "os/os.h"

namespace tolvaren {

namespace {

Status walkDirsWithin(const std::string& base, const std::string& filePath, bool make) {
  size_t start = 0;
  if (base != ".") {
    const bool rooted = !base.empty() && os::isSeparator(base.back());
    start = rooted ? base.size() : base.size() + 1;
    // The separator check keeps "/ab/f" from passing as inside "/a". A base that ends in a
    // separator, such as "/", has it already.
    if (filePath.size() <= start || filePath.compare(0, base.size(), base) != 0 ||
        (!rooted && !os::isSeparator(filePath[base.size()])))
      return errorf("%s does not lie inside %s", quotedName(filePath).c_str(),
                    quotedName(base).c_str());
  }
  // With base "/a" and file "/a/b/c.txt" only "/a/b" is visited: no separator follows the file's
  // own name.
  for (size_t at = start; at < filePath.size(); ++at) {
    if (!os::isSeparator(filePath[at])) continue;
    const std::string dir = filePath.substr(0, at);
    os::Entry found = os::examine(dir);
    // A missing entry that is a link is not created here but falls through to the refusal below.
    if (found.kind == os::Kind::Missing && found.error == ENOENT && !found.link) {
      if (!make) return {};
      if (Status made = os::makeDir(dir, 0755); !made) return made;
      syncDir(parentOf(dir));
      found = os::examine(dir);
    }
    if (found.link)
      return errorf("folder %s is a link, which updates never write through",
                    quotedName(dir).c_str());
    if (!make && found.kind != os::Kind::Directory) return {};  // the download will say why
    if (found.kind == os::Kind::Missing) return pathError("stat", dir, found.error);
    if (found.kind != os::Kind::Directory) return pathError("mkdir", dir, ENOTDIR);
  }
  return {};
}

}  // namespace

Status makeDirsWithin(const std::string& base, const std::string& filePath) {
  // The install folder and those above it are made as mkdir -p makes them, links and all.
  if (Status made = makeDirs(base); !made) return made;
  return walkDirsWithin(base, filePath, true);
}

Status checkDirsWithin(const std::string& base, const std::string& filePath) {
  return walkDirsWithin(base, filePath, false);
}

}  // namespace tolvaren
