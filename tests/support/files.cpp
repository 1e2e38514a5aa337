/*
 * Gives tests a scratch folder of their own and simple whole-file helpers. TempDir claims a fresh
 * folder when constructed and deletes the tree when destroyed, even where a test has taken
 * permissions away. The helpers keep no state and work on any path.
 */
#include "files.h"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace tolvaren::testing {

TempDir::TempDir() {
  // A new name under the user's temporary folder; making the folder is what claims it, and only
  // its owner may enter it.
  std::random_device random;
  const auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto candidate = base / ("tolvaren-test-" + std::to_string(random()));
    // False means that the name already exists: such a folder is not adopted, and the next attempt
    // draws another number.
    if (std::filesystem::create_directory(candidate)) {
      std::filesystem::permissions(candidate, std::filesystem::perms::owner_all);
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("no fresh temporary folder under " + base.string());
}

TempDir::~TempDir() {
  std::error_code ec;
  // Make read-only parts writable again so that everything can go.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // This comes before increment() steps into the entry, so that a folder a test made unreadable
    // can be listed.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  // The walk yields only what is below path_, not path_ itself.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

// A file that cannot be opened reads as "", the same as an empty one.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void writeFile(const std::filesystem::path& path, std::string_view content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  // A final line feed adds no empty line, but inner ones count: "a\n\nb\n" gives "a", "", "b".
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

}  // namespace tolvaren::testing
