// The socket calls that read the same on both platforms, Winsock keeping the Berkeley names; what
// differs (the socket's making and inheritance, waiting, sending, ending) is in socket_posix.cpp
// and socket_windows.cpp.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <stdexcept>
#include <string>

#include "socket.h"

namespace tolvaren::testing::net {
namespace {

// The platform's own kind of socket: a descriptor, or Winsock's SOCKET.
using Native = decltype(::socket(0, 0, 0));

Native native(Socket s) {
  return static_cast<Native>(s);
}

sockaddr_in loopback(uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  return addr;
}

}  // namespace

Socket listenLoopback(uint16_t port, uint16_t& bound) {
  const Socket s = openStream();
  // A port whose earlier connections linger in TIME_WAIT can be listened on again (Wine maps this
  // to the Linux option, which never lets two listeners share a port).
  const int one = 1;
  ::setsockopt(native(s), SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&one),
               sizeof one);
  sockaddr_in addr = loopback(port);
  if (::bind(native(s), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(native(s), 64) != 0) {
    close(s);
    throw std::runtime_error("test server cannot listen on port " + std::to_string(port));
  }
  socklen_t len = sizeof addr;
  ::getsockname(native(s), reinterpret_cast<sockaddr*>(&addr), &len);
  bound = ntohs(addr.sin_port);
  return s;
}

bool canConnect(uint16_t port) {
  const Socket s = openStream();
  const sockaddr_in addr = loopback(port);
  const bool ok = ::connect(native(s), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  close(s);
  return ok;
}

}  // namespace tolvaren::testing::net
