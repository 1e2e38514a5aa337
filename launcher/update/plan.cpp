#include "update/plan.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <thread>
#include <unordered_map>

#include "base/console.h"
#include "base/quoted_name.h"
#include "base/sha256.h"
#include "base/strformat.h"
#include "local/dirs_within.h"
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
//
// A claim is kept under a 64-bit hash of its name, not the name itself: every folder on a
// path is claimed, and a path of depth d as d whole strings would cost memory with the square
// of its length (a manifest of kilobytes could ask for gigabytes). The hash of each folder
// continues from its parent's, so a path costs time and memory in proportion to its length.
// Two names with one hash can only make a false refusal, never let a real clash pass: every
// lookup that matters asks whether a claim exists, and all folders are always claimed.
class TargetClaims {
 public:
  explicit TargetClaims(os::NameCase names) : names_(names) {}

  // Names are compared as the folder's file system compares them.
  Status claim(const std::string& targetPath, size_t entry, const Manifest& m) {
    const std::string target = os::nameKey(targetPath, names_);
    auto path = [&](size_t i) { return quotedName(m.Files[i].Path); };
    // The folders from the outermost down (the root itself is nobody's to claim), then the
    // file's own name.
    std::vector<uint64_t> folders;
    uint64_t name = kHashStart;
    const size_t root = os::rootLength(target);
    for (size_t i = 0; i < target.size(); ++i) {
      if (i > root && os::isSeparator(target[i])) folders.push_back(name);
      name = hashStep(name, target[i]);
    }
    if (const Claim* c = find(name); c && c->file)
      return errorf("manifest paths %s and %s name the same file", path(c->entry).c_str(),
                    path(entry).c_str());
    if (const Claim* c = find(hashOf(name, kPartSuffix)); c && c->file)
      return errorf("manifest path %s names the temporary file of %s", path(c->entry).c_str(),
                    path(entry).c_str());
    if (target.ends_with(kPartSuffix)) {
      const std::string_view base(target.data(), target.size() - kPartSuffix.size());
      if (const Claim* c = find(hashOf(kHashStart, base)); c && c->file)
        return errorf("manifest path %s names the temporary file of %s", path(entry).c_str(),
                      path(c->entry).c_str());
    }
    if (const Claim* c = find(name))
      return errorf("manifest path %s names a folder of %s", path(entry).c_str(),
                    path(c->entry).c_str());
    for (const uint64_t folder : folders) {
      if (const Claim* c = find(folder); c && c->file)
        return errorf("manifest path %s names a folder of %s", path(c->entry).c_str(),
                      path(entry).c_str());
    }
    for (const uint64_t folder : folders) claims_.try_emplace(folder, Claim{entry, false});
    claims_.try_emplace(name, Claim{entry, true});
    return {};
  }

 private:
  struct Claim {
    size_t entry;  // the first entry that claimed the name
    bool file;     // a file's name, else a folder's
  };
  // FNV-1a: the hash of a longer name goes on from that of its start.
  static constexpr uint64_t kHashStart = 14695981039346656037ull;
  static uint64_t hashStep(uint64_t h, char c) {
    return (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  }
  static uint64_t hashOf(uint64_t h, std::string_view more) {
    for (char c : more) h = hashStep(h, c);
    return h;
  }
  const Claim* find(uint64_t name) const {
    auto it = claims_.find(name);
    return it == claims_.end() ? nullptr : &it->second;
  }

  os::NameCase names_;
  std::unordered_map<uint64_t, Claim> claims_;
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
  TargetClaims claims(names);
  const std::string root = cleanPath(installDir.empty() ? "." : installDir);
  std::string lastFolder;  // the folder of the last target whose way in was looked at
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
    // A folder link inside the install folder would take the download elsewhere.
    if (std::string folder = parentOf(*target); folder != lastFolder) {
      if (Status way = checkDirsWithin(root, *target); !way) {
        c.verdict = EntryCheck::Verdict::Refused;
        c.refusal = errorf("manifest path %s: %s", quotedName(entry.Path).c_str(),
                           way.error().text().c_str());
        continue;
      }
      lastFolder = std::move(folder);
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
                  quotedName(entry.Path).c_str(), kMaxNameBytes - kPartSuffix.size());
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
        console::println("Skip:", quotedName(manifest.Files[j].Path));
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
      console::println("Skip:", quotedName(manifest.Files[i].Path));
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
