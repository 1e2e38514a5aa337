/*
 * Turns the build's layout, the executable's folder and the environment into the paths of the
 * client folder and the log. ownPlaces() gathers the real inputs and passes them to placesFor(),
 * which takes them as parameters and so works with any environment lookup.
 */
#include "layout.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "build_settings.h"
#include "files.h"

namespace tolvaren {
namespace {

// The running executable's path as the system reports it.
Result<std::string> executablePath() {
  std::vector<char> buf(4096);
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return pathError("readlink", "/proc/self/exe", errno);
    // readlink cuts a long path silently and adds no terminator, so a result that fills the buffer
    // counts as cut: 4096 bytes back means another try with 8192.
    if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
    buf.resize(buf.size() * 2);
  }
}

std::string folderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  // "/opt/app/launcher" gives "/opt/app". "/launcher" gives an empty string, so that appending
  // "/client" yields "/client" and not "//client".
  return slash == std::string::npos ? "." : slash == 0 ? "" : path.substr(0, slash);
}

// HOME, else the password database's entry for this user.
Result<std::string> homeFolder(const EnvLookup& env) {
  if (const char* home = env("HOME"); home && home[0] == '/') return std::string(home);
  std::vector<char> buf(16384);
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r returns 0 even when the user has no entry, leaving `found` null, so both are
  // checked. The entry's strings live in `buf` and must be copied out before it goes.
  if (::getpwuid_r(::getuid(), &entry, buf.data(), buf.size(), &found) == 0 && found &&
      found->pw_dir && found->pw_dir[0] == '/')
    return std::string(found->pw_dir);
  return Error("cannot tell this user's home folder: HOME is not set to an absolute path");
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
  return (*home == "/" ? std::string() : *home) + fallback;
}

}  // namespace

Layout buildLayout() {
  return build::kPackagedLayout ? Layout::Packaged : Layout::Portable;
}

Result<Places> placesFor(Layout layout, const std::string& exeDir, const EnvLookup& env) {
  if (layout == Layout::Portable) return Places{exeDir + "/client", "launcher_debug.log", ""};
  auto data = baseFolder(env, "XDG_DATA_HOME", "/.local/share");
  if (!data) return data.error();
  auto state = baseFolder(env, "XDG_STATE_HOME", "/.local/state");
  if (!state) return state.error();
  return Places{*data + "/tolvaren/client", *state + "/tolvaren/launcher_debug.log",
                *state + "/tolvaren"};
}

Result<Places> ownPlaces() {
  auto exe = executablePath();
  if (!exe) return exe.error();
  return placesFor(buildLayout(), folderOf(*exe),
                   [](const char* name) { return std::getenv(name); });
}

Status makePrivateDirs(const std::string& dir) {
  return makeDirs(dir, 0700);
}

}  // namespace tolvaren
