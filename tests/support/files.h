// Files for tests: a temporary folder removed with everything in it, and whole-file reads and
// writes.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tolvaren::testing {

// A folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, std::string_view content);
// The lines of a text, without their line feeds.
std::vector<std::string> lines(const std::string& text);

}  // namespace tolvaren::testing
