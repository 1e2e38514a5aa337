#include "update/stale_parts.h"

#include "update/resume_record.h"

#include <vector>

namespace tolvaren {

int64_t sweepPartFiles(const std::string& root, const std::unordered_set<std::string>& keep,
                       os::NameCase names) {
  int64_t kept = 0;
  std::vector<std::string> folders{root};  // a stack, not recursion: a tree may be deep
  while (!folders.empty()) {
    const std::string folder = std::move(folders.back());
    folders.pop_back();
    auto listed = os::listDir(folder);
    if (!listed) continue;  // missing or unreadable: nothing this run can clear there
    for (const std::string& name : *listed) {
      const std::string path = folder == "." ? name : folder + "/" + name;
      const os::Entry found = os::examine(path);
      if (found.link) continue;
      if (found.kind == os::Kind::Directory) {
        folders.push_back(path);
      } else if (found.kind == os::Kind::File && name.front() != '.' &&
                 name.ends_with(kPartSuffix)) {
        if (keep.count(os::nameKey(path, names)) > 0) {
          kept += found.size;
        } else {
          os::removeFile(path);  // one that stays is used space, as the check sees it anyway
        }
      } else if (found.kind == os::Kind::File) {
        // A cut download's record goes with its temporary file.
        const std::string part = partNameOfRecord(name);
        if (part.empty()) continue;
        if (keep.count(os::nameKey(folder == "." ? part : folder + "/" + part, names)) == 0)
          os::removeFile(path);
      }
    }
  }
  return kept;
}

}  // namespace tolvaren
