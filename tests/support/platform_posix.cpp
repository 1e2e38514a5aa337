/*
 * Answers the tests' platform questions on POSIX systems with plain C library calls.
 */
#include <fcntl.h>
#include <sys/resource.h>

#include <cstdlib>

#include "platform.h"

namespace tolvaren::testing {

const bool kBackslashSeparates = false;
const bool kCaseInsensitiveNames = false;

void setEnv(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
}

int openReadWrite(const std::string& path) {
  return ::open(path.c_str(), O_RDWR | O_CLOEXEC);
}

long peakMemoryKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux reports ru_maxrss in KiB already, so it needs no conversion.
  return usage.ru_maxrss;
}

}  // namespace tolvaren::testing
