// How far an update run has got, as the page sees it: the one way a download's progress leaves
// the transfer.
#pragma once

#include <cstdint>

#include "base/events.h"

namespace tolvaren {

// After every read that brings data: "update:fileProgress" (when the reply declared its
// length) and "update:totalProgress" (when the plan's total is above 0). Neither is clamped: a
// server may send more than it declared, or a run more than it planned. Bytes are counted even
// while nobody listens. A file that starts again, from zero or from where it broke off, adds to
// the run's count only what it holds beyond the most it held before, so that the total never
// steps back.
class Progress {
 public:
  explicit Progress(const EventSink& events, int64_t planTotal = 0, int64_t received = 0)
      : events_(events), planTotal_(planTotal), received_(received) {}

  // The next file of the run begins, `counted` of its bytes already in the run's count (a file
  // fetched once more).
  void nextFile(int64_t counted = 0) { fileBest_ = counted; }
  // The file now holds `fileCount` bytes of `declared` (<= 0: not declared).
  void at(int64_t fileCount, int64_t declared);
  // The bytes the run has counted so far.
  int64_t received() const { return received_; }

 private:
  const EventSink& events_;
  int64_t planTotal_;
  int64_t received_;
  int64_t fileBest_ = 0;  // the most the current file has held
};

}  // namespace tolvaren
