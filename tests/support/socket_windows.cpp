#include <winsock2.h>

#include <mutex>
#include <stdexcept>
#include <string>

#include "socket.h"

namespace tolvaren::testing::net {
namespace {

SOCKET native(Socket s) {
  return static_cast<SOCKET>(s);
}

}  // namespace

// Winsock wants starting once per process before the first socket; it stays up until exit.
Socket openStream() {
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
