/*
 * Sorts a program's words into valued options, flags and passed-over words, then settles the
 * download limit from them. Reading goes left to right and stops at the first word that ends the
 * program, so callers must look at exitNow before using the rest.
 */
#include "app/command_line.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/byte_rate.h"
#include "build_settings.h"

namespace tolvaren {

CommandLine readCommandLine(const std::vector<std::string>& words, const ProgramOptions& takes) {
  const std::string& program = takes.program;
  const std::string& usage = takes.usage;
  const std::vector<std::string>& valued = takes.valued;
  CommandLine out;
  for (size_t i = 1; i < words.size(); ++i) {
    const std::string& arg = words[i];
    // Without '=', find returns npos and the name is the whole word. "--max-download-rate=5M" is
    // cut to "--max-download-rate", leaving "5M" as the value.
    const std::string name = arg.substr(0, arg.find('='));
    if (std::find(valued.begin(), valued.end(), name) != valued.end()) {
      if (name.size() < arg.size()) {
        out.values[name] = arg.substr(name.size() + 1);
        continue;
      }
      if (i + 1 < words.size()) {
        // The next word is taken whatever it looks like: "--max-download-rate --help" stores
        // "--help" as the value and prints no help.
        out.values[name] = words[++i];
        continue;
      }
      std::fprintf(stderr, "%s: option %s needs a value\n%s\n", program.c_str(), name.c_str(),
                   usage.c_str());
      out.exitNow = 2;
      return out;
    }
    if (arg == "--help" || arg == "-h") {
      std::printf("%s\n%s", usage.c_str(), takes.help.c_str());
      out.exitNow = 0;
      return out;
    }
    if (arg == "--version") {
      std::printf("%s %s\n", program.c_str(), build::kVersion);
      out.exitNow = 0;
      return out;
    }
    if (std::find(takes.flags.begin(), takes.flags.end(), arg) == takes.flags.end()) {
      if (takes.passOverUnknown) {
        out.passedOver.push_back(arg);
        continue;
      }
      std::fprintf(stderr, "%s: unknown option %s\n%s\n", program.c_str(), arg.c_str(),
                   usage.c_str());
      out.exitNow = 2;
      return out;
    }
    out.flags.insert(arg);
  }
  return out;
}

Result<int64_t> maxDownloadRate(const CommandLine& options) {
  std::string source = kMaxDownloadRateOption, text;
  // An option given with an empty value still counts as given, so the environment variable is not
  // consulted and parseByteRate gets the empty text.
  if (auto given = options.values.find(kMaxDownloadRateOption); given != options.values.end()) {
    text = given->second;
  } else if (const char* variable = std::getenv(kMaxDownloadRateVariable); variable && *variable) {
    source = kMaxDownloadRateVariable;
    text = variable;
  } else {
    return int64_t{0};
  }
  auto rate = parseByteRate(text);
  if (!rate) return Error(source + ": " + rate.error().text());
  return rate;
}

}  // namespace tolvaren
