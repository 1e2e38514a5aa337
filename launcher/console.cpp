/*
 * Hands each line to the installed sink or, when there is none, writes it to standard output.
 */
#include "console.h"

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>

namespace tolvaren::console {
namespace {

std::mutex gMutex;
std::shared_ptr<const Sink> gSink;

}  // namespace

void setSink(Sink sink) {
  std::lock_guard lock(gMutex);
  gSink = sink ? std::make_shared<const Sink>(std::move(sink)) : nullptr;
}

void printLine(const std::string& line) {
  // The copied pointer keeps the sink alive if setSink swaps it meanwhile, and calling it unlocked
  // lets a sink call back into this code without deadlock.
  std::shared_ptr<const Sink> sink;
  {
    std::lock_guard lock(gMutex);
    sink = gSink;
  }
  if (sink) {
    (*sink)(line);
    return;
  }
  // A launcher without standard output loses these lines; a failed write is ignored.
  std::string out = line + "\n";
  const char* p = out.data();
  size_t left = out.size();
  while (left > 0) {
    // A write may take part of the line; the rest goes in the next round.
    const ssize_t n = ::write(STDOUT_FILENO, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace tolvaren::console
