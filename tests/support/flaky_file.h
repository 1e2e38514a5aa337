// One file served the way real servers and real networks serve it: ranges with If-Range and an
// ETag, and a script of faults, one for each request in turn (a break-off after some bytes, a
// stall after the head, a busy status with Retry-After, a server that ignores ranges, a file
// changed on the server, a range answer for the wrong bytes, a break-off after the last byte).
// A range that starts past the end is answered 416, as nginx does. Counts the body bytes it sent.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "test_server.h"

namespace tolvaren::testing {

struct Fault {
  enum Kind {
    None,            // served as asked
    DropAfter,       // the reply begins as asked, and the connection breaks after `bytes`
    StallAfterHead,  // the head, then nothing for `stall`, then a break-off
    Busy,            // `status` (503 unless set), with Retry-After `retryAfter` where not empty
    IgnoreRange,     // 200 with the whole file, whatever was asked
    NewVersion,      // the file changes on the server: a new ETag (and so If-Range fails)
    WrongRange,      // 206 for other bytes than those asked
    CutAtEnd,        // the body as asked, chunked, then a break-off before its last chunk
  };
  Kind kind = None;
  int64_t bytes = 0;
  int status = 503;
  std::string retryAfter = {};
  std::chrono::milliseconds stall{2000};
};

class FlakyFile {
 public:
  explicit FlakyFile(std::string body, std::string etag = "\"v1\"")
      : body_(std::move(body)), etag_(std::move(etag)) {}

  // The faults for the next requests, in order; requests after them are served as asked.
  void script(std::vector<Fault> faults);
  // The handler for a RoutedServer's target; it keeps this file alive.
  static TestServer::Handler handler(const std::shared_ptr<FlakyFile>& file);

  const std::string& body() const { return body_; }
  int64_t bodyBytesSent() const;
  std::vector<std::string> rangesAsked() const;  // the Range header of each request ("" none)
  std::vector<std::string> ifRangesSent() const;

 private:
  void serve(const Request& r, Connection& c);

  mutable std::mutex mutex_;
  std::string body_, etag_;
  std::deque<Fault> faults_;
  int64_t sent_ = 0;
  std::vector<std::string> ranges_, ifRanges_;
};

}  // namespace tolvaren::testing
