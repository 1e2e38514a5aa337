#include "app/command_line.h"

#include <algorithm>
#include <cstdio>

#include "build_settings.h"

namespace tolvaren {

CommandLine readCommandLine(int argc, char** argv, const std::string& program,
                            const std::string& usage, const std::string& help,
                            const std::vector<std::string>& accepted, bool passOverUnknown) {
  CommandLine out;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::printf("%s\n%s", usage.c_str(), help.c_str());
      out.exitNow = 0;
      return out;
    }
    if (arg == "--version") {
      std::printf("%s %s\n", program.c_str(), build::kVersion);
      out.exitNow = 0;
      return out;
    }
    if (std::find(accepted.begin(), accepted.end(), arg) == accepted.end()) {
      if (passOverUnknown) {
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

}  // namespace tolvaren
