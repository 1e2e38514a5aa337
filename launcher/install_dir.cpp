#include "install_dir.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "files.h"

namespace tolvaren {
namespace {

// The running executable's path as the system reports it.
Result<std::string> executablePath() {
  std::vector<char> buf(4096);
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return pathError("readlink", "/proc/self/exe", errno);
    if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
    buf.resize(buf.size() * 2);
  }
}

}  // namespace

Result<std::string> installDirectory() {
  auto exe = executablePath();
  if (!exe) return exe.error();
  const size_t slash = exe->find_last_of('/');
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? ""
                                                     : exe->substr(0, slash);
  std::string install = dir + "/client";
  if (Status s = makeDirs(install); !s) return s.error();
  return install;
}

Result<std::string> gameExecutable(const std::string& clientPath) {
  auto dir = installDirectory();
  if (!dir) return dir.error();
  return *dir + "/" + clientPath + ".exe";
}

}  // namespace tolvaren
