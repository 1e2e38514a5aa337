// The request layer: one process-wide HTTP client (libcurl) with stock behaviour, GET only.
// A response's body is a pull stream with constant memory: each read hands back what the
// library delivered since the last one, at most one buffer's worth.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace tolvaren::http {

class Transfer;  // one request in flight (defined in http.cpp)

class Body {
 public:
  Body() = default;
  explicit Body(std::unique_ptr<Transfer> transfer);
  Body(Body&&) noexcept;
  Body& operator=(Body&&) noexcept;
  ~Body();  // closes the body; a connection with unread data is not reused

  // Copies up to `size` bytes into `buf`. Returns the count (> 0), 0 at the end of the body,
  // or the client's error when the body breaks off.
  Result<size_t> read(char* buf, size_t size);
  // Reads the rest of the body. On a read error `out` keeps what arrived before it.
  Status readAll(std::string& out);
  // The same, but at most `limit` bytes: a longer body fails with tooLarge(what, limit) once
  // `limit` bytes are in `out`, and the rest is never read.
  Status readAll(std::string& out, size_t limit, std::string_view what);
  void close();

 private:
  std::unique_ptr<Transfer> transfer_;
};

struct Response {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // final response, in order
  int64_t contentLength = -1;  // -1: none announced, or a gzip body decoded for the caller
  Body body;

  // The first header of that name (case-insensitive), or empty.
  std::string header(std::string_view name) const;
};

enum class Redirects { Any, KeepHttps };

// How one request may go. Redirects are followed to any host (as CDNs need); with
// Redirects::KeepHttps a chain never steps down from https to plain http, so what starts on
// https stays on it. `timeoutMs` (0: none) bounds the whole request, redirects and body
// included, beyond the connection limit each connection has. `stallTimeoutMs` (0: none) ends
// the request when the server sends nothing for that long, before its head or inside its body,
// however long the whole takes; the head is waited for from the request's start, redirects on
// the way included, and the time a reader spends between reads is not counted. Its error names
// the address and has ErrorKind::Stalled.
//
// For a download: `rangeFrom` above 0 asks for the rest of the file from that byte, as stored
// (no compression: a range of a compressed copy is of no use), on condition of `ifRange` where
// given (the server's validator of the bytes already held; one of CR, LF or another control
// character refuses the request). The reply says what came: 206 with Content-Range, or 200 with
// the whole file. A download's rate is held by its reader (it reads no faster than it may).
//
// A failure that another try may mend has ErrorKind::ConnectionLost (refused, reset, cut off,
// an address that did not resolve, a connection or handshake that ran out of time) or
// ErrorKind::Stalled; a TLS refusal is never one, nor a proxy's refusal of a tunnel (403, 407),
// whose error reads `Get "URL": the proxy refused the connection: 403`.
struct RequestOptions {
  Redirects redirects = Redirects::Any;
  long timeoutMs = 0;
  long stallTimeoutMs = 0;
  int64_t rangeFrom = 0;
  std::string ifRange = {};
};

// Settings only tests construct; the product always uses the stock client.
struct ClientOptions {
  std::string extraCAFile;  // trust this CA bundle (a test CA) instead of the system roots
};

class Client {
 public:
  explicit Client(ClientOptions options = {});
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // GET of `url` exactly as passed. Errors read `Get "URL": cause`, or `parse "URL": cause`
  // for an address that does not parse (then nothing is sent).
  Result<Response> get(const std::string& url, const RequestOptions& options = {});

  struct Shared;  // libcurl's share handle and the headers every request carries

 private:
  std::unique_ptr<Shared> shared_;
  ClientOptions options_;
};

// The error for a reply that passes the size the launcher reads of it, for example
// "the status reply is larger than 64 KiB, the most the launcher reads".
Error tooLarge(std::string_view what, size_t limit);

// The one client of the process, made at the first request, never destroyed.
Client& sharedClient();

// The product token sent as User-Agent ("libcurl/<version>").
std::string userAgent();

}  // namespace tolvaren::http

namespace tolvaren::http {

// A std::streambuf over a response body, for decoders that read a stream. A read error ends
// the stream, and so does passing `limit` bytes (with tooLarge(what, limit)); error() then
// tells it.
class BodyStreamBuf : public std::streambuf {
 public:
  BodyStreamBuf(Body& body, size_t limit, std::string_view what)
      : body_(body), buf_(65536), limit_(limit), what_(what) {}
  const std::optional<Error>& error() const { return error_; }

 protected:
  int_type underflow() override;

 private:
  Body& body_;
  std::vector<char> buf_;
  size_t limit_, taken_ = 0;
  bool over_ = false;  // the last read brought bytes past the limit
  std::string what_;
  std::optional<Error> error_;
};

}  // namespace tolvaren::http
