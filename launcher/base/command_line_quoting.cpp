/*
 * Builds a Windows command line from arguments, counting each run of backslashes until the next
 * character shows whether to double it.
 */
#include "base/command_line_quoting.h"

namespace tolvaren {

std::string quoteArgument(std::string_view arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos)
    return std::string(arg);
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // A quote after two backslashes gets 2 * 2 + 1 = 5 of them: two literal pairs and one that
    // escapes the quote.
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  // Before the closing quote every backslash is doubled, so that none escapes it.
  out.append(backslashes * 2, '\\');
  out += '"';
  return out;
}

std::string quoteCommandLine(const std::vector<std::string>& args) {
  std::string line;
  for (const std::string& arg : args) {
    if (!line.empty()) line += ' ';
    line += quoteArgument(arg);
  }
  return line;
}

}  // namespace tolvaren
