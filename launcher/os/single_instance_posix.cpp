#include "os/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/sha256.h"
#include "os/os.h"

namespace tolvaren {
namespace {

constexpr size_t kMaxStartupId = 512;
constexpr int kAnswerWaitMs = 5000;  // a first launcher busy in its loop still answers by then
constexpr int kRequestWaitMs = 200;  // a later start writes its line as soon as it connects
constexpr int kClaimAttempts = 40;   // 2 s in steps of 50 ms for a first launcher to listen

// The socket's address in the holds folder, reached through its open descriptor: a name in
// /proc/self/fd is short whatever the folder's path, and cannot be switched for another folder.
sockaddr_un addressFor(int holds, const std::string& name, socklen_t& length) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = "/proc/self/fd/" + std::to_string(holds) + "/" + name + ".sock";
  std::memcpy(addr.sun_path, path.data(), std::min(path.size(), sizeof addr.sun_path - 1));
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return addr;
}

// The lock beside the socket, taken without waiting: whoever holds it is the first launcher
// for the folder. A file that is not this user's alone is replaced (the holds folder may once
// have been open to others). -1 with errno EWOULDBLOCK while another launcher holds it.
int lockFirst(int holds, const std::string& name) {
  const std::string file = name + ".lock";
  for (int attempt = 0; attempt < 4; ++attempt) {
    UniqueFd fd(::openat(holds, file.c_str(),
                         O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (!fd) return -1;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return -1;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1) {
      if (::unlinkat(holds, file.c_str(), 0) != 0 && errno != ENOENT) return -1;
      continue;
    }
    int rc;
    do rc = ::flock(fd.get(), LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    return rc == 0 ? fd.release() : -1;
  }
  errno = EEXIST;
  return -1;
}

bool sameUser(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
}

// Only what a startup token is made of: printable ASCII without spaces.
std::string cleanStartupId(std::string id) {
  if (id.size() > kMaxStartupId) return {};
  for (char c : id)
    if (c <= ' ' || c > '~') return {};
  return id;
}

bool waitFor(int fd, short events, int ms) {
  pollfd p{fd, events, 0};
  int n;
  do n = ::poll(&p, 1, ms);
  while (n < 0 && errno == EINTR);
  return n > 0;
}

// Reads one line (up to its newline or the end) within `ms`.
std::string readLine(int fd, int ms) {
  std::string line;
  char buf[256];
  while (line.size() <= kMaxStartupId + 16 && waitFor(fd, POLLIN, ms)) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    line.append(buf, static_cast<size_t>(n));
    if (const size_t nl = line.find('\n'); nl != std::string::npos) return line.substr(0, nl);
  }
  return line.find('\n') == std::string::npos && line.size() <= kMaxStartupId + 16 ? line : "";
}

}  // namespace

std::string InstanceChannel::socketName(unsigned uid, const std::string& clientDir) {
  Sha256 digest;
  digest.update(clientDir.data(), clientDir.size());
  return "instance-" + std::to_string(uid) + "-" + digest.hex().substr(0, 32);
}

namespace {

// A later start: asks the first launcher behind `addr` to show its window. What went wrong, or
// empty once it answered. `refused` is set when nothing listens there yet (or any more).
std::string askToShow(const sockaddr_un& addr, socklen_t length, const std::string& startupId,
                      bool& refused) {
  refused = false;
  UniqueFd peer(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!peer) return std::string("socket: ") + std::strerror(errno);
  if (::connect(peer.get(), reinterpret_cast<const sockaddr*>(&addr), length) != 0) {
    refused = true;
    return std::string("connect: ") + std::strerror(errno);
  }
  if (!sameUser(peer.get())) return "the launcher's socket is held by another user";
  const std::string line = "show " + cleanStartupId(startupId) + "\n";
  if (::send(peer.get(), line.data(), line.size(), MSG_NOSIGNAL) ==
          static_cast<ssize_t>(line.size()) &&
      readLine(peer.get(), kAnswerWaitMs) == "ok")
    return {};
  return "the launcher already running for this folder did not answer";
}

}  // namespace

InstanceChannel InstanceChannel::claim(const std::string& clientDir, const std::string& startupId) {
  InstanceChannel channel;
  std::string folder = clientDir;
  if (char* real = ::realpath(clientDir.c_str(), nullptr)) {
    folder = real;
    std::free(real);
  }
  UniqueFd holds(os::openHoldsFolder());
  if (!holds) {
    channel.problem_ = "no private folder for the launcher's socket";
    return channel;
  }
  const std::string name = socketName(::getuid(), folder);
  socklen_t length = 0;
  const sockaddr_un addr = addressFor(holds.get(), name, length);

  // The lock decides who is first; a later start that finds it held but nothing listening yet
  // (the first is between its lock and its listen, or has just ended) tries again shortly.
  std::string problem = "the launcher's socket stays unanswered";
  for (int attempt = 0; attempt < kClaimAttempts; ++attempt) {
    if (UniqueFd lock{lockFirst(holds.get(), name)}) {
      ::unlinkat(holds.get(), (name + ".sock").c_str(), 0);  // a first launcher's that ended
      UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
      if (!listener ||
          ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&addr), length) != 0 ||
          ::listen(listener.get(), 16) != 0) {
        channel.problem_ = std::string("listen: ") + std::strerror(errno);
        return channel;
      }
      channel.role_ = Role::First;
      channel.listener_ = std::move(listener);
      channel.claim_ = std::move(lock);
      return channel;
    }
    if (errno != EWOULDBLOCK) {
      channel.problem_ = std::string("lock: ") + std::strerror(errno);
      return channel;
    }
    bool refused = false;
    problem = askToShow(addr, length, startupId, refused);
    if (problem.empty()) {
      channel.role_ = Role::Second;
      return channel;
    }
    if (!refused) break;
    ::usleep(50 * 1000);
  }
  channel.problem_ = problem;
  return channel;
}

InstanceChannel::Request InstanceChannel::takeRequests() {
  Request request;
  if (!listener_) return request;
  for (int taken = 0; taken < kRequestsPerCall;) {
    UniqueFd peer(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!peer) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return request;  // EAGAIN: none left
    }
    ++taken;
    if (!sameUser(peer.get())) continue;
    const std::string line = readLine(peer.get(), kRequestWaitMs);
    request.show = true;
    if (line.rfind("show ", 0) == 0) {
      if (std::string id = cleanStartupId(line.substr(5)); !id.empty()) request.startupId = id;
    }
    ::send(peer.get(), "ok\n", 3, MSG_NOSIGNAL | MSG_DONTWAIT);
  }
  return request;
}

}  // namespace tolvaren
