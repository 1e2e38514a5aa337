// The manifest tool's command line: what it is asked to do and with which settings.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"

namespace tolvaren::manifest_tool {

extern const char kUsage[];

struct Options {
  enum class Action { Make, Verify, Help, Version };
  Action action = Action::Make;
  std::string app = "Tolvaren";
  std::string version = "1.0.0";
  std::string baseURL;
  std::string urlPrefix;
  std::string output;
  unsigned jobs = 0;  // 0: one per core
  bool quiet = false;
  bool ignoreExtra = false;
  std::string publicKey;  // verify: the manifest must be signed with this key (or one of two)
  std::string signature;  // verify: the signature file to check it with
  // verify: the manifest's file name in its published address, which the signature must name
  std::string manifestName;
  std::vector<std::string> operands;
};

// Reads the arguments after the program's name. `--help` and `--version` end the reading (what
// came before them was valid); a bad option, a missing value or the wrong operands are errors
// whose text the tool prints as it is.
Result<Options> parseOptions(const std::vector<std::string>& args);

}  // namespace tolvaren::manifest_tool
