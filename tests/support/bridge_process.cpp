#include "bridge_process.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tolvaren::testing {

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
