// The update's hold on a folder, on Windows: a named mutex keyed by the user and the folder's
// real path, released on the thread that took it.
#include <windows.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "base/sha256.h"
#include "os/os.h"
#include "os/user_windows.h"
#include "os/utf16_windows.h"

namespace tolvaren::os {
namespace {

struct Handle {
  HANDLE h;
  explicit Handle(HANDLE handle) : h(handle) {}
  ~Handle() {
    if (h) ::CloseHandle(h);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  explicit operator bool() const { return h != nullptr; }
};

// Holds taken in this process: the mutex would let its owning thread in again, where a second
// hold must be refused as it is between processes.
std::mutex gHeldMutex;
std::map<std::wstring, std::intptr_t> gHeld;  // name -> the holding mutex

std::wstring holdName(const std::string& dir) {
  auto real = realPath(dir);
  // One folder, one name: the file system ignores letter case.
  const std::string utf8 = nameKey(real ? *real : dir, NameCase::Folded);
  Sha256 digest;
  digest.update(utf8.data(), utf8.size());
  // The session's namespace is shared by every process in it, other users' too (runas, a
  // service): the user in the name keeps their mutex of this folder's name apart from ours.
  return L"Local\\tolvaren-update-" + currentUserSid() + L"-" + wide(digest.hex());
}

}  // namespace

FolderHold::FolderHold(FolderHold&& other) noexcept : handle_(other.handle_) {
  other.handle_ = -1;
}

FolderHold& FolderHold::operator=(FolderHold&& other) noexcept {
  if (this != &other) {
    this->~FolderHold();
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

FolderHold::~FolderHold() {
  if (handle_ == -1) return;
  const HANDLE mutex = reinterpret_cast<HANDLE>(handle_);
  ::ReleaseMutex(mutex);
  {
    std::lock_guard lock(gHeldMutex);
    std::erase_if(gHeld, [&](const auto& entry) { return entry.second == handle_; });
  }
  ::CloseHandle(mutex);
  handle_ = -1;
}

FolderHold::Outcome FolderHold::take(const std::string& dir, FolderHold& hold) {
  const std::wstring name = holdName(dir);
  std::lock_guard lock(gHeldMutex);
  if (gHeld.count(name)) return Outcome::Busy;
  const HANDLE mutex = ::CreateMutexW(nullptr, FALSE, name.c_str());
  if (!mutex) return Outcome::Unavailable;
  const DWORD waited = ::WaitForSingleObject(mutex, 0);
  // An abandoned mutex: its holder ended without letting go, and the hold is ours now.
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    ::CloseHandle(mutex);
    return waited == WAIT_TIMEOUT ? Outcome::Busy : Outcome::Unavailable;
  }
  gHeld[name] = reinterpret_cast<std::intptr_t>(mutex);
  FolderHold taken;
  taken.handle_ = reinterpret_cast<std::intptr_t>(mutex);
  hold = std::move(taken);
  return Outcome::Held;
}

bool FolderHold::heldElsewhere(const std::string& dir) {
  const std::wstring name = holdName(dir);
  std::lock_guard lock(gHeldMutex);
  if (gHeld.count(name)) return true;
  Handle mutex(::OpenMutexW(SYNCHRONIZE, FALSE, name.c_str()));
  if (!mutex) return false;
  const DWORD waited = ::WaitForSingleObject(mutex.h, 0);
  if (waited == WAIT_TIMEOUT) return true;
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) ::ReleaseMutex(mutex.h);
  return false;
}

}  // namespace tolvaren::os
