/*
 * Builds each entry as one complete stamped string, then writes it under a mutex to the current
 * descriptor, which opening and closing swap under the same mutex.
 */
#include "local/log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <ctime>
#include <mutex>

#include "base/fdio.h"
#include "base/strformat.h"
#include "os/os.h"

namespace tolvaren::debuglog {
namespace {

std::mutex gMutex;
int gFd = -1;  // -1: standard error

}  // namespace

bool open(const char* path) {
  // A log that has grown past its size starts again; the previous one is kept beside it.
  if (const os::Entry log = os::examine(path);
      log.kind == os::Kind::File && log.size > kRotateBytes)
    (void)os::replace(path, std::string(path) + ".1");
  // Opened before the old descriptor is touched, so a failure leaves the current output in place.
  const int fd = os::openAppend(path);
  if (fd < 0) return false;
  std::lock_guard lock(gMutex);
  if (gFd >= 0) ::close(gFd);
  gFd = fd;
  return true;
}

void close() {
  std::lock_guard lock(gMutex);
  if (gFd >= 0) ::close(gFd);
  gFd = -1;
}

std::string stamp(long long unixSeconds) {
  const struct tm local = os::localTime(unixSeconds);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S ", &local);
  return buf;
}

void print(std::string_view message) {
  std::string line = stamp(static_cast<long long>(std::time(nullptr)));
  line.append(message);
  // Even an empty message leaves the stamp in the line, so back() has a character to read.
  if (line.back() != '\n') line.push_back('\n');
  // Held through the write, so another thread cannot close or replace the descriptor halfway.
  std::lock_guard lock(gMutex);
  (void)writeAll(gFd >= 0 ? gFd : STDERR_FILENO, line.data(), line.size());
}

void printf(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string message = vstrformat(fmt, args);
  va_end(args);
  print(message);
}

}  // namespace tolvaren::debuglog
