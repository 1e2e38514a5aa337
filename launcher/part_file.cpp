/*
 * Closes a part file, reporting failures under its path, or discards it by closing and unlinking
 * with failures ignored.
 */
#include "part_file.h"

#include <unistd.h>

#include <cerrno>

#include "files.h"

namespace tolvaren {

Status PartFile::syncAndClose() {
  // A failed sync returns early with the descriptor still open, so discard() can follow.
  if (::fsync(fd_.get()) != 0) return pathError("sync", part_, errno);
  return close();
}

Status PartFile::close() {
  if (const int err = fd_.closeNow(); err != 0) return pathError("close", part_, err);
  return {};
}

void PartFile::discard() {
  fd_.reset();
  ::unlink(part_.c_str());
}

}  // namespace tolvaren
