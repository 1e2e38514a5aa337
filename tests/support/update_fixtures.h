// Helpers shared by the updater's tests: a shell context that records events, the digest of
// a text, and a reader for the events and console lines of a driver run.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/shell_context.h"

namespace tolvaren::testing {

class RecordingContext final : public ShellContext {
 public:
  void emitEvent(std::string_view name, const Json& value) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(name), value);
  }
  void openURL(const std::string&) override {}
  std::vector<std::pair<std::string, Json>> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<double> values(const std::string& name) {
    std::vector<double> out;
    for (const auto& [n, v] : events())
      if (n == name) out.push_back(v.get<double>());
    return out;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, Json>> events_;
};

// The SHA-256 of `data` in lower-case hex, from the platform's own cryptography library
// (OpenSSL, or CNG on Windows) rather than the launcher's code: digest_posix.cpp, _windows.cpp.
std::string sha256Hex(std::string_view data);

// A driver output line in a short comparable form: "status:Ready", "file:0.5", "total:1",
// "console:LINE", "result:null", "error:TEXT".
inline std::string describeLine(const nlohmann::json& line) {
  if (line.contains("event")) {
    const std::string name = line["event"];
    const std::string shortName = name == "update:status"          ? "status"
                                  : name == "update:fileProgress"  ? "file"
                                  : name == "update:totalProgress" ? "total"
                                                                   : name;
    return shortName + ":" +
           (line["data"].is_string() ? line["data"].get<std::string>() : line["data"].dump());
  }
  if (line.contains("console")) return "console:" + line["console"].get<std::string>();
  if (line.contains("error")) return "error:" + line["error"].get<std::string>();
  if (line.contains("result")) return "result:" + line["result"].dump();
  return line.dump();
}

}  // namespace tolvaren::testing
