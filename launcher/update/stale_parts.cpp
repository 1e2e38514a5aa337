#include "update/stale_parts.h"

#include <vector>

#include "update/resume_record.h"

namespace tolvaren {
namespace {

// A temporary file the launcher made: one of a manifest entry's, or one its record vouches for.
bool launchersOwn(const std::string& path, const std::string& key, const PartNames& parts) {
  return parts.entries.count(key) > 0 || readResumeRecord(path).has_value();
}

}  // namespace

int64_t sweepPartFiles(const std::string& root, const PartNames& parts, os::NameCase names) {
  int64_t kept = 0;
  std::vector<std::string> folders{root};  // a stack, not recursion: a tree may be deep
  while (!folders.empty()) {
    const std::string folder = std::move(folders.back());
    folders.pop_back();
    auto listed = os::listDir(folder);
    if (!listed) continue;  // missing or unreadable: nothing this run can clear there
    const auto inFolder = [&](const std::string& name) {
      return folder == "." ? name : folder + "/" + name;
    };
    for (const std::string& name : *listed) {
      const std::string path = inFolder(name);
      const os::Entry found = os::examine(path);
      if (found.link) continue;
      if (found.kind == os::Kind::Directory) {
        folders.push_back(path);
      } else if (found.kind != os::Kind::File) {
        continue;
      } else if (name.front() != '.' && name.ends_with(kPartSuffix)) {
        const std::string key = os::nameKey(path, names);
        if (parts.planned.count(key) > 0) {
          kept += found.size;
        } else if (parts.listed.count(key) == 0 && launchersOwn(path, key, parts)) {
          removeResumeRecord(path);
          os::removeFile(path);  // one that stays is used space, as the check sees it anyway
        }
      } else if (const std::string part = partNameOfRecord(name); !part.empty()) {
        // A record whose temporary file went some other way.
        const std::string partPath = inFolder(part);
        if (os::examine(partPath).kind == os::Kind::Missing && readResumeRecord(partPath))
          removeResumeRecord(partPath);
      }
    }
  }
  return kept;
}

}  // namespace tolvaren
