#include "update/manifest_paths.h"

#include <vector>

#include "base/quoted_name.h"
#include "base/strformat.h"
#include "local/real_folder.h"
#include "os/os.h"

namespace tolvaren {

namespace {

bool isSeparator(char c) {
  return c == '/' || c == '\\';
}

}  // namespace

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

namespace {

// The longest manifest path taken, in bytes, and the most elements it may have: far beyond any
// client's paths and at the file systems' own limits (PATH_MAX is 4096 bytes), they bound the
// work a single entry can cause.
constexpr size_t kMaxManifestPathBytes = 4096;
constexpr size_t kMaxManifestPathDepth = 256;

size_t elementCount(std::string_view path) {
  size_t count = 0;
  bool inElement = false;
  for (char c : path) {
    const bool separator = os::isSeparator(c);
    if (!separator && !inElement) ++count;
    inElement = !separator;
  }
  return count;
}

}  // namespace

Result<std::string> targetPath(const std::string& installDir, const std::string& manifestPath) {
  if (manifestPath.size() > kMaxManifestPathBytes)
    return errorf("manifest path %s is longer than %zu bytes", quotedName(manifestPath).c_str(),
                  kMaxManifestPathBytes);
  if (elementCount(manifestPath) > kMaxManifestPathDepth)
    return errorf("manifest path %s is nested deeper than %zu levels",
                  quotedName(manifestPath).c_str(), kMaxManifestPathDepth);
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
    return errorf("manifest path %s contains a NUL byte", quotedName(manifestPath).c_str());
  if (!inside)
    return errorf("manifest path %s leads outside the install directory",
                  quotedName(manifestPath).c_str());
  return cleanPath(joinPath(base, manifestPath));
}

Status checkInstallFolder(const std::string& installDir) {
  if (installDir.empty()) return Error("no install folder given");
  auto absolute = os::absolutePath(installDir);
  if (!absolute) return absolute.error();
  const std::string dir = cleanPath(*absolute);
  // Judged again where the folder really is: a link to the root or /proc/self/root names one.
  // A path that cannot be resolved is left to the update, which meets and reports what is wrong.
  auto real = realFolder(*absolute);
  const std::string realDir = real ? cleanPath(*real) : dir;
  if (dir.size() <= os::rootLength(dir) || realDir.size() <= os::rootLength(realDir))
    return errorf("install folder %s is the root of a file system", installDir.c_str());
  return {};
}

}  // namespace tolvaren
