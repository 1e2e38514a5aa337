#include "finisher.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <vector>

#include "strformat.h"

namespace tolvaren {

FileFinisher::FileFinisher() : thread_([this] { run(); }) {}

FileFinisher::~FileFinisher() {
  (void)finish();
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void FileFinisher::push(Item item) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] {
    return error_ || queue_.empty() ||
           (queue_.size() < kMaxQueuedFiles && queuedBytes_ < kMaxQueuedBytes);
  });
  if (error_) {
    item.file.discard();
    return;
  }
  queuedBytes_ += item.size;
  queue_.push_back(std::move(item));
  lock.unlock();
  changed_.notify_all();
}

Status FileFinisher::finish() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return queue_.empty() && !busy_; });
  if (error_) return *error_;
  return {};
}

void FileFinisher::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return closing_ || !queue_.empty(); });
    if (queue_.empty()) return;  // closing
    std::deque<Item> batch;
    batch.swap(queue_);
    queuedBytes_ = 0;
    busy_ = true;
    lock.unlock();
    changed_.notify_all();  // room in the queue again

    Status s = finishBatch(batch);
    for (Item& left : batch) left.file.discard();  // after a failure: never put in place

    lock.lock();
    if (!s && !error_) {
      error_ = s.error();
      failed_.store(true);
    }
    if (error_) {
      for (Item& left : queue_) left.file.discard();
      queue_.clear();
      queuedBytes_ = 0;
    }
    busy_ = false;
    changed_.notify_all();
  }
}

// Finishes the batch's files in order, taking each off the batch as it is done; what is left
// after a failure is for the caller to discard.
Status FileFinisher::finishBatch(std::deque<Item>& batch) {
  // 1. The data on disk. One file: its own sync. Several: one sync per file system they are on.
  if (batch.size() == 1) {
    if (Status s = batch.front().file.syncAndClose(); !s) return s;
  } else {
    std::set<dev_t> synced;
    for (Item& item : batch) {
      struct stat st {};
      if (::fstat(item.file.fd(), &st) != 0) return pathError("sync", item.file.part(), errno);
      if (synced.insert(st.st_dev).second && ::syncfs(item.file.fd()) != 0)
        return pathError("sync", item.file.part(), errno);
    }
    for (Item& item : batch)
      if (Status s = item.file.close(); !s) return s;
  }

  // 2. In place and verified, one after another; the folders' new entries made durable last
  // (a power cut before that brings back the old file, never a partial one).
  std::vector<std::string> dirs;
  Status outcome;
  while (!batch.empty()) {
    Item& item = batch.front();
    if (outcome = replaceUnsynced(item.file.part(), item.file.target()); !outcome) {
      batch.pop_front();  // as after any failed download, its ".part" stays
      break;
    }
    std::string dir = parentOf(item.file.target());
    if (dirs.empty() || dirs.back() != dir) dirs.push_back(std::move(dir));
    auto digest = sha256File(item.file.target());
    if (!digest || !digestEquals(digest->sha256, item.sha256)) {
      outcome = errorf("checksum mismatch for %s", item.manifestPath.c_str());
      batch.pop_front();  // in place already: nothing to discard
      break;
    }
    batch.pop_front();
  }
  std::set<std::string> done;
  for (const std::string& dir : dirs)
    if (done.insert(dir).second) syncDir(dir);
  return outcome;
}

}  // namespace tolvaren
