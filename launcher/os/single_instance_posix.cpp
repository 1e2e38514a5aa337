#include "os/single_instance.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/sha256.h"

namespace tolvaren {
namespace {

constexpr size_t kMaxStartupId = 512;
constexpr int kAnswerWaitMs = 5000;  // a first launcher busy in its loop still answers by then
constexpr int kRequestWaitMs = 200;  // a later start writes its line as soon as it connects

sockaddr_un addressFor(const std::string& name, socklen_t& length) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Abstract: the first byte of the path is NUL, the name follows without a terminator.
  std::memcpy(addr.sun_path + 1, name.data(), name.size());
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  return addr;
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
  return "tolvaren-launcher/" + std::to_string(uid) + "/" + digest.hex();
}

InstanceChannel InstanceChannel::claim(const std::string& clientDir, const std::string& startupId) {
  InstanceChannel channel;
  std::string folder = clientDir;
  if (char* real = ::realpath(clientDir.c_str(), nullptr)) {
    folder = real;
    std::free(real);
  }
  socklen_t length = 0;
  const sockaddr_un addr = addressFor(socketName(::getuid(), folder), length);

  // Bind first: the name is ours unless a listener has it. A bind lost to a start at the same
  // moment finds that start listening, so connecting follows.
  for (int attempt = 0; attempt < 3; ++attempt) {
    UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!listener) {
      channel.problem_ = std::string("socket: ") + std::strerror(errno);
      return channel;
    }
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&addr), length) == 0) {
      if (::listen(listener.get(), 16) != 0) {
        channel.problem_ = std::string("listen: ") + std::strerror(errno);
        return channel;
      }
      channel.role_ = Role::First;
      channel.listener_ = std::move(listener);
      return channel;
    }
    if (errno != EADDRINUSE) {
      channel.problem_ = std::string("bind: ") + std::strerror(errno);
      return channel;
    }

    UniqueFd peer(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!peer) continue;
    if (::connect(peer.get(), reinterpret_cast<const sockaddr*>(&addr), length) != 0) {
      // The listener ended between the two steps: try to take the name again.
      ::usleep(50 * 1000);
      continue;
    }
    if (!sameUser(peer.get())) {
      channel.problem_ = "the launcher's socket is held by another user";
      return channel;
    }
    const std::string line = "show " + cleanStartupId(startupId) + "\n";
    if (::send(peer.get(), line.data(), line.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(line.size()) &&
        readLine(peer.get(), kAnswerWaitMs) == "ok") {
      channel.role_ = Role::Second;
      return channel;
    }
    channel.problem_ = "the launcher already running for this folder did not answer";
    return channel;
  }
  channel.problem_ = "the launcher's socket name stays taken";
  return channel;
}

InstanceChannel::Request InstanceChannel::takeRequests() {
  Request request;
  if (!listener_) return request;
  for (;;) {
    UniqueFd peer(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!peer) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return request;  // EAGAIN: none left
    }
    if (!sameUser(peer.get())) continue;
    const std::string line = readLine(peer.get(), kRequestWaitMs);
    request.show = true;
    if (line.rfind("show ", 0) == 0) {
      if (std::string id = cleanStartupId(line.substr(5)); !id.empty()) request.startupId = id;
    }
    ::send(peer.get(), "ok\n", 3, MSG_NOSIGNAL | MSG_DONTWAIT);
  }
}

}  // namespace tolvaren
