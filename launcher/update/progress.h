// How far an update run has got, as the page sees it: the one way a download's progress leaves
// the transfer.
#pragma once

#include <cstdint>

#include "base/events.h"

namespace tolvaren {

// After every read that brings data: "update:fileProgress" (when the reply declared its
// length) and "update:totalProgress" (when the plan's total is above 0). Neither is clamped: a
// server may send more than it declared, or a run more than it planned. Bytes are counted even
// while nobody listens.
class Progress {
 public:
  explicit Progress(const EventSink& events, int64_t planTotal = 0, int64_t received = 0)
      : events_(events), planTotal_(planTotal), received_(received) {}

  // `n` more bytes of a file of which `fileCount` of `declared` (<= 0: not declared) are in.
  void add(int64_t n, int64_t fileCount, int64_t declared);
  // The bytes the run has received so far.
  int64_t received() const { return received_; }

 private:
  const EventSink& events_;
  int64_t planTotal_;
  int64_t received_;
};

}  // namespace tolvaren
