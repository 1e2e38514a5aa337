// The updater's progress lines: operands joined with one space, a line feed at the end.
// They go to standard output unless a sink is installed (the bridge driver installs one).
#pragma once

#include <functional>
#include <sstream>
#include <string>

namespace tolvaren::console {

using Sink = std::function<void(const std::string& lineWithoutNewline)>;

// Installs the sink for all later lines; an empty function restores standard output.
void setSink(Sink sink);
void printLine(const std::string& line);

template <class... Args>
void println(const Args&... values) {
  std::ostringstream out;
  bool first = true;
  ((out << (first ? "" : " ") << values, first = false), ...);
  printLine(out.str());
}

}  // namespace tolvaren::console
