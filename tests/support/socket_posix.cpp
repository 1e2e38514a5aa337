/*
 * Thin wrappers over the POSIX socket calls behind socket.h: each casts the handle to a
 * descriptor, and errors come back as plain results, not exceptions.
 */
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "socket.h"

namespace tolvaren::testing::net {

Socket openStream() {
  return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

bool readable(Socket s, int timeoutMs) {
  pollfd p{static_cast<int>(s), POLLIN, 0};
  return ::poll(&p, 1, timeoutMs) > 0;
}

Socket accept(Socket listening) {
  const int fd = ::accept4(static_cast<int>(listening), nullptr, nullptr, SOCK_CLOEXEC);
  return fd < 0 ? kNone : fd;
}

long send(Socket s, const char* data, size_t size) {
  // MSG_NOSIGNAL makes writing to a peer that has gone an error result; a SIGPIPE would end the
  // test process.
  return ::send(static_cast<int>(s), data, size, MSG_NOSIGNAL);
}

long receive(Socket s, char* data, size_t size) {
  return ::recv(static_cast<int>(s), data, size, 0);
}

void shutdown(Socket s) {
  ::shutdown(static_cast<int>(s), SHUT_RDWR);
}

void close(Socket s) {
  ::close(static_cast<int>(s));
}

}  // namespace tolvaren::testing::net
