/*
 * Starts the client directly or, when the file's first two bytes call for it, through a
 * compatibility runner. startDetached() builds the command as a list of words: the runner's words
 * first, then the client's path. windowsRunner() gets configured runners through
 * splitCommandLine(), so a runner may carry arguments of its own.
 */
#include "local/game_start.h"

#include <cstdlib>
#include <vector>

#include "base/strformat.h"
#include "base/unique_fd.h"
#include "build_settings.h"
#include "local/files.h"
#include "os/os.h"

namespace tolvaren {
namespace {

// Windows programs (PE files) begin with the DOS header's "MZ".
bool isWindowsProgram(const std::string& path) {
  UniqueFd fd(os::openRead(path));
  char head[2] = {};
  // A file that cannot be opened or holds fewer than two bytes counts as not a Windows program.
  return fd && os::readAt(fd.get(), head, 2, 0) == 2 && head[0] == 'M' && head[1] == 'Z';
}

}  // namespace

Result<std::vector<std::string>> splitCommandLine(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  // Kept apart from the word's content so that empty quotes still make a word: a '' b gives three
  // words, the middle one empty.
  bool inWord = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
      continue;
    }
    // Handled before inWord is set, so a continuation neither starts nor ends a word: "ab",
    // backslash, newline, "cd" gives "abcd".
    if (c == '\\' && i + 1 < line.size() && line[i + 1] == '\n') {  // a continued line
      ++i;
      continue;
    }
    inWord = true;
    if (c == '\\') {
      if (++i < line.size()) word.push_back(line[i]);
    } else if (c == '\'') {
      const size_t close = line.find('\'', i + 1);
      if (close == std::string_view::npos) return Error("unfinished ' quote");
      word.append(line.substr(i + 1, close - i - 1));
      i = close;
    } else if (c == '"') {
      for (++i;; ++i) {
        if (i >= line.size()) return Error("unfinished \" quote");
        if (line[i] == '"') break;
        // Before other characters the backslash is kept as text, so "a\b" in double quotes stays
        // three characters long.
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

Result<std::vector<std::string>> windowsRunner() {
  if (const char* env = std::getenv("TOLVAREN_RUNNER"); env && *env) {
    auto words = splitCommandLine(env);
    if (!words) return errorf("TOLVAREN_RUNNER: %s", words.error().text().c_str());
    // A value of blanks alone splits into no words and falls through to the next source.
    if (!words->empty()) return words;
  }
  if (*build::kRunner) {
    // Unlike the environment's value, a build setting that cannot be split is passed over and the
    // search goes on to PATH.
    auto words = splitCommandLine(build::kRunner);
    if (words && !words->empty()) return words;
  }
  if (std::string wine = os::findOnPath("wine"); !wine.empty())
    return std::vector<std::string>{wine};
  return std::vector<std::string>{};
}

Status startDetached(const std::string& path) {
  std::vector<std::string> command;
  if (os::runsWindowsPrograms()) {
    // The system starts the client itself.
  } else if (isWindowsProgram(path)) {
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
    // Files arrive from the updater without execute permission (the manifest carries no
    // modes), so the client gets it where it is readable.
    os::makeExecutable(path);
  }
  // Added as a single word after any splitting, so spaces in the path do not break it up.
  command.push_back(path);
  return os::startDetached(command);
}

}  // namespace tolvaren
