// The back half of an update run: puts downloaded files in place behind the download loop.
//
// Each finished download is forced to disk, verified against its digest and only then renamed
// over its target (a file that does not match is removed and the player's file stays),
// strictly in the order the files were handed over, on a thread of its own, so that the next
// file is already downloading meanwhile. Files are finished in batches (group commit):
// one sync of the file system for the whole batch instead of one per file and one per folder
// (each costs a journal commit, which on small files takes longer than the download), and that
// sync also makes the previous batch's renames durable. No rename happens before the data it
// puts in place is on disk, so a power cut at any moment leaves every target either as it was
// or complete; finish() returns once every rename is durable too.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/result.h"
#include "update/part_file.h"

namespace tolvaren {

class FileFinisher {
 public:
  struct Item {
    PartFile file;
    std::string manifestPath;  // named by the verification error
    std::string sha256;        // the digest the file must have
    int64_t size = 0;          // the manifest's size, for the queue's bound
    // A file that does not match is set aside for one more download (see mismatched())
    // instead of failing the run; the caller's number for its entry.
    bool mayRefetch = false;
    size_t entry = 0;
  };

  FileFinisher();
  // Finishes what is still queued (as finish() does) and stops the thread.
  ~FileFinisher();
  FileFinisher(const FileFinisher&) = delete;
  FileFinisher& operator=(const FileFinisher&) = delete;

  // Queues a file, waiting while too much is queued already. Once a file has failed, the
  // item is discarded (its temporary file removed) instead.
  void push(Item item);
  // Waits until every queued file is finished; the first failure, in queue order.
  Status finish();
  // Set as soon as a file fails; a download in progress may stop at once.
  const std::atomic<bool>& failed() const { return failed_; }
  // After finish(): the entries of the files that did not match and may be fetched once more,
  // in queue order; taken out, so the next call lists only newer ones.
  std::vector<size_t> takeMismatched();

  // The bound on queued work: a crash loses at most this much of finished downloads.
  static constexpr size_t kMaxQueuedFiles = 128;
  static constexpr int64_t kMaxQueuedBytes = 64 << 20;
  // A batch waits this long for company while downloads go on: each sync is a journal commit,
  // and small files arrive faster than commits complete.
  static constexpr size_t kGroupFiles = 64;
  static constexpr std::chrono::milliseconds kGroupWait{10};

 private:
  void run();
  Status finishBatch(std::deque<Item>& batch, std::map<std::string, uint64_t>& renamed);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Item> queue_;
  int64_t queuedBytes_ = 0;
  bool busy_ = false, closing_ = false;
  bool draining_ = false;  // finish() is waiting: nothing more will be pushed for now
  // Folders holding renames that no sync has covered yet, with their file systems.
  std::map<std::string, uint64_t> unsyncedDirs_;
  std::optional<Error> error_;
  std::vector<size_t> mismatched_;
  std::atomic<bool> failed_{false};
  std::thread thread_;
};

}  // namespace tolvaren
