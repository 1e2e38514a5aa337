/*
 * Downloads one file into a ".part" beside its target, then puts it in place by rename. fetchPart
 * streams the body and returns the PartFile still open and unsynced; downloadWithProgress then
 * syncs, closes and renames it, in that order, so the target name never leads to data that has not
 * reached the disk. The folder helpers and the SHA-256 functions below serve these steps and other
 * callers.
 */
#include "download.h"
#include "fdio.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "app.h"
#include "json_out.h"
#include "strformat.h"

namespace tolvaren {
namespace {

// Closes a descriptor on every path unless released first.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Closes now and reports the outcome; the descriptor is gone either way.
  int closeNow() {
    const int fd = fd_;
    // Cleared first, so the destructor cannot close a number that another open may have been given
    // since.
    fd_ = -1;
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

// stat follows links, so a link to a folder counts as one; a path that cannot be examined does
// not.
bool isDir(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void pause() { std::this_thread::sleep_for(std::chrono::milliseconds(kReplacePauseMs)); }

}  // namespace

// "/a/b" gives "/a", "/a" gives "/" and a bare "a" gives an empty string. "/" is its own parent,
// so code that climbs must stop when the path no longer changes.
std::string parentOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {};
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Makes renamed or newly made entries of a folder durable, as far as possible: failures are not
// reported. An empty name means the current folder, which matches what parentOf gives for a bare
// file name.
void syncDir(const std::string& dir) {
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Gives back the descriptor but leaves the ".part" on disk; removing it takes an explicit
// discard().
PartFile::~PartFile() {
  if (fd_ >= 0) ::close(fd_);
}

// After a failed sync the descriptor stays open, for discard() or the destructor to close.
Status PartFile::syncAndClose() {
  if (::fsync(fd_) != 0) return pathError("sync", part_, errno);
  return close();
}

Status PartFile::close() {
  // The member becomes -1 before the outcome is known, so a failed close is not tried again by the
  // destructor.
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) return pathError("close", part_, errno);
  return {};
}

// Also works after close(): the descriptor is then -1 and just the file is removed.
void PartFile::discard() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  ::unlink(part_.c_str());
}

// Takes the error number as a value, so callers can save errno before later calls overwrite it.
Error pathError(const char* op, const std::string& path, int err) {
  return errorf("%s %s: %s", op, path.c_str(), std::strerror(err));
}

// Climbs to the nearest existing folder and makes the missing ones on the way back: for /a/b/c
// with just /a present, b is made before c.
Status makeDirs(const std::string& dir) {
  if (dir.empty() || isDir(dir)) return {};
  struct stat st {};
  // Something other than a folder has the name; ENOTDIR says so more clearly than the EEXIST that
  // mkdir would give.
  if (::stat(dir.c_str(), &st) == 0) return pathError("mkdir", dir, ENOTDIR);
  const std::string parent = parentOf(dir);
  if (!parent.empty() && parent != dir) {
    if (Status s = makeDirs(parent); !s) return s;
  }
  if (::mkdir(dir.c_str(), 0755) != 0) {
    const int err = errno;
    // Another call may have made it a moment ago.
    if (err == EEXIST && isDir(dir)) return {};
    return pathError("mkdir", dir, err);
  }
  // The new folder's entry lives in its parent, so that is what has to be synced.
  syncDir(parent);
  return {};
}

Status ensureDir(const std::string& filePath) { return makeDirs(parentOf(filePath)); }

// Tries up to kReplaceAttempts times with a pause after each failure. The folder is left unsynced
// so that a caller placing many files can sync it once at the end.
Status replaceUnsynced(const std::string& partPath, const std::string& target) {
  for (int attempt = 1; attempt <= kReplaceAttempts; ++attempt) {
    // rename() replaces an existing file in one step, so the target is never missing.
    if (::rename(partPath.c_str(), target.c_str()) == 0) return {};
    const int err = errno;
    // Only a folder in the target's place defeats the rename; an empty one may go.
    if ((err == EISDIR || err == ENOTEMPTY || err == EEXIST) && ::rmdir(target.c_str()) == 0 &&
        ::rename(partPath.c_str(), target.c_str()) == 0)
      return {};
    pause();
  }
  return errorf("failed to replace %s after %d attempts", target.c_str(), kReplaceAttempts);
}

Status atomicReplace(const std::string& partPath, const std::string& target) {
  if (Status s = replaceUnsynced(partPath, target); !s) return s;
  syncDir(parentOf(target));
  return {};
}

Result<FileDigest> sha256File(const std::string& path) {
  // Without O_NONBLOCK a FIFO would hold the open until a writer came; only regular files are
  // read, so a FIFO or a device (a link to /dev/zero) never hangs the caller.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return pathError("open", path, errno);
  struct stat st {};
  // Asked of the open descriptor, not the path, so the type check and the reading concern the same
  // file even if the path is replaced in between.
  if (::fstat(fd.get(), &st) != 0) return pathError("stat", path, errno);
  if (!S_ISREG(st.st_mode)) return errorf("read %s: not a regular file", path.c_str());
  return sha256Fd(fd.get(), path);
}

Result<FileDigest> sha256Fd(int fd, const std::string& path) {
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
    return Error("sha256: cannot initialise the digest");
  auto buf = std::make_unique_for_overwrite<char[]>(kDownloadBufferSize);
  int64_t total = 0;
  for (;;) {
    // The explicit offset makes the digest start at byte 0 wherever the descriptor stands, and
    // leaves that position unchanged.
    const ssize_t n = ::pread(fd, buf.get(), kDownloadBufferSize, total);
    if (n < 0) {
      if (errno == EINTR) continue;
      return pathError("read", path, errno);
    }
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), buf.get(), static_cast<size_t>(n));
    total += n;
  }
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx.get(), md, &len);
  static const char kHex[] = "0123456789abcdef";
  FileDigest out;
  out.size = total;
  out.sha256.reserve(len * 2);
  for (unsigned int i = 0; i < len; ++i) {
    // High half first: the byte 0xaf becomes "af".
    out.sha256.push_back(kHex[md[i] >> 4]);
    out.sha256.push_back(kHex[md[i] & 15]);
  }
  return out;
}

// Compares hex text without regard to ASCII case, so "AF" equals "af"; differing lengths never
// match.
bool digestEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// 8 MiB, which is 128 full download buffers of 64 KiB.
constexpr int64_t kWritebackChunk = 8 << 20;

// On success the caller owns an open file that still has to be synced, closed and renamed.
// runningCounter, if given, grows across files and is not wound back when a download fails.
Result<PartFile> App::fetchPart(const std::string& url, const std::string& target, int64_t planTotal,
                                int64_t* runningCounter, const std::atomic<bool>* abandon,
                                const SizeBound& bound) {
  auto response = httpGETNotSecuence(url);
  if (!response) return response.error();
  http::Response& reply = *response;  // closed when `response` goes, on every path
  if (reply.status != 200) return errorf("download %s -> http %d", url.c_str(), reply.status);
  auto oversize = [&] {
    return errorf("download %s: the server sent more than the %lld bytes the manifest lists",
                  bound.manifestPath.c_str(), static_cast<long long>(bound.maxBytes));
  };
  // A declared length over the bound ends the download before the disk is touched; the loop checks
  // again against the bytes that really arrive.
  if (bound.maxBytes >= 0 && reply.contentLength > bound.maxBytes) return oversize();

  const std::string partPath = target + ".part";
  if (Status s = ensureDir(target); !s) return s.error();
  // Made afresh: whatever stands at that name (an old ".part", a link planted there) is
  // replaced, never written through.
  if (::unlink(partPath.c_str()) != 0 && errno != ENOENT) return pathError("remove", partPath, errno);
  // O_EXCL makes the open fail if the name was taken again after the unlink.
  const int fd = ::open(partPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return pathError("open", partPath, errno);
  PartFile part(partPath, target, fd);  // closed on every path; on failure the ".part" stays

  auto buf = std::make_unique_for_overwrite<char[]>(kDownloadBufferSize);
  const int64_t declared = reply.contentLength;
  int64_t count = 0, flushedUpTo = 0;
  for (;;) {
    // Looked at once per buffer, so a read in progress finishes first. Relaxed order is enough
    // because no other data is passed through the flag.
    if (abandon && abandon->load(std::memory_order_relaxed)) {
      part.discard();
      return Error("download abandoned");
    }
    auto n = reply.body.read(buf.get(), kDownloadBufferSize);
    if (!n) return n.error();  // the target is untouched
    if (*n == 0) break;
    // Checked before writing, so the file never grows past the bound. With a bound of 100 and 90
    // bytes written, a read of 20 exceeds the 10 left. Subtracting also avoids overflow in count +
    // n.
    if (bound.maxBytes >= 0 && static_cast<int64_t>(*n) > bound.maxBytes - count) {
      part.discard();  // a server must not fill the disk
      return oversize();
    }
    if (int err = writeAll(fd, buf.get(), *n); err != 0) return pathError("write", partPath, err);
    count += static_cast<int64_t>(*n);
    if (count - flushedUpTo >= kWritebackChunk) {
      // Start writing this stretch to disk now, so that the sync at the end waits for little.
      ::sync_file_range(fd, flushedUpTo, count - flushedUpTo, SYNC_FILE_RANGE_WRITE);
      flushedUpTo = count;
    }
    if (runningCounter) *runningCounter += static_cast<int64_t>(*n);
    // Without a context no events go out, but the counters above have already moved on.
    if (!hasContext()) continue;
    // A fraction needs a positive declared length; otherwise just the total progress can be
    // reported.
    if (declared > 0)
      emit("update:fileProgress", jsonNumber(static_cast<double>(count) / static_cast<double>(declared)));
    if (planTotal > 0 && runningCounter)
      emit("update:totalProgress",
           jsonNumber(static_cast<double>(*runningCounter) / static_cast<double>(planTotal)));
  }
  if (count > flushedUpTo) ::sync_file_range(fd, flushedUpTo, count - flushedUpTo, SYNC_FILE_RANGE_WRITE);
  return part;
}

Status App::downloadWithProgress(const std::string& url, const std::string& target,
                                 int64_t planTotal, int64_t* runningCounter) {
  auto part = fetchPart(url, target, planTotal, runningCounter);
  if (!part) return part.error();
  if (Status s = part->syncAndClose(); !s) return s;
  return atomicReplace(part->part(), target);
}

}  // namespace tolvaren
