// The one command line that a Windows program's C runtime (and CommandLineToArgvW) splits back
// into exactly the given arguments: a plain rule of text, kept free of the platform so that
// every build tests it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tolvaren {

// One argument as it stands in a command line: as it is when it holds no blank or quote and is
// not empty, else quoted, with backslashes doubled only where they come before a quote.
std::string quoteArgument(std::string_view arg);

// The arguments quoted and joined with one space.
std::string quoteCommandLine(const std::vector<std::string>& args);

}  // namespace tolvaren
