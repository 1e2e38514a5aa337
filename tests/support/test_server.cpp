/*
 * Accepts loopback connections on one thread and serves each on a worker of its own, which cuts
 * request heads out of the byte stream, records them and calls the test's handler to write the
 * answer. mutex_ guards the recorded requests and the list of open sockets, which the accept
 * thread, the workers and the test's thread share. Waits are cut into 100 ms slices so that each
 * thread soon sees stopping_, and the destructor joins them all. The rest builds what handlers
 * send: whole replies, gzip bodies and bodies sent in pieces.
 */
#include "test_server.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "build_settings.h"

namespace tolvaren::testing {
namespace {

bool iequals(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many characters of b as a has. The
  // casts keep bytes above 127 from reaching tolower as negative values.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

const char* reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

}  // namespace

std::string Request::header(std::string_view name) const {
  // The first match wins. An absent header and one with an empty value both give "", so hasHeader
  // is what tells them apart.
  for (const auto& [k, v] : headers)
    if (iequals(k, name)) return v;
  return {};
}

bool Request::hasHeader(std::string_view name) const {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& h) { return iequals(h.first, name); });
}

bool Connection::send(std::string_view bytes) {
  while (!bytes.empty() && socket_ != net::kNone) {
    const long n = net::send(socket_, bytes.data(), bytes.size());
    if (n <= 0) return false;
    // The system may take fewer bytes than offered, so the loop goes on with what is left.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return socket_ != net::kNone;
}

void Connection::close() {
  if (socket_ != net::kNone) {
    // The handle is shut down but not released here: serve still holds its own copy and closes it
    // once at its end.
    net::shutdown(socket_);
    socket_ = net::kNone;
  }
}

std::string gzip(std::string_view data) {
  z_stream z{};
  // 31 is the largest window, 15 bits, plus 16, which asks zlib for a gzip header and trailer.
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  // The output must fit in one go, as deflate is called once. compressBound counts the smaller
  // zlib wrapper; the extra 32 bytes leave room for gzip's.
  std::string out(compressBound(static_cast<uLong>(data.size())) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string reply(int status, std::string_view body,
                  std::vector<std::pair<std::string, std::string>> headers) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n";
  bool hasLength = false;
  for (const auto& [k, v] : headers) {
    out += k + ": " + v + "\r\n";
    // A length or transfer coding given by the caller suppresses the computed one, which
    // sendInPieces needs to announce a body it sends later.
    hasLength = hasLength || iequals(k, "Content-Length") || iequals(k, "Transfer-Encoding");
  }
  if (!hasLength) out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  out += "\r\n";
  out += body;
  return out;
}

void sendInPieces(Connection& c, std::string_view body, size_t piece,
                  std::chrono::milliseconds pause) {
  if (!c.send(reply(200, "", {{"Content-Length", std::to_string(body.size())}}))) return;
  // piece must be above zero or the loop would not advance. The last piece may be shorter: 10
  // bytes in pieces of 4 go out as 4, 4 and 2.
  for (size_t at = 0; at < body.size(); at += piece) {
    if (!c.send(body.substr(at, piece))) return;
    std::this_thread::sleep_for(pause);
  }
}

TestServer::TestServer(Handler handler, uint16_t port) : handler_(std::move(handler)) {
  listening_ = net::listenLoopback(port, port_);
  acceptThread_ = std::thread([this] { acceptLoop(); });
}

TestServer::~TestServer() {
  stopping_ = true;
  net::shutdown(listening_);
  net::close(listening_);
  // Once the accept thread has ended nothing adds to workers_, so they can be joined below without
  // the lock. Holding it there would deadlock, since a worker takes it on its way out.
  acceptThread_.join();
  {
    std::lock_guard lock(mutex_);
    for (net::Socket s : open_) net::shutdown(s);
  }
  for (auto& t : workers_) t.join();
}

std::string TestServer::origin() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

std::vector<Request> TestServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void TestServer::acceptLoop() {
  while (!stopping_) {
    if (!net::readable(listening_, 100)) continue;
    const net::Socket s = net::accept(listening_);
    if (s == net::kNone) continue;
    ++connections_;
    std::lock_guard lock(mutex_);
    open_.push_back(s);
    workers_.emplace_back([this, s] { serve(s); });
  }
}

void TestServer::serve(net::Socket socket) {
  // Lives across requests: bytes that arrive after one head stay here and begin the next.
  std::string buffer;
  char chunk[4096];
  Connection conn(socket);
  while (!stopping_ && !conn.closed()) {
    size_t end;
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
      // Looks at stopping_ now and then: a shutdown() from another thread does not wake a
      // blocked receive everywhere (not under Wine).
      if (!net::readable(socket, 100)) {
        if (stopping_) goto done;
        continue;
      }
      const long n = net::receive(socket, chunk, sizeof chunk);
      if (n <= 0) goto done;
      buffer.append(chunk, static_cast<size_t>(n));
    }
    {
      Request req;
      const std::string head = buffer.substr(0, end);
      buffer.erase(0, end + 4);
      size_t lineEnd = head.find("\r\n");
      const std::string first = head.substr(0, lineEnd);
      // For "GET /a HTTP/1.1" the spaces are at 3 and 6, which gives the target "/a" and the
      // version from 7 on.
      const size_t s1 = first.find(' '), s2 = first.rfind(' ');
      req.method = first.substr(0, s1);
      req.target = first.substr(s1 + 1, s2 - s1 - 1);
      req.version = first.substr(s2 + 1);
      // head ends before the blank line, so its last header has no line break after it; that npos
      // ends the loop.
      while (lineEnd != std::string::npos) {
        const size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const std::string line =
            head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        size_t v = colon + 1;
        while (v < line.size() && line[v] == ' ') ++v;
        req.headers.emplace_back(line.substr(0, colon), line.substr(v));
      }
      {
        std::lock_guard lock(mutex_);
        // Recorded before the handler runs, so a client that has its reply can already be found in
        // requests().
        requests_.push_back(req);
      }
      handler_(req, conn);
    }
  }
done : {
  std::lock_guard lock(mutex_);
  // Taken off the list before the close, so the destructor cannot shut down a handle number the
  // system has given to something else.
  std::erase(open_, socket);
}
  net::close(socket);
}

uint16_t freePort() {
  uint16_t port = 0;
  net::close(net::listenLoopback(0, port));
  return port;
}

uint16_t ipconnectPort() {
  const std::string origin = build::kIPConnect;
  const size_t colon = origin.rfind(':');
  return static_cast<uint16_t>(std::atoi(origin.c_str() + colon + 1));
}

}  // namespace tolvaren::testing
