#include "base/console.h"

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>

#include "base/fdio.h"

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
  const std::string out = line + "\n";
  (void)writeAll(STDOUT_FILENO, out.data(), out.size());
}

}  // namespace tolvaren::console
