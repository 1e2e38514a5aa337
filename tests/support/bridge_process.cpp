/*
 * Turns the driver's raw output into JSON messages and holds the steps that need no platform
 * calls. Bytes gather in buffered_ through readMore(), next() cuts one line at a time from its
 * front, and untilReply() repeats next() until a line carries the wanted id. The capturing
 * runProgram lets the file-writing one fill two files in a temporary folder and reads them back
 * before the folder goes.
 */
#include "bridge_process.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "files.h"

namespace tolvaren::testing {

ProgramRun runProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::filesystem::path& workDir) {
  TempDir tmp;
  const std::filesystem::path out = tmp.path() / "out", err = tmp.path() / "err";
  ProgramRun r;
  r.status = runProgram(program, args, workDir, out, err);
  r.out = readFile(out);
  r.err = readFile(err);
  return r;
}

std::filesystem::path BridgeProcess::copyDriver(const std::filesystem::path& dir) {
  const char* built = std::getenv("TOLVAREN_BRIDGE");
  if (!built) throw std::runtime_error("TOLVAREN_BRIDGE is not set");
  const std::filesystem::path program(built);
  std::filesystem::path copy = dir / program.filename();
  std::filesystem::copy_file(program, copy, std::filesystem::copy_options::overwrite_existing);
  // A Windows program finds its DLLs beside it: the copy takes the driver's along (a Linux
  // build has none there).
  for (const auto& entry : std::filesystem::directory_iterator(program.parent_path()))
    if (entry.path().extension() == ".dll")
      std::filesystem::copy_file(entry.path(), dir / entry.path().filename(),
                                 std::filesystem::copy_options::overwrite_existing);
  return copy;
}

void BridgeProcess::call(int id, const std::string& method, const nlohmann::json& args) {
  // dump() without an indent puts no line break in its text, so one call stays one request line.
  send(nlohmann::json{{"id", id}, {"method", method}, {"args", args}}.dump());
}

std::optional<nlohmann::json> BridgeProcess::next(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The buffer is searched before the clock is read, so a line already received is returned even
    // with no time left. With "{}\n{" buffered, this returns {} and keeps "{" until its remaining
    // bytes arrive.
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
  // One deadline spans all the lines: if events took 10 s of a 60 s limit, next() gets the
  // remaining 50 s.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (auto line = next(std::chrono::duration_cast<std::chrono::milliseconds>(
             deadline - std::chrono::steady_clock::now()))) {
    lines.push_back(*line);
    if (line->contains("id") && (*line)["id"] == id) return lines;
  }
  throw std::runtime_error("no reply for call " + std::to_string(id));
}

}  // namespace tolvaren::testing
