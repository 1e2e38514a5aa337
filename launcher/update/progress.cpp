/*
 * Turns each file's byte count into growth of the run's total, then sends both as fractions to a
 * listening page.
 */
#include "update/progress.h"

#include "base/json_out.h"

namespace tolvaren {

void Progress::at(int64_t fileCount, int64_t declared) {
  if (fileCount > fileBest_) {
    // A file that held 100 bytes and now holds 150 adds 50.
    received_ += fileCount - fileBest_;
    fileBest_ = fileCount;
  }
  if (!events_.active()) return;
  if (declared > 0)
    events_.emit("update:fileProgress",
                 jsonNumber(static_cast<double>(fileCount) / static_cast<double>(declared)));
  if (planTotal_ > 0)
    events_.emit("update:totalProgress",
                 jsonNumber(static_cast<double>(received_) / static_cast<double>(planTotal_)));
}

}  // namespace tolvaren
