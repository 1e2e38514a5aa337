/*
 * Starts the game as a separate process that outlives the call. startDetached looks at the file's
 * first bytes: a Windows program is put behind the command from windowsRunner, anything else is
 * made executable and run directly. The runner command may come from text, which splitCommandLine
 * breaks into words much as a shell would, without expanding variables. Success means that the
 * process was started, not how it ends.
 */
#include "game_start.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>
#include <vector>

#include "build_settings.h"
#include "files.h"
#include "strformat.h"
#include "unique_fd.h"

extern char** environ;

namespace tolvaren {
namespace {

// Files arrive from the updater without execute permission (the manifest carries no modes), so
// the client gets it where it is readable, as chmod +x would give it.
void makeExecutable(const std::string& path) {
  struct stat st {};
  // A file its owner can already execute is left alone. Otherwise each read bit is shifted onto
  // its execute bit: 0644 becomes 0755, and 0640 becomes 0750.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IXUSR)) return;
  ::chmod(path.c_str(), (st.st_mode & 07777) | ((st.st_mode & 0444) >> 2));
}

// Pairs init with destroy on every return path; a copy would destroy the same actions twice.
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

// Windows programs (PE files) begin with the DOS header's "MZ".
bool isWindowsProgram(const std::string& path) {
  // O_NONBLOCK keeps a FIFO at this path from holding up the open. A file that is unreadable or
  // shorter than two bytes counts as not a Windows program.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  char head[2] = {};
  return fd && ::read(fd.get(), head, 2) == 2 && head[0] == 'M' && head[1] == 'Z';
}

std::string findOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "";
  while (true) {
    const size_t colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    // An empty entry means the current folder, as in a shell: ":/usr/bin" tries ./wine first. An
    // unset PATH is one empty entry, so the current folder alone is searched.
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + name;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
    if (colon == std::string_view::npos) return {};
    dirs.remove_prefix(colon + 1);
  }
}

}  // namespace

Result<std::vector<std::string>> splitCommandLine(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
      continue;
    }
    // Handled before inWord is set, so a continuation neither starts a word nor splits one that
    // runs across the lines.
    if (c == '\\' && i + 1 < line.size() && line[i + 1] == '\n') {  // a continued line
      ++i;
      continue;
    }
    // Set even when no character follows, so that '' yields an empty word instead of vanishing.
    inWord = true;
    if (c == '\\') {
      if (++i < line.size()) word.push_back(line[i]);
    } else if (c == '\'') {
      const size_t close = line.find('\'', i + 1);
      if (close == std::string_view::npos) return Error("unfinished ' quote");
      // Everything between single quotes is taken literally, backslashes included.
      word.append(line.substr(i + 1, close - i - 1));
      i = close;
    } else if (c == '"') {
      for (++i;; ++i) {
        if (i >= line.size()) return Error("unfinished \" quote");
        if (line[i] == '"') break;
        // Inside double quotes a backslash escapes just these characters and is otherwise kept:
        // "C:\dir" stays as it is. Before a newline, both disappear.
        if (line[i] == '\\' && i + 1 < line.size() &&
            std::string_view("$`\"\\\n").find(line[i + 1]) != std::string_view::npos) {
          if (line[++i] != '\n') word.push_back(line[i]);
          continue;
        }
        word.push_back(line[i]);
      }
    } else {
      word.push_back(c);
    }
  }
  if (inWord) words.push_back(std::move(word));
  return words;
}

// The environment variable comes first, then the built-in setting, then wine from PATH. Bad
// quoting in the variable is reported, while in the built-in setting it leads on to wine. An empty
// list means that no runner was found.
Result<std::vector<std::string>> windowsRunner() {
  if (const char* env = std::getenv("TOLVAREN_RUNNER"); env && *env) {
    auto words = splitCommandLine(env);
    if (!words) return errorf("TOLVAREN_RUNNER: %s", words.error().text().c_str());
    if (!words->empty()) return words;
  }
  if (*build::kRunner) {
    auto words = splitCommandLine(build::kRunner);
    if (words && !words->empty()) return words;
  }
  if (std::string wine = findOnPath("wine"); !wine.empty()) return std::vector<std::string>{wine};
  return std::vector<std::string>{};
}

Status startDetached(const std::string& path) {
  std::vector<std::string> command;
  if (isWindowsProgram(path)) {
    auto runner = windowsRunner();
    if (!runner) return runner.error();
    if (runner->empty())
      return errorf(
          "%s is a Windows program, and no runner to start it was found: install Wine "
          "(Debian and Ubuntu: the \"wine\" package) or set TOLVAREN_RUNNER to a "
          "compatibility runner such as umu-run",
          path.c_str());
    command = std::move(*runner);
  } else {
    makeExecutable(path);
  }
  command.push_back(path);

  SpawnActions actions;
  ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // The game gets its three standard streams and none of the launcher's sockets or files.
  ::posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);
#endif
  // These pointers lead into the strings of command, which must stay unchanged until the spawn
  // returns.
  std::vector<char*> argv;
  for (std::string& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // A runner named without a folder is looked up on PATH; the client itself is a full path.
  const int err = ::posix_spawnp(&pid, argv[0], actions.get(), nullptr, argv.data(), environ);
  // posix_spawnp returns its error number directly, so errno is not consulted.
  if (err != 0) return pathError("start", command.front(), err);
  // Nobody waits for the game, but its exit must not leave a zombie behind.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

}  // namespace tolvaren
