#include "update/download.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <thread>

#include "base/fdio.h"
#include "base/quoted_name.h"
#include "base/sha256.h"
#include "base/strformat.h"
#include "local/dirs_within.h"
#include "local/files.h"
#include "net/requests.h"
#include "net/retry_after.h"
#include "os/os.h"
#include "update/resume_record.h"

namespace tolvaren {
namespace {

constexpr int64_t kWritebackChunk = 8 << 20;

// What an earlier try left that this one may continue: the ".part", open, with its bytes and
// the server's validator of them. Nothing (and a fresh start) where the record is missing, of
// another entry, or the temporary file is not one the launcher could have written for it: not
// the player's, not a regular file, a link, or a file with another name elsewhere (writing on
// would write into that one too).
struct Held {
  int64_t bytes = 0;
  std::string validator;
  UniqueFd fd;
};

Held heldFor(const std::string& partPath, const DownloadRequest& request) {
  if (request.sha256.empty() || request.maxBytes <= 0) return {};
  const auto record = readResumeRecord(partPath);
  if (!record || record->size != request.maxBytes || !digestEquals(record->sha256, request.sha256))
    return {};
  UniqueFd fd(os::openOwnFileToContinue(partPath));
  const int64_t size = fd ? os::fileSize(fd.get()) : -1;
  if (size <= 0 || size > request.maxBytes) return {};
  return {size, record->validator, std::move(fd)};
}

// Whether a server's answer to a range request says only that it is busy: the bytes held are
// kept for the retry. Any other answer but the rest of the file (a 416 for a range past the
// end, a 404, a 206 of other bytes) means they cannot be continued.
bool busyAnswer(int status) {
  return status == 408 || status == 429 || status == 500 || status == 502 || status == 503 ||
         status == 504;
}

// Whether a 206 brings exactly the rest of the file from `from`: "bytes FROM-LAST/SIZE" for a
// file of the manifest's size, as stored.
bool continuesAt(const http::Response& reply, int64_t from, int64_t size) {
  if (!reply.header("Content-Encoding").empty()) return false;
  const std::string expected =
      "bytes " + std::to_string(from) + "-" + std::to_string(size - 1) + "/" + std::to_string(size);
  return reply.header("Content-Range") == expected &&
         (reply.contentLength < 0 || reply.contentLength == size - from);
}

// The validator that names this copy of the file for If-Range: a strong ETag, else the date.
std::string validatorOf(const http::Response& reply) {
  std::string etag = reply.header("ETag");
  if (usableValidator(etag)) return etag;
  std::string date = reply.header("Last-Modified");
  return usableValidator(date) ? date : std::string();
}

// The request for the file: the rest of it where `held` may be continued and the server sends
// exactly that (`held` is then left as it is), else the whole (`held` emptied, and with it the
// ".part" and its record when the server's answer shows that they cannot be continued).
Result<http::Response> requestFile(http::Client& client, const DownloadRequest& file,
                                   const std::string& partPath, Held& held) {
  http::RequestOptions request{
      .stallTimeoutMs = file.stallTimeoutMs, .rangeFrom = held.bytes, .ifRange = held.validator};
  auto response = httpGETNotSecuence(client, file.url, request);
  if (!response || held.bytes == 0) return response;
  if (response->status == 206 && continuesAt(*response, held.bytes, file.maxBytes)) return response;
  if (busyAnswer(response->status)) return response;  // the same range, at the next try
  held = {};                                          // the whole file comes, whatever was asked
  if (response->status == 200) return response;
  // Other bytes than those asked for, or none: the whole file again, from zero, at once.
  response = Error("replaced");
  removeResumeRecord(partPath);
  os::removeFile(partPath);
  request.rangeFrom = 0;
  request.ifRange.clear();
  return httpGETNotSecuence(client, file.url, request);
}

// The ".part" to write into: the one held, opened to continue, or one made afresh (recorded
// for a later try where the file is large enough and the server names its copy).
Result<UniqueFd> openPart(const DownloadRequest& file, const std::string& partPath, Held& held,
                          const http::Response& reply) {
  if (held.bytes > 0) {
    // Written to since it was opened: the bytes held are no longer known.
    if (os::fileSize(held.fd.get()) != held.bytes)
      return Error("download " + quotedName(file.url) + ": " + partPath +
                   " changed while continued");
    return std::move(held.fd);
  }
  // Made afresh: whatever stands at that name (an old ".part", a link planted there) is
  // replaced, never written through.
  removeResumeRecord(partPath);
  if (const int err = os::removeFile(partPath); err != 0 && err != ENOENT)
    return pathError("remove", partPath, err);
  UniqueFd created(os::createFresh(partPath));
  if (!created) return pathError("open", partPath, errno);
  const std::string validator = validatorOf(reply);
  if (!file.sha256.empty() && file.maxBytes >= kResumeRecordMinBytes && !validator.empty())
    writeResumeRecord(partPath, {file.sha256, file.maxBytes, validator});
  return created;
}

// The folders down to the file's.
Status makeFolders(const DownloadRequest& file) {
  return file.within.empty() ? ensureDir(file.target) : makeDirsWithin(file.within, file.target);
}

// A ".part" that holds every byte: the transfer broke off after the last one. Nothing is left
// to ask for (a server answers a range past the end with 416), and the digest decides as for
// any download.
Result<PartFile> takeWhole(const DownloadRequest& file, const std::string& partPath, Held& held,
                           Progress& progress) {
  if (Status s = makeFolders(file); !s) return s.error();
  progress.at(held.bytes, held.bytes);
  removeResumeRecord(partPath);
  return PartFile(partPath, file.target, std::move(held.fd));
}

// Holds a download to its rate over any stretch of time: a token bucket that fills at `rate`
// bytes a second up to one read's worth, so that no burst (the first second's, or one after a
// slow stretch) passes the limit by more than that. Waits in short steps, so that an abandoned
// run stops waiting at once.
class RateLimit {
 public:
  explicit RateLimit(int64_t rate) : rate_(rate), last_(std::chrono::steady_clock::now()) {}
  void take(int64_t n, const std::atomic<bool>* abandon) {
    if (rate_ <= 0) return;
    refill();
    tokens_ -= static_cast<double>(n);
    while (tokens_ < 0 && !(abandon && abandon->load(std::memory_order_relaxed))) {
      const double wait = -tokens_ / static_cast<double>(rate_);
      std::this_thread::sleep_for(std::chrono::duration<double>(std::min(wait, 0.2)));
      refill();
    }
  }

 private:
  void refill() {
    const auto now = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(now - last_).count();
    last_ = now;
    tokens_ = std::min(tokens_ + seconds * static_cast<double>(rate_),
                       static_cast<double>(kDownloadBufferSize));
  }

  int64_t rate_;
  double tokens_ = 0;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace

Result<PartFile> fetchPart(http::Client& client, const DownloadRequest& file, Progress& progress,
                           const std::atomic<bool>* abandon) {
  const std::string partPath = file.target + ".part";
  Held held = heldFor(partPath, file);
  if (held.bytes > 0 && held.bytes == file.maxBytes)
    return takeWhole(file, partPath, held, progress);
  auto response = requestFile(client, file, partPath, held);
  if (!response) return response.error();
  http::Response& reply = *response;  // closed when `response` goes, on every path
  if (reply.status != (held.bytes > 0 ? 206 : 200))
    return http::busyError(
        errorf("download %s -> http %d", quotedName(file.url).c_str(), reply.status), reply);
  auto oversize = [&] {
    return errorf("download %s: the server sent more than the %lld bytes the manifest lists",
                  quotedName(file.manifestPath).c_str(), static_cast<long long>(file.maxBytes));
  };
  const int64_t declared = reply.contentLength < 0 ? -1 : held.bytes + reply.contentLength;
  if (file.maxBytes >= 0 && declared > file.maxBytes) return oversize();

  if (Status s = makeFolders(file); !s) return s.error();
  auto opened = openPart(file, partPath, held, reply);
  if (!opened) return opened.error();
  const int fd = opened->get();
  PartFile part(partPath, file.target,
                std::move(*opened));  // closed on every path; on failure the ".part" stays
  int64_t count = held.bytes;
  if (count > 0) progress.at(count, declared);

  auto buf = std::make_unique_for_overwrite<char[]>(kDownloadBufferSize);
  RateLimit limit(file.maxBytesPerSecond);
  int64_t flushedUpTo = count;
  for (;;) {
    if (abandon && abandon->load(std::memory_order_relaxed)) return Error("download abandoned");
    auto n = reply.body.read(buf.get(), kDownloadBufferSize);
    if (!n) return n.error();  // the target is untouched
    if (*n == 0) break;
    if (file.maxBytes >= 0 && static_cast<int64_t>(*n) > file.maxBytes - count) {
      removeResumeRecord(partPath);
      part.discard();  // a server must not fill the disk
      return oversize();
    }
    if (int err = writeAll(fd, buf.get(), *n); err != 0) return pathError("write", partPath, err);
    count += static_cast<int64_t>(*n);
    if (count - flushedUpTo >= kWritebackChunk) {
      // Start writing this stretch to disk now, so that the sync at the end waits for little.
      os::startWriteback(fd, flushedUpTo, count - flushedUpTo);
      flushedUpTo = count;
    }
    progress.at(count, declared);
    limit.take(static_cast<int64_t>(*n), abandon);
  }
  if (count > flushedUpTo) os::startWriteback(fd, flushedUpTo, count - flushedUpTo);
  removeResumeRecord(partPath);  // whole: the finisher takes it from here
  return part;
}

}  // namespace tolvaren
