#include "update/download.h"

#include <cerrno>
#include <memory>

#include "base/fdio.h"
#include "base/quoted_name.h"
#include "base/strformat.h"
#include "local/dirs_within.h"
#include "local/files.h"
#include "net/requests.h"
#include "os/os.h"

namespace tolvaren {

constexpr int64_t kWritebackChunk = 8 << 20;

Result<PartFile> fetchPart(http::Client& client, const std::string& url, const std::string& target,
                           Progress& progress, const std::atomic<bool>* abandon,
                           const SizeBound& bound, const std::string& within, long stallTimeoutMs) {
  auto response = httpGETNotSecuence(client, url, {.stallTimeoutMs = stallTimeoutMs});
  if (!response) return response.error();
  http::Response& reply = *response;  // closed when `response` goes, on every path
  if (reply.status != 200)
    return errorf("download %s -> http %d", quotedName(url).c_str(), reply.status);
  auto oversize = [&] {
    return errorf("download %s: the server sent more than the %lld bytes the manifest lists",
                  quotedName(bound.manifestPath).c_str(), static_cast<long long>(bound.maxBytes));
  };
  if (bound.maxBytes >= 0 && reply.contentLength > bound.maxBytes) return oversize();

  const std::string partPath = target + ".part";
  if (Status s = within.empty() ? ensureDir(target) : makeDirsWithin(within, target); !s)
    return s.error();
  // Made afresh: whatever stands at that name (an old ".part", a link planted there) is
  // replaced, never written through.
  if (const int err = os::removeFile(partPath); err != 0 && err != ENOENT)
    return pathError("remove", partPath, err);
  UniqueFd created(os::createFresh(partPath));
  if (!created) return pathError("open", partPath, errno);
  const int fd = created.get();
  PartFile part(partPath, target,
                std::move(created));  // closed on every path; on failure the ".part" stays

  auto buf = std::make_unique_for_overwrite<char[]>(kDownloadBufferSize);
  const int64_t declared = reply.contentLength;
  int64_t count = 0, flushedUpTo = 0;
  for (;;) {
    if (abandon && abandon->load(std::memory_order_relaxed)) {
      part.discard();
      return Error("download abandoned");
    }
    auto n = reply.body.read(buf.get(), kDownloadBufferSize);
    if (!n) return n.error();  // the target is untouched
    if (*n == 0) break;
    if (bound.maxBytes >= 0 && static_cast<int64_t>(*n) > bound.maxBytes - count) {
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
    progress.add(static_cast<int64_t>(*n), count, declared);
  }
  if (count > flushedUpTo) os::startWriteback(fd, flushedUpTo, count - flushedUpTo);
  return part;
}

}  // namespace tolvaren
