#include "bridge_process.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tolvaren::testing {

TempDir::~TempDir() {
  std::error_code ec;
  // Make read-only parts writable again so that everything can go.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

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
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

void BridgeProcess::call(int id, const std::string& method, const nlohmann::json& args) {
  send(nlohmann::json{{"id", id}, {"method", method}, {"args", args}}.dump());
}

std::optional<nlohmann::json> BridgeProcess::next(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (const size_t nl = buffered_.find('\n'); nl != std::string::npos) {
      std::string line = buffered_.substr(0, nl);
      buffered_.erase(0, nl + 1);
      return nlohmann::json::parse(line);
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    if (!readMore(left)) return std::nullopt;
  }
}

std::vector<nlohmann::json> BridgeProcess::untilReply(int id, std::chrono::milliseconds timeout) {
  std::vector<nlohmann::json> lines;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (auto line = next(std::chrono::duration_cast<std::chrono::milliseconds>(
             deadline - std::chrono::steady_clock::now()))) {
    lines.push_back(*line);
    if (line->contains("id") && (*line)["id"] == id) return lines;
  }
  throw std::runtime_error("no reply for call " + std::to_string(id));
}

}  // namespace tolvaren::testing
