// The command-line conventions of the project's programs: --help and --version, the flags a
// program takes, and a usage line with exit status 2 for anything else.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/result.h"

namespace tolvaren {

struct CommandLine {
  std::set<std::string> flags;                // the accepted flags that were given
  std::map<std::string, std::string> values;  // the options with a value, the last one given
  std::vector<std::string> passedOver;        // unknown arguments, when they are passed over
  std::optional<int> exitNow;  // set when the program is to end at once with this status
};

// What a program takes on its command line.
struct ProgramOptions {
  std::string program;                   // its name, as --version and the errors print it
  std::string usage;                     // the usage line
  std::string help;                      // what --help prints after the usage line
  std::vector<std::string> flags = {};   // the flags it takes ("--no-context")
  std::vector<std::string> valued = {};  // the options with a value ("--max-download-rate")
  // Unknown words are only collected, not refused: for a program whose command line comes from
  // shortcuts and game platforms, not a person.
  bool passOverUnknown = false;
};

// Reads the words of a program's command line (`words[0]` the program itself). An option with a
// value is given as "--max-download-rate 5M" or "--max-download-rate=5M". --help prints the
// usage line and the help on standard output, --version "PROGRAM VERSION"; both end the program
// with 0. Anything else prints "PROGRAM: unknown option X" and the usage line on standard error,
// and ends it with 2 unless unknown words are passed over. An option without its value always
// ends the program with 2.
CommandLine readCommandLine(const std::vector<std::string>& words, const ProgramOptions& takes);

// The most an update's downloads may take of the line, in bytes a second (0: no limit): the
// value of --max-download-rate where given, else of TOLVAREN_MAX_DOWNLOAD_RATE (where not empty),
// read by parseByteRate. A value it refuses is an error that names its source.
inline constexpr const char* kMaxDownloadRateOption = "--max-download-rate";
inline constexpr const char* kMaxDownloadRateVariable = "TOLVAREN_MAX_DOWNLOAD_RATE";
Result<int64_t> maxDownloadRate(const CommandLine& options);

}  // namespace tolvaren
