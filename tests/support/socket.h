// The few socket calls the test servers make: TCP on 127.0.0.1 only. What differs between the
// platforms is in socket_posix.cpp and socket_windows.cpp (the build takes one), the rest in
// socket.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tolvaren::testing::net {

// A socket as an integer wide enough for either platform's kind; kNone is no socket.
using Socket = std::intptr_t;
inline constexpr Socket kNone = -1;

// A new TCP socket, which programs the test starts do not inherit.
Socket openStream();
// A socket listening on 127.0.0.1:`port` (0: a free one), and the port it got. Throws when
// the port cannot be had.
Socket listenLoopback(uint16_t port, uint16_t& bound);
// Whether a connection (or data) waits on `s`, after at most `timeoutMs`.
bool readable(Socket s, int timeoutMs);
// The next connection, or kNone.
Socket accept(Socket listening);
// Whether a connection to 127.0.0.1:`port` is accepted.
bool canConnect(uint16_t port);
// Bytes sent (a peer that has gone raises no signal) or received: the count, 0 at the end of
// the stream, negative on an error.
long send(Socket s, const char* data, size_t size);
long receive(Socket s, char* data, size_t size);
// Ends both directions at once: the peer sees the connection close. (A thread blocked in
// receive() on the same socket is not woken everywhere: under Wine it stays blocked.)
void shutdown(Socket s);
void close(Socket s);

}  // namespace tolvaren::testing::net
