// One launcher per client folder. The first launcher for a folder listens on a local socket
// (Windows: a named pipe) whose name is made from the user and the folder; a later start for the
// same folder connects, asks the first to show its window, and ends. Only connections from the
// same user are heard, and a second start only trusts a listener of its own user. On POSIX the
// socket is a file in the user's private holds folder, where no other user can take its name
// first, and the first launcher is the one that holds a lock beside it.
#pragma once

#include <memory>
#include <string>

#include "base/result.h"
#include "base/unique_fd.h"

namespace tolvaren {

class InstanceChannel {
 public:
  enum class Role {
    First,     // this launcher listens for later starts
    Second,    // another launcher has the folder and was asked to show its window
    Unclaimed  // the name is taken by something that did not answer as a launcher: run alone
  };

  // Claims `clientDir` for this process. `startupId` (the desktop's startup notification or
  // activation token, may be empty) travels to the first launcher so that its window may take
  // the focus.
  static InstanceChannel claim(const std::string& clientDir, const std::string& startupId);

  Role role() const { return role_; }
  // The listening socket (Role::First): readable when a later start is waiting.
  int fd() const { return listener_.get(); }
  // What went wrong when the role is Unclaimed.
  const std::string& problem() const { return problem_; }

  struct Request {
    bool show = false;      // a later start asked for the window
    std::string startupId;  // the last such start's token, when it sent one
  };
  // Answers the waiting starts (on POSIX at most kRequestsPerCall of them, so that a flood of
  // connections never holds the window's loop: the rest wait for the next call). Never blocks
  // for long: a start that sends nothing within a moment is answered all the same.
  Request takeRequests();
  static constexpr int kRequestsPerCall = 8;

  // The socket's name for a user and folder (POSIX: of the file in the holds folder).
  static std::string socketName(unsigned uid, const std::string& clientDir);

 private:
  Role role_ = Role::Unclaimed;
  UniqueFd listener_;
  UniqueFd claim_;              // POSIX: the lock that makes this launcher the first
  std::shared_ptr<void> pipe_;  // Windows: the listening pipe and its pending connection
  std::string problem_;
};

}  // namespace tolvaren
