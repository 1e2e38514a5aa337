/*
 * Answers page requests from files embedded in the program. PageTree::fromFiles picks a root
 * directory and keys the files by their path relative to it, noting each parent directory as well.
 * PageTree::serve brings a request path into the same form through normalisePath, so plain map
 * lookups decide between a file, a directory and an error. Both maps are filled in fromFiles and
 * only read by serve.
 */
#include "shell/page_tree.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "base/strformat.h"

namespace tolvaren::shell {
namespace {

constexpr std::string_view kIndex = "index.html";

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A '%' that is not followed by two hex digits stays as it is: the name simply will not match.
std::string percentDecode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    // Both digits must lie inside the text, so a "%2" at the very end is copied as it is. For
    // "%2e" the digits are 2 and 14, giving 2 * 16 + 14 = 46, which is '.'.
    if (in[i] == '%' && i + 2 < in.size()) {
      const int hi = hexValue(in[i + 1]), lo = hexValue(in[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(in[i]);
  }
  return out;
}

// Only `text` is lowered, so `prefix` must be given in lower case. `at` may equal the size of
// `text` but not exceed it, or the subtraction would wrap.
bool iequalsPrefix(std::string_view text, size_t at, std::string_view prefix) {
  if (text.size() - at < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[at + i])) != prefix[i]) return false;
  return true;
}

// The position just after the start tag `<name ...>`, or npos. "<head" must not match "<header".
size_t endOfStartTag(std::string_view html, std::string_view name) {
  for (size_t at = html.find('<'); at != std::string_view::npos; at = html.find('<', at + 1)) {
    if (!iequalsPrefix(html, at + 1, name)) continue;
    const size_t after = at + 1 + name.size();
    if (after < html.size() && (html[after] == '>' || html[after] == '/' ||
                                std::isspace(static_cast<unsigned char>(html[after])))) {
      // A tag that is never closed counts as not found, which lets injectIntoHead try its next
      // choice.
      const size_t close = html.find('>', after);
      return close == std::string_view::npos ? std::string_view::npos : close + 1;
    }
  }
  return std::string_view::npos;
}

ServedFile textReply(int status, std::string text) {
  return ServedFile{status, "text/plain; charset=utf-8", std::move(text)};
}

}  // namespace

std::string contentTypeFor(std::string_view name) {
  static const std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain; charset=utf-8"},
      {".wasm", "application/wasm"},
      {".map", "application/json"},
  };
  const size_t slash = name.rfind('/');
  const size_t dot = name.rfind('.');
  // The dot must come after the last slash: in "v1.2/readme" it belongs to the directory, so the
  // name has no extension and gets the generic type.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    std::string ext(name.substr(dot));
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& [suffix, type] : kTypes)
      if (ext == suffix) return std::string(type);
  }
  return "application/octet-stream";
}

std::string normalisePath(std::string_view requestPath) {
  // Decoding comes before splitting, so "%2e%2e" and "%2f" act as ".." and '/' and obey the rules
  // below. It happens once: "%252e" becomes the literal text "%2e".
  std::string decoded = percentDecode(requestPath);
  std::string_view rest = decoded;
  if (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);

  std::vector<std::string_view> segments;
  bool endsAsDirectory = false;
  while (true) {
    const size_t slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    const bool last = slash == std::string_view::npos;
    if (segment == "..") {
      // With nothing left to drop, ".." stays at the root, so "/../a.js" gives "a.js".
      if (!segments.empty()) segments.pop_back();
      endsAsDirectory = true;
    } else if (segment == "." || segment.empty()) {
      endsAsDirectory = true;
    } else {
      segments.push_back(segment);
      // A name is a directory when a slash follows it. "/a/./b/../c/" collects a, then b, drops b,
      // collects c and ends in a slash, giving "a/c/".
      endsAsDirectory = !last;
    }
    if (last) break;
    rest.remove_prefix(slash + 1);
  }
  // The segments are views into `decoded`, so they are joined into a string of its own before that
  // goes away.
  std::string out;
  for (const auto& segment : segments) {
    if (!out.empty()) out.push_back('/');
    out.append(segment);
  }
  // The root comes out as "" rather than "/", which is the key directories_ holds for it.
  if (endsAsDirectory && !out.empty()) out.push_back('/');
  return out;
}

std::string injectIntoHead(std::string_view html, std::string_view scripts) {
  // The fallbacks run from the most exact place to the least. Text placed before a doctype would
  // put the browser into quirks mode, so the very start is used only when none of the three tags
  // is found.
  size_t at = endOfStartTag(html, "head");
  if (at == std::string_view::npos) at = endOfStartTag(html, "html");
  if (at == std::string_view::npos) at = endOfStartTag(html, "!doctype");
  if (at == std::string_view::npos) at = 0;
  std::string out;
  out.reserve(html.size() + scripts.size());
  out.append(html.substr(0, at)).append(scripts).append(html.substr(at));
  return out;
}

Result<PageTree> PageTree::fromFiles(const std::vector<EmbeddedFile>& files) {
  std::optional<std::string_view> rootIndex;
  auto depth = [](std::string_view p) { return std::count(p.begin(), p.end(), '/'); };
  for (const auto& file : files) {
    // The character before the name must be a slash, so that "myindex.html" does not count.
    const bool isIndex =
        file.path == kIndex || (file.path.size() > kIndex.size() && file.path.ends_with(kIndex) &&
                                file.path[file.path.size() - kIndex.size() - 1] == '/');
    if (!isIndex) continue;
    // Equal depths are settled by the smaller path, so the choice does not depend on the order of
    // `files`.
    if (!rootIndex || depth(file.path) < depth(*rootIndex) ||
        (depth(file.path) == depth(*rootIndex) && file.path < *rootIndex))
      rootIndex = file.path;
  }
  if (!rootIndex) return Error("the embedded page files hold no index.html");

  // The prefix keeps its final slash: "web/dist/index.html" has 19 characters, less 10 leaves
  // "web/dist/". An index at the top gives an empty prefix, which every path starts with.
  const std::string_view rootPrefix = rootIndex->substr(0, rootIndex->size() - kIndex.size());
  PageTree tree;
  tree.directories_.emplace("", true);
  for (const auto& file : files) {
    if (!file.path.starts_with(rootPrefix)) continue;
    const std::string relative(file.path.substr(rootPrefix.size()));
    if (relative.empty()) continue;
    // The map holds a view of the bytes, not a copy, so the embedded data must outlive the tree.
    // If a path occurs twice, emplace keeps the first.
    tree.files_.emplace(relative, file.bytes());
    // Each slash marks one parent: "assets/img/a.png" adds "assets" and "assets/img".
    for (size_t slash = relative.find('/'); slash != std::string::npos;
         slash = relative.find('/', slash + 1))
      tree.directories_.emplace(relative.substr(0, slash), true);
  }
  return tree;
}

ServedFile PageTree::serve(std::string_view method, std::string_view requestPath,
                           std::string_view rootIndexHead) const {
  // The comparison is exact, so HEAD is refused too.
  if (method != "GET") return textReply(405, "405 method not allowed");
  std::string name = normalisePath(requestPath);
  const bool trailingSlash = !name.empty() && name.back() == '/';
  if (trailingSlash) name.pop_back();

  if (directories_.contains(name)) {
    // Without the final slash, a browser would resolve the page's relative links against the
    // parent directory. The root is exempt because its name is empty.
    if (!trailingSlash && !name.empty())
      return textReply(500,
                       strformat("%s is a directory: its address must end in '/'", name.c_str()));
    name = name.empty() ? std::string(kIndex) : name + "/" + std::string(kIndex);
  } else if (trailingSlash && files_.contains(name)) {
    return textReply(500, strformat("%s is not a directory", name.c_str()));
  }
  // A directory without an index.html also ends here as a 404, since its name now points at a file
  // that the map lacks.
  const auto file = files_.find(name);
  if (file == files_.end()) return textReply(404, "404 page not found");
  // Only the root's own index gets the extra head; "sub/index.html" goes out unchanged.
  if (name == kIndex)
    return ServedFile{200, contentTypeFor(name), injectIntoHead(file->second, rootIndexHead)};
  return ServedFile{200, contentTypeFor(name), std::string(file->second)};
}

}  // namespace tolvaren::shell
