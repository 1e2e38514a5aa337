// Where the game client lives (a "client" folder beside the launcher's own executable) and how
// it is started: a detached child with the launcher's working directory and environment.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "app.h"
#include "files.h"
#include "fdio.h"
#include "log.h"
#include "strformat.h"
#include "url.h"

extern char** environ;

namespace tolvaren {
namespace {

// The running executable's path as the system reports it.
Result<std::string> executablePath() {
  std::vector<char> buf(4096);
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return pathError("readlink", "/proc/self/exe", errno);
    if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
    buf.resize(buf.size() * 2);
  }
}

// Files arrive from the updater without execute permission (the manifest carries no modes), so
// the client gets it where it is readable, as chmod +x would give it.
void makeExecutable(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IXUSR)) return;
  ::chmod(path.c_str(), (st.st_mode & 07777) | ((st.st_mode & 0444) >> 2));
}

class SpawnActions {
 public:
  SpawnActions() { ::posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

}  // namespace

Result<std::string> App::GetInstallDir() {
  auto exe = executablePath();
  if (!exe) return exe.error();
  const size_t slash = exe->find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "" : exe->substr(0, slash);
  std::string install = dir + "/client";
  if (Status s = makeDirs(install); !s) return s.error();
  return install;
}

Result<std::string> App::GetGameExecutable() {
  auto dir = GetInstallDir();
  if (!dir) return dir.error();
  return *dir + "/" + settings().ClientPath + ".exe";
}

Result<std::string> App::StartGame() {
  // The client may be half way through being replaced, and would be marked executable and
  // started in its old form; the page never asks for this, a driver might.
  if (updateRunning_.load()) return Error("the game cannot start while an update is running");
  auto exe = GetGameExecutable();
  if (!exe) {
    // The caller's result would read "error execute client"; only the error reaches the page.
    debuglog::print(exe.error().text());
    return exe.error();
  }
  const std::string& path = *exe;
  makeExecutable(path);

  SpawnActions actions;
  ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // The game gets its three standard streams and none of the launcher's sockets or files.
  ::posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);
#endif
  std::vector<char*> argv{const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = -1;
  const int err = ::posix_spawn(&pid, path.c_str(), actions.get(), nullptr, argv.data(), environ);
  if (err != 0) return pathError("start", path, err);
  // Nobody waits for the game, but its exit must not leave a zombie behind.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return std::string("OK");
}

namespace {

// Only web and mail addresses leave the launcher: a page (or a news text) must not have the
// desktop open local files, run "javascript:" or mount a share.
bool isWebOrMailAddress(const std::string& address) {
  auto parsed = url::parse(address);
  if (!parsed) return false;
  if (parsed->scheme == "mailto") return true;
  return (parsed->scheme == "http" || parsed->scheme == "https") && parsed->hasAuthority &&
         !parsed->host.empty();
}

}  // namespace

Status App::OpenLink(const std::string& address) {
  if (!hasContext()) return Error("app not initialised yet");
  if (!isWebOrMailAddress(address)) {
    // Like a browser that cannot be opened: noted, and the call still succeeds.
    const std::string note = "OpenLink: not opening " + url::quote(address) +
                             ": only http, https and mailto addresses are opened\n";
    (void)writeAll(STDERR_FILENO, note.data(), note.size());
    return {};
  }
  safeCtx().openURL(address);
  return {};
}

}  // namespace tolvaren
