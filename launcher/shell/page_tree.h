// The page files carried inside the program and the rules by which the window's private origin
// serves them. Pure C++ so that the rules can be tested without a display.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tolvaren::shell {

// One file of an embedded tree: its path relative to the tree's top, '/'-separated.
struct EmbeddedFile {
  std::string_view path;
  const unsigned char* data;
  size_t size;
  std::string_view bytes() const { return {reinterpret_cast<const char*>(data), size}; }
};

// What one request gets back.
struct ServedFile {
  int status = 200;
  std::string contentType;
  std::string body;
};

// The content type for a file name, by its extension.
std::string contentTypeFor(std::string_view name);

// The request path made relative to the root: percent-decoded, leading '/' dropped, dot
// segments removed (never climbing above the root); a trailing '/' is kept.
std::string normalisePath(std::string_view requestPath);

// Puts `scripts` (complete <script> elements) into the head of an HTML document, before any
// element of the document's own.
std::string injectIntoHead(std::string_view html, std::string_view scripts);

class PageTree {
 public:
  // Finds the directory that holds "index.html" (the shallowest one) and makes it the root.
  static Result<PageTree> fromFiles(const std::vector<EmbeddedFile>& files);

  // Serves one request. `rootIndexHead` is what goes into the head of the root's index.html.
  ServedFile serve(std::string_view method, std::string_view requestPath,
                   std::string_view rootIndexHead) const;

 private:
  std::map<std::string, std::string_view, std::less<>> files_;  // relative to the root
  std::map<std::string, bool, std::less<>> directories_;        // "" is the root
};

}  // namespace tolvaren::shell
