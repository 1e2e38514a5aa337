// tolvaren-launcher: opens the debug log, builds the one App and its method table, and runs the
// window with them until it is closed.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/bridge.h"
#include "app/command_line.h"
#include "app/startup.h"
#include "app/test_hooks.h"
#include "calls/call_tracker.h"
#include "local/layout.h"
#include "local/log.h"
#include "net/http.h"
#include "os/os.h"
#include "os/single_instance.h"
#include "shell/embedded.h"
#include "shell/shell.h"

namespace {

using namespace tolvaren;

std::string_view resource(std::string_view name) {
  for (const auto& file : shell::embeddedResources())
    if (file.path == name) return file.bytes();
  return {};
}

shell::WindowSettings mainWindow() {
  shell::WindowSettings window;
  window.title = "Tolvaren Launcher";
  window.width = 1200;
  window.height = 800;
  window.frameless = true;
  window.resizable = true;
  window.background = shell::Rgb{0, 0, 0};
  window.iconPng = resource("tolvaren-icon.png");
  if (window.iconPng.empty()) window.iconPng = resource("tolvaren-icon-placeholder.png");
  return window;
}

// Claims this launcher's client folder: a launcher already running for it is asked to show
// its window instead.
InstanceChannel claimClientFolder() {
  auto places = ownPlaces();
  if (!places) return {};
  const char* startupId = std::getenv("XDG_ACTIVATION_TOKEN");
  if (!startupId || !*startupId) startupId = std::getenv("DESKTOP_STARTUP_ID");
  return InstanceChannel::claim(places->clientDir, startupId ? startupId : "");
}

constexpr const char* kHelp =
    "The Tolvaren Launcher: shows the game server's status and news, brings the game client up "
    "to date and starts it.\n"
    "  --max-download-rate RATE  the most an update takes of the line, in bytes a second\n"
    "                            (800k, 5M; 0: no limit; also TOLVAREN_MAX_DOWNLOAD_RATE)\n"
    "  --help     this text\n"
    "  --version  the version\n";

}  // namespace

int main(int argc, char** argv) {
  // The command line as the system has it (UTF-16 on Windows), and standard streams that write
  // the same bytes on both platforms.
  const std::vector<std::string> words = os::programArguments(argc, argv);
  if (words.size() > 1) os::borrowParentConsole();
  const CommandLine options =
      readCommandLine(words, {.program = "tolvaren-launcher",
                              .usage = "usage: tolvaren-launcher",
                              .help = kHelp,
                              .valued = {kMaxDownloadRateOption},
                              .passOverUnknown = os::launcherPassesOverUnknownArguments()});
  if (options.exitNow) return *options.exitNow;
  const Result<int64_t> rate = maxDownloadRate(options);
  if (!rate) {
    std::fprintf(stderr, "tolvaren-launcher: %s\n", rate.error().text().c_str());
    return 2;
  }
  InstanceChannel instances = claimClientFolder();
  if (instances.role() == InstanceChannel::Role::Second) {
    std::printf(
        "The Tolvaren Launcher is already running for this game folder: its window is "
        "in front now.\n");
    return 0;
  }
  Settings settings;
  settings.MaxDownloadBytesPerSecond = *rate;
  openLogAndAnnounce(settings);
  for (const std::string& word : options.passedOver)
    debuglog::print("passing over an unknown argument: " + word);
  if (!instances.problem().empty())
    debuglog::print("not checking for other launchers: " + instances.problem());
  http::Client client;
  App app(settings, client);
  calls::MethodTable methods = makeMethodTable(app);
  addTestMethods(methods, app);
  calls::CallTracker calls;

  const Status status = shell::run(
      mainWindow(), shell::embeddedPageFiles(), methods,
      [&app](std::shared_ptr<ShellContext> ctx) { app.startup(std::move(ctx)); }, calls, &instances,
      testHooks());
  if (!status.ok()) {
    debuglog::print("FATAL ERROR: " + status.error().text());
    std::fprintf(stderr, "Error: %s\n", status.error().text().c_str());
  }
  announceClosingAndCloseLog();

  // Calls still running use App and the method table, which end with main: cut them off with
  // the process instead of letting them run on into their destruction.
  if (calls.running() > 0) {
    std::fflush(nullptr);
    std::_Exit(0);
  }
  return 0;
}
