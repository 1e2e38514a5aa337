// A TestServer that answers by request target: a fixed body or a handler of its own per
// target, 404 "not found" for anything else. A target can be held so that its requests wait.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "test_server.h"

namespace tolvaren::testing {

class RoutedServer {
 public:
  using Handler = TestServer::Handler;
  // port 0 picks a free one.
  explicit RoutedServer(uint16_t port = 0);
  ~RoutedServer();

  void route(const std::string& target, const std::string& body);  // 200 with this body
  void handle(const std::string& target, Handler handler);  // own bytes: stall, break-off, headers
  // Requests for a held target wait until release() is called.
  void hold(const std::string& target);
  void release();

  std::vector<std::string> targets() const;  // in the order requested
  uint16_t port() const { return server_.port(); }
  std::string origin() const { return server_.origin(); }

 private:
  void serve(const Request& r, Connection& c);

  mutable std::mutex mutex_;
  std::condition_variable released_;
  std::map<std::string, Handler> routes_;
  std::set<std::string> held_;
  bool stopping_ = false;
  TestServer server_;  // last: its threads stop before the routes go
};

}  // namespace tolvaren::testing
