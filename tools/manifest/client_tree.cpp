/*
 * Lists the files of a client folder for a manifest, computes their SHA-256 digests on several
 * threads and forms their download addresses. listClientTree walks the folder depth first,
 * following links that stay inside it, and returns sorted paths relative to the root along with
 * their places on disk. digestFiles takes such disk paths and returns digests and errors at the
 * same indexes. A strict walk stops at the first problem, while a lenient one leaves the entry out
 * and goes on.
 */
#include "client_tree.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>

#include "base/sha256.h"
#include "base/strformat.h"
#include "base/utf8.h"
#include "local/file_digest.h"
#include "local/files.h"
#include "net/url.h"
#include "os/os.h"

namespace tolvaren::manifest_tool {
namespace {

// Drops one whole sequence at a time; a length of 0 marks bytes that form none. An empty string is
// valid.
bool validUtf8(std::string_view s) {
  while (!s.empty()) {
    const size_t n = validUtf8SequenceLength(s);
    if (n == 0) return false;
    s.remove_prefix(n);
  }
  return true;
}

// The root itself counts as inside: a link to it is a loop, reported as one.
bool isInside(const std::string& path, const std::string& root) {
  // A root no longer than its own root part is the top of a file system, so every path counts as
  // inside it.
  if (root.size() <= os::rootLength(root) || path == root) return true;
  // The separator check keeps out siblings that share the prefix: with root /srv/client, the path
  // /srv/client2/a has '2' and not '/' at index 11.
  return path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
         path[root.size()] == '/';
}

class Walker {
 public:
  Walker(std::string rootReal, bool lenient) : rootReal_(std::move(rootReal)), lenient_(lenient) {}

  // diskDir is where to read, rel is the name in the manifest; rel is empty at the top so that
  // paths get no leading slash. ancestors holds the real paths of the folders now open.
  Status walk(const std::string& diskDir, const std::string& rel,
              std::vector<std::string>& ancestors) {
    auto names = os::listDir(diskDir);
    if (!names) return fault(names.error());
    for (const std::string& name : *names) {
      const std::string disk = diskDir + "/" + name;
      const std::string path = rel.empty() ? name : rel + "/" + name;
      if (Status s = visit(disk, path, name, ancestors); !s) return s;
    }
    return {};
  }

  TreeListing listing;

 private:
  Status visit(const std::string& disk, const std::string& path, const std::string& name,
               std::vector<std::string>& ancestors) {
    // Comes first because the later messages print the path as it is, while this one has to clean
    // it.
    if (!validUtf8(path))
      return fault(errorf("%s: the name is not UTF-8, which a manifest cannot carry",
                          sanitizeUtf8(path).c_str()));
    if (name.find('\\') != std::string::npos)
      return fault(
          errorf("%s: '\\' in a name is a folder separator for the launcher", path.c_str()));

    const os::Entry entry = os::examine(disk);
    // Links are checked before entry.error so that a dangling one is reported as a broken link and
    // not as a failed examine.
    if (entry.link) {
      auto target = os::realPath(disk);
      if (!target) return fault(errorf("%s: broken link", path.c_str()));
      if (!isInside(*target, rootReal_))
        return fault(
            errorf("%s: link leads out of the folder (to %s)", path.c_str(), target->c_str()));
    }
    if (entry.error != 0) return fault(pathError("examine", path, entry.error));

    if (entry.kind == os::Kind::Directory) {
      auto real = os::realPath(disk);
      if (!real) return fault(real.error());
      // Only the folders on the current chain are compared, so two links to one folder are both
      // listed, while a link to a parent, which would recurse without end, is caught.
      if (std::find(ancestors.begin(), ancestors.end(), *real) != ancestors.end())
        return fault(errorf("%s: link loop (leads back to %s)", path.c_str(), real->c_str()));
      ancestors.push_back(*real);
      Status s = walk(disk, path, ancestors);
      ancestors.pop_back();
      return s;
    }
    if (entry.kind != os::Kind::File)
      return fault(errorf("%s: not a regular file or folder", path.c_str()));
    // The launcher passes over an entry whose last element begins with '.', so listing one
    // would only publish a file no player receives.
    if (name[0] == '.') {
      listing.skipped.push_back(path);
      return {};
    }
    listing.files.push_back(TreeFile{path, disk, entry.size});
    return {};
  }

  // In lenient mode the error becomes success, so the caller moves on to the next entry and the
  // problem leaves no trace in the listing.
  Status fault(Error e) {
    if (lenient_) return {};
    return e;
  }

  std::string rootReal_;
  bool lenient_;
};

constexpr size_t kReadSize = 1 << 20;

Result<Digest> digestOne(const std::string& path, std::atomic<int64_t>& bytesDone) {
  // Relaxed order is enough for a running byte count, as no other data is published through it.
  return sha256File(path, kReadSize,
                    [&](int64_t n) { bytesDone.fetch_add(n, std::memory_order_relaxed); });
}

}  // namespace

// Problems with the root itself are errors even when lenient is set, since there would be nothing
// to list.
Result<TreeListing> listClientTree(const std::string& root, bool lenient) {
  const os::Entry top = os::examine(root);
  if (top.error != 0) return pathError("open folder", root, top.error);
  if (top.kind != os::Kind::Directory) return errorf("%s: not a folder", root.c_str());
  auto rootReal = os::realPath(root);
  if (!rootReal) return rootReal.error();

  Walker walker(*rootReal, lenient);
  // Starts with the root's real path, so a link back to the root is found as a loop.
  std::vector<std::string> ancestors{*rootReal};
  if (Status s = walker.walk(root, "", ancestors); !s) return s.error();
  std::sort(walker.listing.files.begin(), walker.listing.files.end(),
            [](const TreeFile& a, const TreeFile& b) { return a.path < b.path; });
  std::sort(walker.listing.skipped.begin(), walker.listing.skipped.end());
  // A member is not moved from on return by itself; without the move both lists would be copied.
  return std::move(walker.listing);
}

Result<DigestRun> digestFiles(const std::vector<std::string>& diskPaths, unsigned jobs,
                              std::atomic<int64_t>& bytesDone, bool keepGoing) {
  DigestRun run;
  // Sized before the threads start, so that no element moves while they write.
  run.digests.resize(diskPaths.size());
  run.errors.resize(diskPaths.size());
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  auto work = [&] {
    for (;;) {
      // Hands each index to one thread only, so the threads write to different elements and need
      // no lock.
      const size_t i = next.fetch_add(1);
      // After a failure without keepGoing, threads finish the file in hand and take no more.
      if (i >= diskPaths.size() || (failed.load() && !keepGoing)) return;
      auto d = digestOne(diskPaths[i], bytesDone);
      if (d) {
        run.digests[i] = std::move(*d);
      } else {
        run.errors[i] = d.error().text();
        failed.store(true);
      }
    }
  };
  // With 3 files, 0 jobs becomes 1 and 16 becomes 3. The inner max keeps the upper bound at 1 for
  // an empty list, as clamp needs bounds in order.
  jobs = std::clamp<unsigned>(jobs, 1, std::max<size_t>(1, diskPaths.size()));
  std::vector<std::thread> threads;
  // Counts from 1 because the calling thread works too: 4 jobs start 3 threads.
  for (unsigned t = 1; t < jobs; ++t) threads.emplace_back(work);
  work();
  for (auto& t : threads) t.join();

  // Reports the failure that comes first in the list, not in time. With keepGoing the caller must
  // check errors itself; an empty string there means the digest is good.
  if (!keepGoing)
    for (const std::string& e : run.errors)
      if (!e.empty()) return Error(e);
  return run;
}

// Trailing slashes are dropped so that exactly one joins the parts: "base//" and "x/y" give
// "base/x/y".
std::string fileURL(const std::string& prefix, const std::string& path) {
  std::string out = prefix;
  while (!out.empty() && out.back() == '/') out.pop_back();
  // The launcher derives a file's address from its base with the same encoding.
  return out + "/" + url::encodePath(path);
}

}  // namespace tolvaren::manifest_tool
