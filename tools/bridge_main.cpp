// tolvaren-bridge: the headless driver. It serves the launcher's method table over standard
// input and output, one JSON object per line, for tests, automation and benchmarks.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/bridge.h"
#include "app/command_line.h"
#include "app/startup.h"
#include "base/console.h"
#include "base/fdio.h"
#include "base/json_out.h"
#include "calls/call_tracker.h"
#include "calls/page_protocol.h"
#include "net/http.h"
#include "os/os.h"

namespace {

using tolvaren::Json;

// Writes whole lines to standard output, one writer at a time.
class LineWriter {
 public:
  // The text is built before the lock is taken, so writers wait only for the output itself. The
  // newline goes into the same buffer, which keeps another thread's line from landing between an
  // object and its line end.
  void write(const Json& value) {
    std::string line = tolvaren::dumpJson(value);
    line.push_back('\n');
    std::lock_guard lock(mutex_);
    (void)tolvaren::writeAll(STDOUT_FILENO, line.data(), line.size());
  }

 private:
  std::mutex mutex_;
};

// Turns what the app tells its shell into output lines with an "event" or "open" key, which a
// reader can tell from replies by their lack of an "id". It keeps only a reference to the writer,
// which must outlive it.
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

// True for an empty line too. The \r matters for input with CRLF ends, since getline strips only
// the \n.
bool isBlank(const std::string& line) {
  return line.find_first_not_of(" \t\r\n") == std::string::npos;
}

// The build's settings with the download rate the command line or the environment gives;
// nothing, said on standard error, when that is refused.
std::optional<tolvaren::Settings> settingsFor(const tolvaren::CommandLine& options) {
  const tolvaren::Result<int64_t> rate = tolvaren::maxDownloadRate(options);
  if (!rate) {
    std::fprintf(stderr, "tolvaren-bridge: %s\n", rate.error().text().c_str());
    return std::nullopt;
  }
  tolvaren::Settings settings;
  settings.MaxDownloadBytesPerSecond = *rate;
  return settings;
}

}  // namespace

// Exits with 2 when the download rate is refused and with 0 at the end of input, even if single
// calls failed: those failures are told only in their replies.
int main(int argc, char** argv) {
  const std::vector<std::string> words = tolvaren::os::programArguments(argc, argv);
  const tolvaren::CommandLine options = tolvaren::readCommandLine(
      words,
      {.program = "tolvaren-bridge",
       .usage = "usage: tolvaren-bridge [--no-context] [--max-download-rate RATE]",
       .help = "Serves the launcher's bound methods on standard input and output, one JSON object "
               "per line.\n"
               "  --no-context   store no shell context: events are skipped and OpenLink refuses\n"
               "  --max-download-rate RATE  the most an update takes of the line, in bytes a "
               "second\n"
               "                 (800k, 5M; 0: no limit; also TOLVAREN_MAX_DOWNLOAD_RATE)\n"
               "  --help         this text\n"
               "  --version      the version\n",
       .flags = {"--no-context"},
       .valued = {tolvaren::kMaxDownloadRateOption}});
  // Tests whether a code is present, not its value, so a code of 0 ends the run as well.
  if (options.exitNow) return *options.exitNow;
  const std::optional<tolvaren::Settings> configured = settingsFor(options);
  if (!configured) return 2;
  const tolvaren::Settings& settings = *configured;
  const bool withContext = !options.flags.count("--no-context");
  tolvaren::openLogAndAnnounce(settings);

  // Declared before the app, the table and the tracker, which use it directly or through
  // callbacks, and so destroyed after them.
  LineWriter out;
  tolvaren::http::Client client;  // outlives every call: the driver waits for them below
  tolvaren::App app(settings, client);
  if (withContext) app.startup(std::make_shared<DriverContext>(out));
  // Wraps console lines as JSON so that they cannot break the one-object-per-line output.
  tolvaren::console::setSink([&out](const std::string& line) {
    out.write(Json{{"console", tolvaren::sanitizeUtf8(line)}});
  });
  const tolvaren::calls::MethodTable table = tolvaren::makeMethodTable(app);

  tolvaren::calls::CallTracker calls;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (isBlank(line)) continue;
    // The false turns exceptions off: malformed text yields a discarded value, which becomes the
    // "not JSON" error below.
    const Json request = Json::parse(line, nullptr, false);
    auto call = request.is_discarded()
                    ? tolvaren::Result<tolvaren::calls::Call>(tolvaren::Error("not JSON"))
                    : tolvaren::calls::readCall(request);
    // A bad line is answered and the loop goes on, so it costs the caller one request and not the
    // session.
    if (!call) {
      out.write(Json{{"id", tolvaren::calls::requestId(request)},
                     {"error", "invalid request: " + call.error().text()}});
      continue;
    }
    // The table and the writer are captured by reference because they last until after waitIdle().
    // The call is moved in, since the loop's own variable ends with this pass. Replies carry the
    // request's id so that they can be matched in whatever order they come.
    calls.start([&table, &out, call = std::move(*call)] {
      const tolvaren::calls::Reply reply = table.call(call.method, call.args);
      if (reply.failed()) {
        out.write(Json{{"id", call.id}, {"error", tolvaren::sanitizeUtf8(reply.error)}});
      } else {
        out.write(Json{{"id", call.id}, {"result", reply.result}});
      }
    });
  }
  // Input has ended but calls may still be running; they use the locals above and the log, so both
  // must stay until the calls finish.
  calls.waitIdle();
  tolvaren::announceClosingAndCloseLog();
  return 0;
}
