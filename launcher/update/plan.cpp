#include "update/plan.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <thread>
#include <unordered_map>

#include "base/console.h"
#include "base/sha256.h"
#include "base/strformat.h"
#include "local/file_digest.h"
#include "local/files.h"
#include "local/name_case.h"
#include "os/os.h"
#include "update/manifest_paths.h"

namespace tolvaren {

namespace {

constexpr std::string_view kPartSuffix = ".part";
constexpr size_t kMaxNameBytes = 255;  // NAME_MAX of the usual file systems

// Refuses entries that would write the same file: two paths for one target ("a" and "./a"),
// a target that is another's temporary file, or a file where another needs a folder.
class TargetClaims {
 public:
  TargetClaims(const std::string& installDir, os::NameCase names)
      : names_(names), dir_(os::nameKey(installDir, names)) {}

  // Names are compared as the folder's file system compares them.
  Status claim(const std::string& targetPath, size_t entry, const Manifest& m) {
    const std::string target = os::nameKey(targetPath, names_);
    auto path = [&](size_t i) { return m.Files[i].Path.c_str(); };
    if (auto it = files_.find(target); it != files_.end())
      return errorf("manifest paths %s and %s name the same file", path(it->second), path(entry));
    if (auto it = files_.find(target + std::string(kPartSuffix)); it != files_.end())
      return errorf("manifest path %s names the temporary file of %s", path(it->second),
                    path(entry));
    if (target.ends_with(kPartSuffix)) {
      if (auto it = files_.find(target.substr(0, target.size() - kPartSuffix.size()));
          it != files_.end())
        return errorf("manifest path %s names the temporary file of %s", path(entry),
                      path(it->second));
    }
    if (auto it = folders_.find(target); it != folders_.end())
      return errorf("manifest path %s names a folder of %s", path(entry), path(it->second));
    for (std::string dir = parentOf(target);
         !dir.empty() && dir != dir_ && dir.size() > os::rootLength(dir) && dir != ".";
         dir = parentOf(dir)) {
      if (auto it = files_.find(dir); it != files_.end())
        return errorf("manifest path %s names a folder of %s", path(it->second), path(entry));
      if (!folders_.emplace(dir, entry).second) break;  // its parents are claimed already
    }
    files_.emplace(target, entry);
    return {};
  }

 private:
  os::NameCase names_;
  std::string dir_;
  std::unordered_map<std::string, size_t> files_, folders_;  // target -> entry index
};

std::string_view baseName(std::string_view path) {
  size_t start = path.size();
  while (start > 0 && !os::isSeparator(path[start - 1])) --start;
  return path.substr(start);
}

}  // namespace

std::vector<EntryCheck> checkEntries(const Manifest& manifest, const std::string& installDir) {
  return checkEntries(manifest, installDir, folderNameCase(installDir));
}

std::vector<EntryCheck> checkEntries(const Manifest& manifest, const std::string& installDir,
                                     os::NameCase names) {
  std::vector<EntryCheck> checks(manifest.Files.size());
  TargetClaims claims(cleanPath(installDir.empty() ? "." : installDir), names);
  for (size_t i = 0; i < manifest.Files.size(); ++i) {
    const FileEntry& entry = manifest.Files[i];
    EntryCheck& c = checks[i];
    if (skippable(entry.Path)) {
      c.verdict = EntryCheck::Verdict::Skip;
      continue;
    }
    auto target = targetPath(installDir, entry.Path);
    Status claimed = target ? claims.claim(*target, i, manifest) : Status(target.error());
    if (!claimed) {
      c.verdict = EntryCheck::Verdict::Refused;
      c.refusal = claimed.error();
      continue;
    }
    c.target = std::move(*target);
    // Only a regular file of the listed size is read; anything else (missing, a folder, a
    // FIFO, a device) is simply replaced.
    const os::Entry found = os::examine(c.target);
    if (found.kind != os::Kind::File) {
      c.verdict = EntryCheck::Verdict::Missing;
    } else if (found.size != entry.Size) {
      c.verdict = EntryCheck::Verdict::Size;
      c.diskSize = found.size;
    } else {
      c.verdict = EntryCheck::Verdict::Digest;
    }
  }
  return checks;
}

Status downloadable(const FileEntry& entry, const EntryCheck& check) {
  // The download goes to NAME.part first, which must itself be a valid name.
  if (baseName(check.target).size() + kPartSuffix.size() > kMaxNameBytes)
    return errorf("manifest path %s: the file name is too long to download (at most %zu bytes)",
                  entry.Path.c_str(), kMaxNameBytes - kPartSuffix.size());
  return {};
}

namespace {

// Digests the entries that need one, largest first, on up to two threads: verification of a
// whole install is bound by hashing, and every result lands in its own slot so that the plan
// keeps manifest order.
std::vector<bool> digestsMatch(const Manifest& manifest, const std::vector<EntryCheck>& checks) {
  std::vector<bool> matches(checks.size(), false);
  std::vector<size_t> work;
  for (size_t i = 0; i < checks.size(); ++i)
    if (checks[i].verdict == EntryCheck::Verdict::Digest) work.push_back(i);
  if (work.empty()) return matches;
  std::stable_sort(work.begin(), work.end(), [&](size_t a, size_t b) {
    return manifest.Files[a].Size > manifest.Files[b].Size;
  });
  std::vector<char> results(checks.size(), 0);  // one byte each: threads write their own slots
  std::atomic<size_t> nextItem{0};
  auto worker = [&] {
    for (size_t k; (k = nextItem.fetch_add(1)) < work.size();) {
      const size_t i = work[k];
      auto digest = sha256File(checks[i].target);
      results[i] = digest && digestEquals(digest->sha256, manifest.Files[i].SHA256);
    }
  };
  const unsigned cores = std::max(1u, std::min(2u, std::thread::hardware_concurrency()));
  if (cores < 2 || work.size() < 2) {
    worker();
  } else {
    std::thread helper(worker);
    worker();
    helper.join();
  }
  for (size_t i = 0; i < checks.size(); ++i) matches[i] = results[i] != 0;
  return matches;
}

}  // namespace

Result<Plan> planFiles(const Manifest& manifest, const std::string& installDir) {
  const std::vector<EntryCheck> checks = checkEntries(manifest, installDir);
  auto printSkipsBefore = [&](size_t end) {
    for (size_t j = 0; j < end; ++j)
      if (checks[j].verdict == EntryCheck::Verdict::Skip)
        console::println("Skip:", manifest.Files[j].Path);
  };
  // A refusal ends planning before any file is read, with the "Skip:" lines of the entries
  // before it printed as they would have been.
  for (size_t i = 0; i < checks.size(); ++i) {
    if (checks[i].verdict == EntryCheck::Verdict::Refused) {
      printSkipsBefore(i);
      return *checks[i].refusal;
    }
  }
  const std::vector<bool> matches = digestsMatch(manifest, checks);

  Plan plan;
  for (size_t i = 0; i < manifest.Files.size(); ++i) {
    const EntryCheck& c = checks[i];
    if (c.verdict == EntryCheck::Verdict::Skip) {
      console::println("Skip:", manifest.Files[i].Path);
      continue;
    }
    if (c.verdict == EntryCheck::Verdict::Digest && matches[i]) continue;
    if (Status s = downloadable(manifest.Files[i], c); !s) return s.error();
    plan.files.push_back(manifest.Files[i]);
    // Hostile sizes stop at the largest sum, which no disk has room for (a wrapped sum could
    // come out small, or negative, and pass the free-space check).
    if (__builtin_add_overflow(plan.total, manifest.Files[i].Size, &plan.total))
      plan.total = std::numeric_limits<int64_t>::max();
  }
  return plan;
}

}  // namespace tolvaren
