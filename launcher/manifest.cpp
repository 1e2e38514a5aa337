#include "manifest.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <sstream>
#include <thread>
#include <unordered_map>

#include "console.h"
#include "files.h"
#include "json_decode.h"
#include "os/os.h"
#include "requests.h"
#include "sha256.h"
#include "strformat.h"

namespace tolvaren {
namespace {

using jsondecode::Node;

// Decodes a manifest while it is parsed, so that memory holds the records and nothing of the
// document itself. As with a tree, a syntax error anywhere wins over a type error, and of type
// errors the first in document order is reported: after one, the rest is only parsed.
class ManifestSink final : public jsondecode::ValueSink {
 public:
  Manifest manifest;
  std::optional<Error> typeError;

  bool scalar(Node&& node) override {
    if (ignoring()) return true;
    if (levels_.empty()) {  // the whole body
      if (!node.isNull()) fail(jsondecode::typeError(node, "value", "Manifest"));
      return true;
    }
    switch (levels_.back()) {
      case Level::Manifest:
        return manifestMember(node);
      case Level::Files:
        if (!node.isNull()) {
          fail(jsondecode::typeError(node, "Manifest.files", "FileEntry"));
          return true;
        }
        return addEntry(FileEntry{});
      case Level::Entry:
        return entryMember(node);
    }
    return true;
  }

  bool startContainer(Node::Kind kind) override {
    if (ignoring()) return skipContainer();
    Node shape;
    shape.kind = kind;
    if (levels_.empty()) {
      if (kind != Node::Kind::Object) {
        fail(jsondecode::typeError(shape, "value", "Manifest"));
        return skipContainer();
      }
      levels_.push_back(Level::Manifest);
      return true;
    }
    switch (levels_.back()) {
      case Level::Manifest:
        if (member_ == kFiles && kind == Node::Kind::Array) {
          manifest.Files.clear();  // a repeated "files" key replaces what came before
          levels_.push_back(Level::Files);
          return true;
        }
        if (member_ >= 0) manifestMember(shape);  // a type error
        return skipContainer();
      case Level::Files:
        if (kind != Node::Kind::Object) {
          fail(jsondecode::typeError(shape, "Manifest.files", "FileEntry"));
          return skipContainer();
        }
        entry_ = FileEntry{};
        levels_.push_back(Level::Entry);
        return true;
      case Level::Entry:
        if (member_ >= 0) entryMember(shape);  // a type error
        return skipContainer();
    }
    return skipContainer();
  }

  bool key(std::string&& key) override {
    if (ignoring()) return true;
    static const std::vector<std::string_view> kManifestNames{"app", "version", "base_url",
                                                              "files"};
    static const std::vector<std::string_view> kEntryNames{"path", "size", "sha256", "url"};
    member_ =
        jsondecode::matchKey(key, levels_.back() == Level::Entry ? kEntryNames : kManifestNames);
    return true;
  }

  bool endContainer() override {
    if (skipped_ > 0) {
      --skipped_;
      return true;
    }
    const Level done = levels_.back();
    levels_.pop_back();
    if (done == Level::Entry && !typeError) return addEntry(std::move(entry_));
    return true;
  }

 private:
  enum class Level { Manifest, Files, Entry };
  static constexpr int kFiles = 3;

  bool ignoring() const { return skipped_ > 0 || typeError.has_value(); }
  bool skipContainer() {
    ++skipped_;
    return true;
  }
  bool fail(Error e) {
    if (!typeError) typeError = std::move(e);
    return true;
  }

  bool manifestMember(const Node& value) {
    Status s;
    switch (member_) {
      case 0:
        s = jsondecode::readText(value, manifest.App, "Manifest.app");
        break;
      case 1:
        s = jsondecode::readText(value, manifest.Version, "Manifest.version");
        break;
      case 2:
        s = jsondecode::readText(value, manifest.BaseURL, "Manifest.base_url");
        break;
      case kFiles:
        if (value.isNull()) {
          manifest.Files.clear();
        } else {
          s = jsondecode::typeError(value, "Manifest.files", "[]FileEntry");
        }
        break;
      default:
        break;
    }
    if (!s) fail(s.error());
    return true;
  }

  bool entryMember(const Node& value) {
    Status s;
    switch (member_) {
      case 0:
        s = jsondecode::readText(value, entry_.Path, "FileEntry.path");
        break;
      case 1:
        s = jsondecode::readInt64(value, entry_.Size, "FileEntry.size");
        // A negative size matches no file and would be fetched again on every run.
        if (s && entry_.Size < 0)
          s = Error(strformat(
              "json: cannot unmarshal number %s into FileEntry.size: a size cannot be negative",
              value.text.c_str()));
        break;
      case 2:
        s = jsondecode::readText(value, entry_.SHA256, "FileEntry.sha256");
        break;
      case 3:
        s = jsondecode::readText(value, entry_.URL, "FileEntry.url");
        break;
      default:
        break;
    }
    if (!s) fail(s.error());
    return true;
  }

  bool addEntry(FileEntry entry) {
    if (manifest.Files.size() >= kMaxManifestEntries) {
      error = strformat("the manifest lists more than %zu files, the most the launcher reads",
                        kMaxManifestEntries);
      return false;
    }
    manifest.Files.push_back(std::move(entry));
    return true;
  }

  std::vector<Level> levels_;  // the containers that matter, outermost first
  size_t skipped_ = 0;         // depth inside a container that is passed over
  int member_ = -1;            // the member the current key names, -1 for none
  FileEntry entry_;
};

bool isSeparator(char c) {
  return c == '/' || c == '\\';
}

}  // namespace

Result<Manifest> decodeManifest(std::istream& in) {
  ManifestSink sink;
  if (Status s = jsondecode::streamFirstValue(in, sink); !s) return s.error();
  if (sink.typeError) return *sink.typeError;
  return std::move(sink.manifest);
}

Result<Manifest> decodeManifest(std::string_view body) {
  std::istringstream in{std::string(body)};
  return decodeManifest(in);
}

Result<Manifest> fetchManifest(http::Client& client, const std::string& origin,
                               const std::string& manifestPath) {
  auto response = httpGET(client, origin, manifestPath);
  if (!response) return response.error();
  if (response->status != 200) return errorf("manifest http %d", response->status);
  http::BodyStreamBuf buf(response->body, kManifestReplyLimit, "manifest");
  std::istream in(&buf);
  auto manifest = decodeManifest(in);
  // A body that broke off reads as a truncated document; the transfer's error says why.
  if (!manifest && buf.error()) return *buf.error();
  if (!manifest) return manifest.error();
  console::println("Manifest OK. base_url:", manifest->BaseURL);
  return manifest;
}

bool skippable(std::string_view manifestPath) {
  std::string_view p = manifestPath;
  while (!p.empty() && isSeparator(p.back())) p.remove_suffix(1);
  // The base name of "" is "."; that of separators only is a separator, which has no dot.
  if (p.empty()) return manifestPath.empty();
  const size_t last = p.find_last_of("/\\");
  const std::string_view base = last == std::string_view::npos ? p : p.substr(last + 1);
  return base.front() == '.';
}

std::string cleanPath(std::string_view path) {
  // The root ("/", and on Windows "C:/" or "//server/share/") stays as it is, with '/'.
  std::string root(path.substr(0, os::rootLength(path)));
  for (char& c : root)
    if (os::isSeparator(c)) c = '/';
  path.remove_prefix(root.size());
  const bool rooted = !root.empty();
  std::vector<std::string_view> parts;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t next = pos;
    while (next < path.size() && !os::isSeparator(path[next])) ++next;
    const std::string_view part = path.substr(pos, next - pos);
    pos = next + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);  // a relative path may climb above its start
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = root;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  return out.empty() ? "." : out;
}

namespace {

// `base` and `rest` with one separator between them (two would begin a network path on
// Windows when `base` is a lone root).
std::string joinPath(const std::string& base, std::string_view rest) {
  while (!rest.empty() && os::isSeparator(rest.front())) rest.remove_prefix(1);
  if (!base.empty() && os::isSeparator(base.back())) return base + std::string(rest);
  return base + "/" + std::string(rest);
}

}  // namespace

Result<std::string> targetPath(const std::string& installDir, const std::string& manifestPath) {
  const std::string base = installDir.empty() ? "." : installDir;
  // Containment is judged on absolute paths: a relative folder such as ".." would otherwise
  // let "../x" pass as lying below it.
  auto absolute = os::absolutePath(base);
  if (!absolute) return absolute.error();
  const std::string& absoluteBase = *absolute;
  const std::string dir = cleanPath(absoluteBase);
  const std::string joined = cleanPath(joinPath(absoluteBase, manifestPath));
  const std::string prefix = dir.ends_with('/') ? dir : dir + "/";
  const bool inside =
      joined.size() > prefix.size() && joined.compare(0, prefix.size(), prefix) == 0;
  // The system would cut the path short at a NUL byte, so what was checked is not what is used.
  if (manifestPath.find('\0') != std::string::npos)
    return errorf("manifest path %s contains a NUL byte", manifestPath.c_str());
  if (!inside)
    return errorf("manifest path %s leads outside the install directory", manifestPath.c_str());
  return cleanPath(joinPath(base, manifestPath));
}

namespace {

constexpr std::string_view kPartSuffix = ".part";
constexpr size_t kMaxNameBytes = 255;  // NAME_MAX of the usual file systems

// Refuses entries that would write the same file: two paths for one target ("a" and "./a"),
// a target that is another's temporary file, or a file where another needs a folder.
class TargetClaims {
 public:
  explicit TargetClaims(const std::string& installDir) : dir_(os::nameKey(installDir)) {}

  // Names are compared as the file system compares them (without letter case on Windows).
  Status claim(const std::string& targetPath, size_t entry, const Manifest& m) {
    const std::string target = os::nameKey(targetPath);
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
  std::vector<EntryCheck> checks(manifest.Files.size());
  TargetClaims claims(cleanPath(installDir.empty() ? "." : installDir));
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
    // Wraps like the signed 64-bit sum it is instead of overflowing on hostile sizes.
    plan.total = static_cast<int64_t>(static_cast<uint64_t>(plan.total) +
                                      static_cast<uint64_t>(manifest.Files[i].Size));
  }
  return plan;
}

}  // namespace tolvaren
