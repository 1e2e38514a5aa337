// Helpers shared by the updater's tests: a shell context that records events, the updater's
// console lines caught in the process, digests of texts, and a reader for the events and console
// lines of a driver run.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/console.h"
#include "base/events.h"
#include "base/shell_context.h"
#include "bridge_process.h"
#include "files.h"
#include "update/retry.h"

namespace tolvaren::testing {

// Three retries, as a run makes them, without the pauses a person needs.
inline const RetryPolicy kQuickRetries{
    {std::chrono::milliseconds(1), std::chrono::milliseconds(1), std::chrono::milliseconds(1)}};

// An event sink for runs whose events nobody reads.
class NoEvents final : public EventSink {
 public:
  bool active() const override { return false; }
  void emit(std::string_view, const Json&) const override {}
};

// What a run told the page through its event sink: its status lines and its total progress.
class PageView final : public EventSink {
 public:
  bool active() const override { return true; }
  void emit(std::string_view name, const Json& value) const override {
    std::lock_guard lock(mutex_);
    if (name == "update:status") status_.push_back(value.get<std::string>());
    if (name == "update:totalProgress") total_.push_back(value.get<double>());
  }
  std::vector<std::string> status() const {
    std::lock_guard lock(mutex_);
    return status_;
  }
  std::vector<double> total() const {
    std::lock_guard lock(mutex_);
    return total_;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::vector<std::string> status_;
  mutable std::vector<double> total_;
};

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

// Collects the updater's console lines for one test.
class ConsoleCapture {
 public:
  ConsoleCapture() {
    console::setSink([this](const std::string& line) {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
    });
  }
  ~ConsoleCapture() { console::setSink({}); }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

inline constexpr const char* kEmptyDigest =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
inline constexpr const char* kAbcDigest =
    "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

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

// Calls one method and waits for its reply, in describeLine's form.
inline std::string callOnce(BridgeProcess& bridge, int id, const std::string& method,
                            const nlohmann::json& args = nlohmann::json::array()) {
  bridge.call(id, method, args);
  return describeLine(bridge.untilReply(id).back());
}

}  // namespace tolvaren::testing
