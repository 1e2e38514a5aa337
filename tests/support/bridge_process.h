// Runs tolvaren-bridge as a child process from a copy in a fresh folder (so its "client"
// folder and debug log are the test's own), writes request lines and reads its output lines.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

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

class BridgeProcess {
 public:
  // Copies the driver into `dir` and starts it there, with `dir` as working directory.
  explicit BridgeProcess(const std::filesystem::path& dir, std::vector<std::string> args = {},
                         std::vector<std::string> extraEnv = {});
  ~BridgeProcess();

  void send(const std::string& line);
  void call(int id, const std::string& method, const nlohmann::json& args);
  void closeInput();
  // The next output line parsed as JSON, or nothing when none came in time.
  std::optional<nlohmann::json> next(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Output lines up to and including the reply with this id.
  std::vector<nlohmann::json> untilReply(
      int id, std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // Waits for the exit; the exit status, or -1 on a signal.
  int wait();
  void kill(int signal);
  pid_t pid() const { return pid_; }
  const std::filesystem::path& executable() const { return exe_; }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::string buffered_;
  std::filesystem::path exe_;
  bool reaped_ = false;
  int status_ = 0;
};

}  // namespace tolvaren::testing
