/*
 * Ends work on a download's temporary file: closed and kept, or closed and deleted.
 */
#include "update/part_file.h"

#include "local/files.h"
#include "os/os.h"

namespace tolvaren {

Status PartFile::close() {
  if (const int err = fd_.closeNow(); err != 0) return pathError("close", part_, err);
  return {};
}

void PartFile::discard() {
  // Closed first, as Windows by default refuses to delete an open file.
  fd_.reset();
  os::removeFile(part_);
}

}  // namespace tolvaren
