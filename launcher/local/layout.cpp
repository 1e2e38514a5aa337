/*
 * Works out where the client and the log belong, leaving the platform's part, the executable's
 * path and the fallback home folder, to the os layer. Choosing the places and making them are
 * separate steps: callers take the paths from ownPlaces() and create the folders afterwards.
 */
#include "local/layout.h"

#include <cstdlib>

#include "build_settings.h"
#include "local/files.h"
#include "os/os.h"

namespace tolvaren {
namespace {

std::string folderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "" : path.substr(0, slash);
}

// HOME, else what the system knows of this user.
Result<std::string> homeFolder(const EnvLookup& env) {
  if (const char* home = env("HOME"); home && home[0] == '/') return std::string(home);
  return os::homeFolder();
}

// An XDG base folder: the variable when it holds an absolute path, else HOME + fallback.
Result<std::string> baseFolder(const EnvLookup& env, const char* variable, const char* fallback) {
  if (const char* value = env(variable); value && value[0] == '/') {
    std::string dir = value;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
  }
  auto home = homeFolder(env);
  if (!home) return home.error();
  // A home of "/" is emptied first, so the result is "/.local/share" and not "//.local/share".
  return (*home == "/" ? std::string() : *home) + fallback;
}

}  // namespace

Layout buildLayout() {
  return build::kPackagedLayout ? Layout::Packaged : Layout::Portable;
}

Result<Places> placesFor(Layout layout, const std::string& exeDir, const EnvLookup& env) {
  // Returns before the environment is consulted, so a portable build does not fail for want of a
  // home folder.
  if (layout == Layout::Portable) return Places{exeDir + "/client", "launcher_debug.log", ""};
  auto data = baseFolder(env, "XDG_DATA_HOME", "/.local/share");
  if (!data) return data.error();
  auto state = baseFolder(env, "XDG_STATE_HOME", "/.local/state");
  if (!state) return state.error();
  // With HOME=/home/u and neither XDG variable set, the client goes to
  // /home/u/.local/share/tolvaren/client.
  return Places{*data + "/tolvaren/client", *state + "/tolvaren/launcher_debug.log",
                *state + "/tolvaren"};
}

Result<Places> ownPlaces() {
  auto exe = os::executablePath();
  if (!exe) return exe.error();
  return placesFor(buildLayout(), folderOf(*exe),
                   [](const char* name) { return std::getenv(name); });
}

Status makePrivateDirs(const std::string& dir) {
  return makeDirs(dir, 0700);
}

}  // namespace tolvaren
