#include "manifest.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <sstream>
#include <thread>

#include "app.h"
#include "console.h"
#include "download.h"
#include "json_decode.h"
#include "strformat.h"

namespace tolvaren {
namespace {

using jsondecode::Node;

Status decodeEntry(const Node& node, FileEntry& entry) {
  if (node.isNull()) return {};
  if (node.kind != Node::Kind::Object) return jsondecode::typeError(node, "Manifest.files", "FileEntry");
  static const std::vector<std::string_view> kNames{"path", "size", "sha256", "url"};
  for (const auto& [key, value] : node.members) {
    Status s;
    switch (jsondecode::matchKey(key, kNames)) {
      case 0: s = jsondecode::readText(value, entry.Path, "FileEntry.path"); break;
      case 1: s = jsondecode::readInt64(value, entry.Size, "FileEntry.size"); break;
      case 2: s = jsondecode::readText(value, entry.SHA256, "FileEntry.sha256"); break;
      case 3: s = jsondecode::readText(value, entry.URL, "FileEntry.url"); break;
      default: break;
    }
    if (!s) return s;
  }
  return {};
}

Status decodeFiles(const Node& node, std::vector<FileEntry>& files) {
  files.clear();  // a repeated "files" key, or null, replaces what came before
  if (node.isNull()) return {};
  if (node.kind != Node::Kind::Array) return jsondecode::typeError(node, "Manifest.files", "[]FileEntry");
  files.reserve(node.items.size());
  for (const Node& item : node.items) {
    FileEntry entry;
    if (Status s = decodeEntry(item, entry); !s) return s;
    files.push_back(std::move(entry));
  }
  return {};
}

Result<Manifest> decodeTree(const Node& root) {
  Manifest manifest;
  if (root.isNull()) return manifest;
  if (root.kind != Node::Kind::Object) return jsondecode::typeError(root, "value", "Manifest");
  static const std::vector<std::string_view> kNames{"app", "version", "base_url", "files"};
  for (const auto& [key, value] : root.members) {
    Status s;
    switch (jsondecode::matchKey(key, kNames)) {
      case 0: s = jsondecode::readText(value, manifest.App, "Manifest.app"); break;
      case 1: s = jsondecode::readText(value, manifest.Version, "Manifest.version"); break;
      case 2: s = jsondecode::readText(value, manifest.BaseURL, "Manifest.base_url"); break;
      case 3: s = decodeFiles(value, manifest.Files); break;
      default: break;
    }
    if (!s) return s.error();
  }
  return manifest;
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

Result<Manifest> decodeManifest(std::istream& in) {
  auto root = jsondecode::parseFirstValue(in);
  if (!root) return root.error();
  return decodeTree(*root);
}

Result<Manifest> decodeManifest(std::string_view body) {
  std::istringstream in{std::string(body)};
  return decodeManifest(in);
}

Result<Manifest> fetchManifest(const App& app, const std::string& manifestPath) {
  auto response = app.httpGET(manifestPath);
  if (!response) return response.error();
  if (response->status != 200) return errorf("manifest http %d", response->status);
  http::BodyStreamBuf buf(response->body);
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
  const bool rooted = !path.empty() && path.front() == '/';
  std::vector<std::string_view> parts;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t next = path.find('/', pos);
    if (next == std::string_view::npos) next = path.size();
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
  std::string out = rooted ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  return out.empty() ? "." : out;
}

Result<std::string> targetPath(const std::string& installDir, const std::string& manifestPath) {
  const std::string base = installDir.empty() ? "." : installDir;
  const std::string dir = cleanPath(base);
  const std::string joined = cleanPath(base + "/" + manifestPath);
  bool inside;
  if (dir == ".") {
    inside = joined != "." && joined != ".." && joined.rfind("../", 0) != 0 && joined.front() != '/';
  } else {
    const std::string prefix = dir == "/" ? "/" : dir + "/";
    inside = joined.size() > prefix.size() && joined.compare(0, prefix.size(), prefix) == 0;
  }
  // The system would cut the path short at a NUL byte, so what was checked is not what is used.
  if (manifestPath.find('\0') != std::string::npos)
    return errorf("manifest path %s contains a NUL byte", manifestPath.c_str());
  if (!inside)
    return errorf("manifest path %s leads outside the install directory", manifestPath.c_str());
  return joined;
}

namespace {

// What planning found for one entry before any digest is taken.
struct Candidate {
  enum class Step { Skip, Plan, Hash, Keep } step = Step::Plan;
  std::string target;
  int64_t size = 0;
  bool digestMatches = false;
};

// Digests the candidates that need one, largest first, on up to two threads: verification of a
// whole install is bound by hashing, and every result lands in its own slot so that the plan
// keeps manifest order.
void hashCandidates(const Manifest& manifest, std::vector<Candidate>& candidates) {
  std::vector<size_t> work;
  for (size_t i = 0; i < candidates.size(); ++i)
    if (candidates[i].step == Candidate::Step::Hash) work.push_back(i);
  if (work.empty()) return;
  std::stable_sort(work.begin(), work.end(),
                   [&](size_t a, size_t b) { return candidates[a].size > candidates[b].size; });
  std::atomic<size_t> nextItem{0};
  auto worker = [&] {
    for (size_t k; (k = nextItem.fetch_add(1)) < work.size();) {
      Candidate& c = candidates[work[k]];
      auto digest = sha256File(c.target);
      c.digestMatches = digest && digestEquals(digest->sha256, manifest.Files[work[k]].SHA256);
    }
  };
  const unsigned cores = std::max(1u, std::min(2u, std::thread::hardware_concurrency()));
  if (cores < 2 || work.size() < 2) {
    worker();
    return;
  }
  std::thread helper(worker);
  worker();
  helper.join();
}

}  // namespace

Result<Plan> planFiles(const Manifest& manifest, const std::string& installDir) {
  std::vector<Candidate> candidates(manifest.Files.size());
  // First every path is judged; a refusal ends planning before any file is read, with the
  // "Skip:" lines of the entries before it printed as they would have been.
  for (size_t i = 0; i < manifest.Files.size(); ++i) {
    const FileEntry& entry = manifest.Files[i];
    Candidate& c = candidates[i];
    if (skippable(entry.Path)) {
      c.step = Candidate::Step::Skip;
      continue;
    }
    auto target = targetPath(installDir, entry.Path);
    if (!target) {
      for (size_t j = 0; j < i; ++j)
        if (candidates[j].step == Candidate::Step::Skip)
          console::println("Skip:", manifest.Files[j].Path);
      return target.error();
    }
    c.target = std::move(*target);
    struct stat st {};
    if (::stat(c.target.c_str(), &st) != 0 || st.st_size != entry.Size) continue;  // planned
    c.step = Candidate::Step::Hash;
    c.size = entry.Size;
  }
  hashCandidates(manifest, candidates);

  Plan plan;
  for (size_t i = 0; i < manifest.Files.size(); ++i) {
    const Candidate& c = candidates[i];
    if (c.step == Candidate::Step::Skip) {
      console::println("Skip:", manifest.Files[i].Path);
      continue;
    }
    if (c.step == Candidate::Step::Hash && c.digestMatches) continue;
    plan.files.push_back(manifest.Files[i]);
    // Wraps like the signed 64-bit sum it is instead of overflowing on hostile sizes.
    plan.total = static_cast<int64_t>(static_cast<uint64_t>(plan.total) +
                                      static_cast<uint64_t>(manifest.Files[i].Size));
  }
  return plan;
}

}  // namespace tolvaren
