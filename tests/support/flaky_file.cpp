/*
 * Serves one body from memory with resumable ranges and spoils replies by script. For each
 * request, serve() records the range headers, takes the next fault and copies the body and ETag,
 * all under the mutex. It then replies from the copies unlocked, so a stalled reply blocks neither
 * other requests nor the test's queries. The lock is taken again just to add to the count of sent
 * bytes.
 */
#include "flaky_file.h"

#include <cstdio>
#include <thread>
#include <utility>

namespace tolvaren::testing {
namespace {

// The first byte of "bytes=N-", or -1 for any other Range value.
int64_t rangeStart(const std::string& range) {
  const std::string prefix = "bytes=";
  // "bytes=500-" gives 500, while "bytes=0-99" and "bytes=-5" give -1. An empty header fails the
  // prefix test, so back() is not reached on an empty string.
  if (range.rfind(prefix, 0) != 0 || range.back() != '-') return -1;
  const std::string digits = range.substr(prefix.size(), range.size() - prefix.size() - 1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::stoll(digits);
}

}  // namespace

void FlakyFile::script(std::vector<Fault> faults) {
  std::lock_guard lock(mutex_);
  faults_.assign(faults.begin(), faults.end());
}

TestServer::Handler FlakyFile::handler(const std::shared_ptr<FlakyFile>& file) {
  return [file](const Request& r, Connection& c) { file->serve(r, c); };
}

int64_t FlakyFile::bodyBytesSent() const {
  std::lock_guard lock(mutex_);
  return sent_;
}

std::vector<std::string> FlakyFile::rangesAsked() const {
  std::lock_guard lock(mutex_);
  return ranges_;
}

std::vector<std::string> FlakyFile::ifRangesSent() const {
  std::lock_guard lock(mutex_);
  return ifRanges_;
}

void FlakyFile::serve(const Request& r, Connection& c) {
  Fault fault;
  std::string body, etag;
  {
    std::lock_guard lock(mutex_);
    ranges_.push_back(r.header("Range"));
    ifRanges_.push_back(r.header("If-Range"));
    // With the script used up, the default Fault stays, whose kind None serves the request as
    // asked.
    if (!faults_.empty()) {
      fault = faults_.front();
      faults_.pop_front();
    }
    if (fault.kind == Fault::NewVersion) {
      // ranges_ already holds this request, so a change on the first request gives "v2" and one on
      // the third gives "v4".
      etag_ = "\"v" + std::to_string(ranges_.size() + 1) + "\"";
      // One flipped bit changes the content, and so its digest, while the size stays the same.
      body_[0] = static_cast<char>(body_[0] ^ 1);
    }
    body = body_;
    etag = etag_;
  }
  if (fault.kind == Fault::Busy) {
    std::vector<std::pair<std::string, std::string>> headers;
    if (!fault.retryAfter.empty()) headers.emplace_back("Retry-After", fault.retryAfter);
    c.send(reply(fault.status, "busy", headers));
    return;
  }
  // What is asked: the rest from `from` where the range is well-formed and If-Range (if sent)
  // names this copy.
  int64_t from = rangeStart(r.header("Range"));
  const std::string ifRange = r.header("If-Range");
  // After NewVersion, `etag` is the new tag, so a client resuming with the old one in If-Range
  // gets the whole file.
  if (from < 0 || (!ifRange.empty() && ifRange != etag) || fault.kind == Fault::IgnoreRange)
    from = 0;
  // For 1000 bytes, "bytes=1000-" is already past the end. An empty body ends here too, since 0 >=
  // 0.
  if (from >= static_cast<int64_t>(body.size())) {
    c.send(reply(416, "", {{"Content-Range", "bytes */" + std::to_string(body.size())}}));
    return;
  }
  // Decided before WrongRange moves `from`: asked for 1, that fault sends from 0 and must still
  // answer 206.
  const bool ranged = from > 0 || fault.kind == Fault::WrongRange;
  // One byte too early, or one too late when the whole file was due: asked for 500 it sends from
  // 499, asked for 0 it sends from 1.
  if (fault.kind == Fault::WrongRange) from = from > 0 ? from - 1 : 1;
  const int64_t length = static_cast<int64_t>(body.size()) - from;
  std::vector<std::pair<std::string, std::string>> headers{
      {"ETag", etag}, {"Accept-Ranges", "bytes"}, {"Content-Length", std::to_string(length)}};
  // With 1000 bytes and `from` 400 this reads "bytes 400-999/1000", and Content-Length is 600.
  if (ranged)
    headers.emplace_back("Content-Range", "bytes " + std::to_string(from) + "-" +
                                              std::to_string(body.size() - 1) + "/" +
                                              std::to_string(body.size()));
  if (fault.kind == Fault::CutAtEnd) {
    headers[2] = {"Transfer-Encoding", "chunked"};  // in place of Content-Length
    const std::string head = reply(ranged ? 206 : 200, "", headers);
    char size[32];
    // Chunk sizes are hexadecimal: 600 bytes are announced as "258".
    std::snprintf(size, sizeof size, "%llx\r\n", static_cast<unsigned long long>(length));
    if (c.send(head) && c.send(size) &&
        c.send(std::string_view(body).substr(static_cast<size_t>(from))) && c.send("\r\n")) {
      std::lock_guard lock(mutex_);
      sent_ += length;
    }
    c.close();  // before "0\r\n\r\n": the reply never ends
    return;
  }
  if (!c.send(reply(ranged ? 206 : 200, "", headers))) return;
  if (fault.kind == Fault::WrongRange) {  // a client that checks the head reads no further
    c.close();
    return;
  }
  if (fault.kind == Fault::StallAfterHead) {
    std::this_thread::sleep_for(fault.stall);  // longer than the client's stall limit
    c.close();
    return;
  }
  int64_t count = length;
  // Content-Length still promises the full rest, so the client can tell that the body was cut
  // short. The minimum keeps the count within the body when `bytes` exceeds it.
  if (fault.kind == Fault::DropAfter) count = std::min(count, fault.bytes);
  const bool sentAll =
      c.send(std::string_view(body).substr(static_cast<size_t>(from), static_cast<size_t>(count)));
  if (sentAll) {
    std::lock_guard lock(mutex_);
    sent_ += count;
  }
  if (fault.kind == Fault::DropAfter) c.close();
}

}  // namespace tolvaren::testing
