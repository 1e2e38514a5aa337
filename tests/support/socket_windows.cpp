#include <winsock2.h>
#include <ws2tcpip.h>

#include <mutex>
#include <stdexcept>
#include <string>

#include "socket.h"

namespace tolvaren::testing::net {
namespace {

// Winsock wants starting once per process before the first socket; it stays up until exit.
SOCKET newSocket() {
  static std::once_flag started;
  std::call_once(started, [] {
    WSADATA data;
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("WSAStartup failed");
  });
  // Not inherited: a driver the test starts must not keep the test's connections open.
  const SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET)
    throw std::runtime_error("socket failed: " + std::to_string(::WSAGetLastError()));
  return s;
}

sockaddr_in loopback(uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  return addr;
}

SOCKET native(Socket s) {
  return static_cast<SOCKET>(s);
}

}  // namespace

Socket listenLoopback(uint16_t port, uint16_t& bound) {
  const SOCKET s = newSocket();
  // As on Linux: a port whose earlier connections linger in TIME_WAIT can be listened on again
  // (Wine maps this to the Linux option, which never lets two listeners share a port).
  BOOL one = TRUE;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&one), sizeof one);
  sockaddr_in addr = loopback(port);
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, 64) != 0) {
    ::closesocket(s);
    throw std::runtime_error("test server cannot listen on port " + std::to_string(port));
  }
  int len = sizeof addr;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  bound = ntohs(addr.sin_port);
  return static_cast<Socket>(s);
}

bool readable(Socket s, int timeoutMs) {
  WSAPOLLFD p{native(s), POLLRDNORM, 0};
  return ::WSAPoll(&p, 1, timeoutMs) > 0;
}

Socket accept(Socket listening) {
  const SOCKET s = ::accept(native(listening), nullptr, nullptr);
  if (s == INVALID_SOCKET) return kNone;
  ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  return static_cast<Socket>(s);
}

bool canConnect(uint16_t port) {
  const SOCKET s = newSocket();
  sockaddr_in addr = loopback(port);
  const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::closesocket(s);
  return ok;
}

long send(Socket s, const char* data, size_t size) {
  const int chunk = size > (1u << 30) ? (1 << 30) : static_cast<int>(size);
  return ::send(native(s), data, chunk, 0);
}

long receive(Socket s, char* data, size_t size) {
  const int chunk = size > (1u << 30) ? (1 << 30) : static_cast<int>(size);
  return ::recv(native(s), data, chunk, 0);
}

void shutdown(Socket s) {
  ::shutdown(native(s), SD_BOTH);
}

void close(Socket s) {
  ::closesocket(native(s));
}

}  // namespace tolvaren::testing::net
