#include "update/progress.h"

#include "base/json_out.h"

namespace tolvaren {

void Progress::add(int64_t n, int64_t fileCount, int64_t declared) {
  received_ += n;
  if (!events_.active()) return;
  if (declared > 0)
    events_.emit("update:fileProgress",
                 jsonNumber(static_cast<double>(fileCount) / static_cast<double>(declared)));
  if (planTotal_ > 0)
    events_.emit("update:totalProgress",
                 jsonNumber(static_cast<double>(received_) / static_cast<double>(planTotal_)));
}

}  // namespace tolvaren
