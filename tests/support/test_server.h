// A small HTTP/1.1 server on 127.0.0.1 for tests that need a real peer: each request goes to a
// handler that writes whatever bytes it likes (a normal reply, a stall, a break-off).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "socket.h"

namespace tolvaren::testing {

struct Request {
  std::string method, target, version;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order received
  std::string header(std::string_view name) const;           // case-insensitive
  bool hasHeader(std::string_view name) const;
};

class Connection {
 public:
  explicit Connection(net::Socket socket) : socket_(socket) {}
  bool send(std::string_view bytes);
  void close();  // closes the connection at once (a break-off)
  bool closed() const { return socket_ == net::kNone; }

 private:
  net::Socket socket_;
};

// A whole reply with Content-Length (and Connection: close when asked).
std::string reply(int status, std::string_view body,
                  std::vector<std::pair<std::string, std::string>> headers = {});

// `data` gzip-compressed, as a server sends it with "Content-Encoding: gzip".
std::string gzip(std::string_view data);

// A 200 reply with Content-Length whose body goes out in pieces with a pause after each, so
// that the reader sees many reads. Stops when the peer has gone.
void sendInPieces(Connection& c, std::string_view body, size_t piece,
                  std::chrono::milliseconds pause);

class TestServer {
 public:
  using Handler = std::function<void(const Request&, Connection&)>;
  // port 0 picks a free one.
  explicit TestServer(Handler handler, uint16_t port = 0);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  uint16_t port() const { return port_; }
  std::string origin() const;  // "http://127.0.0.1:PORT"
  std::vector<Request> requests() const;
  int connections() const { return connections_.load(); }

 private:
  void acceptLoop();
  void serve(net::Socket socket);

  Handler handler_;
  net::Socket listening_ = net::kNone;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::thread acceptThread_;
  mutable std::mutex mutex_;
  std::vector<Request> requests_;
  std::vector<std::thread> workers_;
  std::vector<net::Socket> open_;
};

// A free TCP port on 127.0.0.1 (bound and released at once).
uint16_t freePort();

// The port of the IPConnect origin this build was configured with (the bridge talks to it).
uint16_t ipconnectPort();

}  // namespace tolvaren::testing
