// The process-wide debug log: "launcher_debug.log" in the working directory, one line per
// entry behind a local date and time stamp, writers serialised line by line.
#pragma once

#include <sstream>
#include <string>
#include <string_view>

namespace tolvaren::debuglog {

inline constexpr const char* kFileName = "launcher_debug.log";
// The log's last line, however the program ends normally.
inline constexpr const char* kClosingLine = "=== Launcher Closed ===";

// A log larger than this is renamed to PATH.1 (replacing an older one) when it is opened.
inline constexpr long long kRotateBytes = 10ll << 20;

// Opens (appending, creating with mode 0666) the log file and makes it the log's output, after
// moving a log over kRotateBytes aside. On failure nothing is said and the log keeps writing to
// standard error.
bool open(const char* path = kFileName);
// Closes the file opened by open(); later entries go to standard error again.
void close();

// Writes one entry: "YYYY/MM/DD hh:mm:ss " + message + a newline unless it already ends in one.
void print(std::string_view message);
void printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Writes one entry made of several values joined with one space.
template <class... Args>
void println(const Args&... values) {
  std::ostringstream out;
  bool first = true;
  ((out << (first ? "" : " ") << values, first = false), ...);
  print(out.str());
}

// The 20-character stamp for the given time (local time), used by print().
std::string stamp(long long unixSeconds);

}  // namespace tolvaren::debuglog
