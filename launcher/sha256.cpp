/*
 * Hashes files in chunks and spells and compares digests as hexadecimal text. sha256File opens a
 * path and admits only regular files, then hands the descriptor to sha256Fd, which feeds each
 * chunk to one Sha256 until a read returns nothing.
 */
#include "sha256.h"

#include <cerrno>

#include "files.h"
#include "os/os.h"
#include "strformat.h"
#include "unique_fd.h"

namespace tolvaren {

std::string Sha256::hex() {
  unsigned char md[32];
  finish(md);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (unsigned char byte : md) {
    // High half first: the byte 0xA5 is written as "a5".
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 15]);
  }
  return out;
}

Result<FileDigest> sha256File(const std::string& path, size_t readSize,
                              const std::function<void(int64_t)>& onRead) {
  // Without O_NONBLOCK a FIFO would hold the open until a writer came; only regular files are
  // read, so a FIFO or a device (a link to /dev/zero) never hangs the caller.
  UniqueFd fd(os::openRead(path));
  if (!fd) return pathError("open", path, errno);
  // The kind is asked of the open descriptor, not the path, so the file checked is the one read.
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
    // The offset is the count of bytes already hashed, so a retry after EINTR asks for the same
    // stretch again and nothing is skipped or hashed twice.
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

bool digestEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // In ASCII a capital lies 32 below its small letter: 'A' is 65, 'a' is 97.
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace tolvaren
