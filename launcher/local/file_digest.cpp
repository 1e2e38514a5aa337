#include "local/file_digest.h"

#include <cerrno>
#include <memory>

#include "base/sha256.h"
#include "base/strformat.h"
#include "base/unique_fd.h"
#include "local/files.h"
#include "os/os.h"

namespace tolvaren {

Result<FileDigest> sha256File(const std::string& path, size_t readSize,
                              const std::function<void(int64_t)>& onRead) {
  // Without O_NONBLOCK a FIFO would hold the open until a writer came; only regular files are
  // read, so a FIFO or a device (a link to /dev/zero) never hangs the caller.
  UniqueFd fd(os::openRead(path));
  if (!fd) return pathError("open", path, errno);
  if (os::kindOf(fd.get()) != os::Kind::File)
    return errorf("read %s: not a regular file", path.c_str());
  return sha256Fd(fd.get(), path, readSize, onRead);
}

Result<FileDigest> sha256Fd(int fd, const std::string& path, size_t readSize,
                            const std::function<void(int64_t)>& onRead) {
  os::adviseSequential(fd);
  Sha256 digest;
  if (!digest.ok()) return Error("sha256: cannot initialise the digest");
  auto buf = std::make_unique_for_overwrite<char[]>(readSize);
  int64_t total = 0;
  for (;;) {
    const int64_t n = os::readAt(fd, buf.get(), readSize, total);
    if (n < 0) {
      if (errno == EINTR) continue;
      return pathError("read", path, errno);
    }
    if (n == 0) break;
    digest.update(buf.get(), static_cast<size_t>(n));
    total += n;
    if (onRead) onRead(n);
  }
  return FileDigest{total, digest.hex()};
}

}  // namespace tolvaren
