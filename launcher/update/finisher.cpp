#include "update/finisher.h"

#include <cerrno>
#include <map>
#include <set>
#include <utility>

#include "base/quoted_name.h"
#include "base/sha256.h"
#include "base/strformat.h"
#include "local/file_digest.h"
#include "local/files.h"
#include "os/os.h"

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
  draining_ = true;
  changed_.notify_all();
  changed_.wait(lock, [this] { return queue_.empty() && !busy_ && unsyncedDirs_.empty(); });
  if (error_) return *error_;
  return {};
}

std::vector<size_t> FileFinisher::takeMismatched() {
  std::lock_guard lock(mutex_);
  return std::exchange(mismatched_, {});
}

void FileFinisher::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] {
      return closing_ || !queue_.empty() || (draining_ && !unsyncedDirs_.empty());
    });
    if (queue_.empty() && !unsyncedDirs_.empty()) {
      // Nothing more is coming: the last renames are made durable now.
      std::map<std::string, uint64_t> dirs;
      dirs.swap(unsyncedDirs_);
      busy_ = true;
      lock.unlock();
      for (const auto& [dir, dev] : dirs) syncDir(dir);
      lock.lock();
      busy_ = false;
      changed_.notify_all();
      continue;
    }
    if (queue_.empty()) return;  // closing
    // Group commit: while downloads go on, let a few more files join this batch.
    if (!draining_ && !closing_ && queue_.size() < kGroupFiles)
      changed_.wait_for(lock, kGroupWait,
                        [this] { return draining_ || closing_ || queue_.size() >= kGroupFiles; });
    std::deque<Item> batch;
    batch.swap(queue_);
    queuedBytes_ = 0;
    busy_ = true;
    lock.unlock();
    changed_.notify_all();  // room in the queue again

    std::map<std::string, uint64_t> renamed;
    Status s = finishBatch(batch, renamed);
    for (Item& left : batch) left.file.discard();  // after a failure: never put in place

    lock.lock();
    unsyncedDirs_.merge(renamed);
    if (!s && !error_) {
      error_ = s.error();
      failed_.store(true);
    }
    if (error_) {
      for (Item& left : queue_) left.file.discard();
      queue_.clear();
      queuedBytes_ = 0;
      draining_ = true;  // what is in place stays, and is made durable
    }
    busy_ = false;
    changed_.notify_all();
  }
}

// Finishes the batch's files in order, taking each off the batch as it is done; what is left
// after a failure is for the caller to discard. The folders of the renames go to `renamed`.
Status FileFinisher::finishBatch(std::deque<Item>& batch,
                                 std::map<std::string, uint64_t>& renamed) {
  // 1. The data on disk: one sync of each file system the batch is on where the system has
  // such a sync (the same sync makes the renames of earlier batches durable, so their folders
  // need no sync of their own), else one flush per file.
  std::set<uint64_t> synced;
  for (Item& item : batch) {
    const uint64_t fileSystem = os::fileSystemOf(item.file.fd());
    if (synced.count(fileSystem)) continue;
    bool whole = false;
    if (const int err = os::syncFileSystemOf(item.file.fd(), whole); err != 0)
      return pathError("sync", item.file.part(), err);
    if (whole) synced.insert(fileSystem);
  }
  {
    std::lock_guard lock(mutex_);
    std::erase_if(unsyncedDirs_, [&](const auto& entry) { return synced.count(entry.second) > 0; });
  }

  // 2. Verified, then in place, one after another: a file that does not match never takes the
  // place of what the player had. A power cut before the next sync brings back the old file,
  // never a partial one.
  while (!batch.empty()) {
    Item& item = batch.front();
    auto digest = sha256Fd(item.file.fd(), item.file.part());
    if (!digest || !digestEquals(digest->sha256, item.sha256)) {
      std::string path = item.manifestPath;
      item.file.discard();
      if (item.mayRefetch) {
        std::lock_guard lock(mutex_);
        mismatched_.push_back(item.entry);
        batch.pop_front();
        continue;
      }
      batch.pop_front();
      return errorf("checksum mismatch for %s", quotedName(path).c_str());
    }
    // What goes in place is the file just verified, never another one that took its name
    // meanwhile: the name is renamed, not the open file. (Not compared again after the rename:
    // on FAT a rename gives the file a new number on Windows.)
    const os::FileId verified = os::fileIdOf(item.file.fd());
    if (!verified.known() || os::fileIdAt(item.file.part()) != verified) {
      std::string path = item.manifestPath;
      batch.pop_front();  // closed, and the file under that name is not this run's to remove
      return errorf("%s changed while it was put in place", quotedName(path).c_str());
    }
    if (Status s = item.file.close(); !s) return s;
    if (Status s = replaceUnsynced(item.file.part(), item.file.target()); !s) {
      batch.pop_front();  // as after any failed download, its ".part" stays
      return s;
    }
    std::string dir = parentOf(item.file.target());
    renamed[dir] = os::fileSystemOf(dir);
    batch.pop_front();
  }
  return {};
}

}  // namespace tolvaren
