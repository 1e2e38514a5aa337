#include "local/name_case.h"

#include <algorithm>
#include <unordered_set>

#include "base/unique_fd.h"
#include "local/files.h"

namespace tolvaren {
namespace {

bool hasLetter(const std::string& name) {
  return std::any_of(name.begin(), name.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

std::string swapCase(std::string name) {
  for (char& c : name) {
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
    else if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

size_t baseNameLength(const std::string& path) {
  size_t n = 0;
  while (n < path.size() && !os::isSeparator(path[path.size() - 1 - n])) ++n;
  return n;
}

std::string joined(const std::string& dir, const std::string& name) {
  return !dir.empty() && os::isSeparator(dir.back()) ? dir + name : dir + "/" + name;
}

}  // namespace

os::NameCase folderNameCase(const std::string& dir) {
  if (os::namesIgnoreCase()) return os::NameCase::Folded;
  const std::string folder = nearestExisting(dir);
  auto names = os::listDir(folder);
  if (!names) return os::NameCase::Exact;
  // A name whose twin in the other case is not listed beside it: the twin finds the same entry
  // only where letter case is folded. (Names listed in both cases settle it the other way.)
  const std::unordered_set<std::string> listed(names->begin(), names->end());
  bool twinsListed = false;
  for (const std::string& name : *names) {
    if (!hasLetter(name)) continue;
    const std::string twin = swapCase(name);
    if (listed.count(twin)) {
      twinsListed = true;
      continue;
    }
    return os::examine(joined(folder, twin)).kind == os::Kind::Missing ? os::NameCase::Exact
                                                                       : os::NameCase::Folded;
  }
  if (twinsListed) return os::NameCase::Exact;
  // Nothing to ask by: a probe file at a fresh name, looked up with its case swapped.
  std::string probe = joined(folder, ".tolvaren-case-");
  if (UniqueFd fd(os::createTemporary(probe)); !fd) return os::NameCase::Exact;
  const size_t name = probe.size() - baseNameLength(probe);
  const bool folded =
      os::examine(probe.substr(0, name) + swapCase(probe.substr(name))).kind != os::Kind::Missing;
  os::removeFile(probe);
  return folded ? os::NameCase::Folded : os::NameCase::Exact;
}

}  // namespace tolvaren
