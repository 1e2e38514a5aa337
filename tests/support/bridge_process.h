// Runs tolvaren-bridge as a child process from a copy in a fresh folder (so its "client"
// folder and debug log are the test's own), writes request lines and reads its output lines.
// The child process itself is the platform's (bridge_process_posix.cpp, _windows.cpp): what
// both share is in bridge_process.cpp.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tolvaren::testing {

// A program run to its end from `workDir` with these arguments, standard input empty: its exit
// status (-1 when it did not exit by itself) and what it wrote on standard output and error.
struct ProgramRun {
  int status = -1;
  std::string out, err;
};
ProgramRun runProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::filesystem::path& workDir);
// The same with standard output and error written into the files `out` and `err`: the exit
// status.
int runProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
               const std::filesystem::path& workDir, const std::filesystem::path& out,
               const std::filesystem::path& err);

class BridgeProcess {
 public:
  // Copies the driver (with the libraries beside it) into `dir` and starts it there, with `dir`
  // as working directory and `extraEnv` ("NAME=value") added to the test's environment.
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
  // Waits for the exit; the exit status, or -1 when kill() or a signal ended it.
  int wait();
  // Ends the driver at once, without a chance to clean up, as a crash or a power cut would:
  // SIGKILL, or TerminateProcess on Windows.
  void kill();
  const std::filesystem::path& executable() const { return exe_; }

 private:
  // Copies the driver the build made (TOLVAREN_BRIDGE) into `dir`, with the DLLs a Windows
  // program loads from beside it: the copy's path.
  static std::filesystem::path copyDriver(const std::filesystem::path& dir);
  // More output into buffered_: false at the end of the output or when `timeout` passed.
  bool readMore(std::chrono::milliseconds timeout);

  struct Child;  // the platform's process and pipe ends
  std::unique_ptr<Child> child_;
  std::string buffered_;
  std::filesystem::path exe_;
};

}  // namespace tolvaren::testing
