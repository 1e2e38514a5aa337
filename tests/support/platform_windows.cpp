/*
 * Answers the tests' platform questions on Windows through the C runtime and the process status
 * API.
 */
#include <windows.h>
// after windows.h
#include <psapi.h>
//
#include <fcntl.h>
#include <io.h>

#include <cstdlib>
#include <filesystem>

#include "platform.h"

namespace tolvaren::testing {

const bool kBackslashSeparates = true;
const bool kCaseInsensitiveNames = true;

// An empty value removes the variable here, whereas setenv on POSIX keeps it with an empty value.
void setEnv(const std::string& name, const std::string& value) {
  ::_putenv_s(name.c_str(), value.c_str());
}

int openReadWrite(const std::string& path) {
  return ::_wopen(std::filesystem::path(path).wstring().c_str(),
                  _O_RDWR | _O_BINARY | _O_NOINHERIT);
}

long peakMemoryKiB() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  ::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters);
  // The counter is in bytes: 10485760 becomes 10240 KiB.
  return static_cast<long>(counters.PeakWorkingSetSize / 1024);
}

}  // namespace tolvaren::testing
