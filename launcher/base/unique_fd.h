// An owning file descriptor: closed when it goes, unless released first.
#pragma once

#include <unistd.h>

#include <cerrno>

#include "base/unique_handle.h"

namespace tolvaren {

class UniqueFd : public UniqueHandle<int, &::close, -1> {
 public:
  using UniqueHandle::UniqueHandle;

  // Closes now and reports the outcome: 0, or the errno of close(). The descriptor is gone
  // either way.
  int closeNow() {
    const int fd = release();
    return fd < 0 || ::close(fd) == 0 ? 0 : errno;
  }
};

}  // namespace tolvaren
