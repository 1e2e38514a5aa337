/*
 * Dispatches requests by exact target to handlers that a test registers. The test's thread changes
 * the routes and the held targets while the server's threads read them in serve(), all under
 * mutex_. A request for a held target sleeps on released_ until release() or the destructor wakes
 * it.
 */
#include "routed_server.h"

#include <utility>

namespace tolvaren::testing {

RoutedServer::RoutedServer(uint16_t port)
    : server_([this](const Request& r, Connection& c) { serve(r, c); }, port) {}

RoutedServer::~RoutedServer() {
  // A request still held would keep the server's threads from ending.
  std::lock_guard lock(mutex_);
  // The lock ends with this body, before server_ is destroyed, so the woken threads can take the
  // mutex and leave.
  stopping_ = true;
  released_.notify_all();
}

void RoutedServer::route(const std::string& target, const std::string& body) {
  handle(target, [body](const Request&, Connection& c) { c.send(reply(200, body)); });
}

void RoutedServer::handle(const std::string& target, Handler handler) {
  std::lock_guard lock(mutex_);
  routes_[target] = std::move(handler);
}

void RoutedServer::hold(const std::string& target) {
  std::lock_guard lock(mutex_);
  held_.insert(target);
}

void RoutedServer::release() {
  std::lock_guard lock(mutex_);
  // Lifts the hold on every target at once.
  held_.clear();
  released_.notify_all();
}

std::vector<std::string> RoutedServer::targets() const {
  std::vector<std::string> out;
  for (const auto& r : server_.requests()) out.push_back(r.target);
  return out;
}

void RoutedServer::serve(const Request& r, Connection& c) {
  Handler handler;
  {
    std::unique_lock lock(mutex_);
    released_.wait(lock, [&] { return stopping_ || !held_.contains(r.target); });
    // A request woken by the shutdown gets no reply.
    if (stopping_) return;
    // The handler is copied, so replacing the route during the call does not affect it.
    if (auto it = routes_.find(r.target); it != routes_.end()) handler = it->second;
  }
  // Called unlocked: a handler may stall for as long as it likes.
  if (handler) {
    handler(r, c);
  } else {
    c.send(reply(404, "not found"));
  }
}

}  // namespace tolvaren::testing
