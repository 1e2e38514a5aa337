// tolvaren-bridge: the headless driver. It serves the launcher's method table over standard
// input and output, one JSON object per line, for tests, automation and benchmarks.
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app.h"
#include "bridge.h"
#include "console.h"
#include "fdio.h"
#include "json_out.h"
#include "startup.h"

namespace {

using tolvaren::Json;

// Writes whole lines to standard output, one writer at a time.
class LineWriter {
 public:
  void write(const Json& value) {
    std::string line = tolvaren::dumpJson(value);
    line.push_back('\n');
    std::lock_guard lock(mutex_);
    (void)tolvaren::writeAll(STDOUT_FILENO, line.data(), line.size());
  }

 private:
  std::mutex mutex_;
};

class DriverContext final : public tolvaren::ShellContext {
 public:
  explicit DriverContext(LineWriter& out) : out_(out) {}
  void emitEvent(std::string_view name, const Json& value) override {
    out_.write(Json{{"event", std::string(name)}, {"data", value}});
  }
  void openURL(const std::string& address) override {
    out_.write(Json{{"open", tolvaren::sanitizeUtf8(address)}});
  }

 private:
  LineWriter& out_;
};

// Counts the calls in flight so that the driver can wait for them at the end of its input.
class CallTracker {
 public:
  void begin() {
    std::lock_guard lock(mutex_);
    ++running_;
  }
  void end() {
    std::lock_guard lock(mutex_);
    if (--running_ == 0) idle_.notify_all();
  }
  void waitIdle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return running_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  int running_ = 0;
};

bool isBlank(const std::string& line) {
  return line.find_first_not_of(" \t\r\n") == std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
  const bool withContext = !(argc > 1 && std::strcmp(argv[1], "--no-context") == 0);
  const tolvaren::Settings settings;
  tolvaren::openLogAndAnnounce(settings);

  LineWriter out;
  tolvaren::App app(settings);
  if (withContext) app.startup(std::make_shared<DriverContext>(out));
  tolvaren::console::setSink(
      [&out](const std::string& line) { out.write(Json{{"console", tolvaren::sanitizeUtf8(line)}}); });
  const tolvaren::bridge::MethodTable table = tolvaren::bridge::makeMethodTable(app);

  CallTracker calls;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (isBlank(line)) continue;
    Json request = Json::parse(line, nullptr, false);
    const Json id = request.is_object() && request.contains("id") && request["id"].is_number()
                        ? request["id"]
                        : Json(nullptr);
    std::string problem;
    if (request.is_discarded()) {
      problem = "invalid request: not JSON";
    } else if (!request.is_object()) {
      problem = "invalid request: not a JSON object";
    } else if (id.is_null()) {
      problem = "invalid request: missing numeric \"id\"";
    } else if (!request.contains("method") || !request["method"].is_string()) {
      problem = "invalid request: missing text \"method\"";
    } else if (request.contains("args") && !request["args"].is_array()) {
      problem = "invalid request: \"args\" must be an array";
    }
    if (!problem.empty()) {
      out.write(Json{{"id", id}, {"error", problem}});
      continue;
    }
    const std::string method = request["method"].get<std::string>();
    Json args = request.contains("args") ? request["args"] : Json::array();
    calls.begin();
    std::thread([&, id, method, args = std::move(args)] {
      const tolvaren::bridge::Reply reply = table.call(method, args);
      if (reply.failed()) {
        out.write(Json{{"id", id}, {"error", tolvaren::sanitizeUtf8(reply.error)}});
      } else {
        out.write(Json{{"id", id}, {"result", reply.result}});
      }
      calls.end();
    }).detach();
  }
  calls.waitIdle();
  tolvaren::announceClosingAndCloseLog();
  return 0;
}
