// A download's temporary file beside its target ("TARGET.part"), open for the finishing steps.
#pragma once

#include <string>
#include <utility>

#include "base/result.h"
#include "base/unique_fd.h"

namespace tolvaren {

// Every byte of a download written to its temporary file, which is still open: neither forced
// to disk nor in place yet. Closes the file when it goes.
class PartFile {
 public:
  PartFile(std::string part, std::string target, UniqueFd fd)
      : part_(std::move(part)), target_(std::move(target)), fd_(std::move(fd)) {}

  const std::string& part() const { return part_; }
  const std::string& target() const { return target_; }
  int fd() const { return fd_.get(); }
  // Closes ("close PART: ..."); the caller makes the data durable.
  Status close();
  // Closes and removes the temporary file.
  void discard();

 private:
  std::string part_, target_;
  UniqueFd fd_;
};

}  // namespace tolvaren
