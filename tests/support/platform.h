// What the tests read from the platform where it has its own call: one implementation per
// platform (platform_posix.cpp, platform_windows.cpp), chosen by the build.
#pragma once

#include <string>

namespace tolvaren::testing {

// Whether '\' separates path elements as '/' does (Windows), rather than being a letter.
extern const bool kBackslashSeparates;
// Whether the file system takes names that differ only in letter case as one (Windows).
extern const bool kCaseInsensitiveNames;

// Sets a variable of this process's environment, for the library calls that read it.
void setEnv(const std::string& name, const std::string& value);

// An existing file opened for reading and writing, in binary, as a C runtime descriptor that
// programs the test starts do not inherit; -1 with errno set when it cannot be opened.
int openReadWrite(const std::string& path);

// The most memory this process has held in RAM so far, in KiB (the peak resident set; the peak
// working set on Windows).
long peakMemoryKiB();

}  // namespace tolvaren::testing
