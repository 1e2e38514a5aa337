// The update's hold on a folder, on Windows: a named mutex of the player's, keyed by the player
// and the folder's real path, released on the thread that took it.
//
// The mutex lives in Global\, not in the session's Local\: the same player may be signed in
// twice at once (a remote desktop session beside the console), and both sessions' updates must
// meet on one name. Any user may make a mutex under any name there, so a name proves nothing:
// the player's mutexes are made owned by the player and closed to everyone else, and one that
// already exists counts only when the player owns it.
//
// One the player does not own is passed over, never waited for: Busy would let another user
// stop the player's updates and game for as long as they keep it. Reporting Unavailable at once
// would keep the player updating but let two of the player's own runs overlap for as long, so
// the hold moves to a second name, salted with a key that only the player can read; the
// player's runs read one key and meet there. Names in use are visible to every user, so the
// second name can be taken too once it has been used; then, or when the key cannot be had, the
// hold is Unavailable and the update runs unguarded rather than not at all.
#include <windows.h>
// (after windows.h)
#include <aclapi.h>
#include <bcrypt.h>
#include <sddl.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "base/sha256.h"
#include "os/os.h"
#include "os/user_windows.h"
#include "os/utf16_windows.h"

namespace tolvaren::os {
namespace {

// What a hold asks of a mutex: to wait on it, to let it go (ReleaseMutex needs the modify
// right), and to read its owner.
constexpr DWORD kMutexAccess = SYNCHRONIZE | MUTEX_MODIFY_STATE | READ_CONTROL;
constexpr size_t kKeyDigits = 64;

struct Handle {
  HANDLE h;
  explicit Handle(HANDLE handle) : h(handle) {}
  ~Handle() {
    if (*this) ::CloseHandle(h);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  explicit operator bool() const { return h != nullptr && h != INVALID_HANDLE_VALUE; }
};

// A security descriptor made from its text form.
class Descriptor {
 public:
  explicit Descriptor(const std::wstring& text) {
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1,
                                                                &descriptor_, nullptr))
      descriptor_ = nullptr;
    attributes_ = {sizeof attributes_, descriptor_, FALSE};
  }
  ~Descriptor() {
    if (descriptor_) ::LocalFree(descriptor_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  explicit operator bool() const { return descriptor_ != nullptr; }
  SECURITY_ATTRIBUTES* attributes() { return &attributes_; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{};
};

// Owned by the player, open to the player and the system only. The owner is named because an
// elevated run's default owner is the Administrators group, which would make its mutex look
// like someone else's to the player's other runs.
std::wstring playersOnly(const std::wstring& sid) {
  return L"O:" + sid + L"D:P(A;;GA;;;" + sid + L")(A;;GA;;;SY)";
}

bool ownedBy(HANDLE object, const std::wstring& sid) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                        nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
    return false;
  LPWSTR text = nullptr;
  const bool same = ::ConvertSidToStringSidW(owner, &text) && sid == text;
  if (text) ::LocalFree(text);
  ::LocalFree(descriptor);
  return same;
}

// The player's mutex under `name`: made now, or the one there when the player owns it. Null when
// the name holds another user's mutex (owned by them, or closed to the player), an object of
// another kind, or cannot be used. The medium label lets a run that is not elevated use what an
// elevated run made: an object otherwise takes its maker's integrity level, and a run below it
// may not change its state.
HANDLE playersMutex(const std::wstring& name, const std::wstring& sid) {
  Descriptor descriptor(playersOnly(sid) + L"S:(ML;;NW;;;ME)");
  if (!descriptor) return nullptr;
  ::SetLastError(ERROR_SUCCESS);
  const HANDLE mutex = ::CreateMutexExW(descriptor.attributes(), name.c_str(), 0, kMutexAccess);
  if (mutex && ::GetLastError() == ERROR_ALREADY_EXISTS && !ownedBy(mutex, sid)) {
    ::CloseHandle(mutex);
    return nullptr;
  }
  return mutex;
}

// Whether a mutex of the player's under `name` is held now; another user's is not looked at.
bool heldByPlayer(const std::wstring& name, const std::wstring& sid) {
  if (name.empty()) return false;
  Handle mutex(::OpenMutexW(kMutexAccess, FALSE, name.c_str()));
  if (!mutex || !ownedBy(mutex.h, sid)) return false;
  const DWORD waited = ::WaitForSingleObject(mutex.h, 0);
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) ::ReleaseMutex(mutex.h);
  return waited == WAIT_TIMEOUT;
}

std::string hexDigits(const unsigned char* bytes, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

// The player's key in `path`: nothing when the file is missing (`missing` then says so) or is
// not exactly a key, which is left as it is.
std::optional<std::string> readKey(const std::wstring& path, bool& missing) {
  Handle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  const DWORD code = file ? ERROR_SUCCESS : ::GetLastError();
  missing = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;  // no folder yet
  BY_HANDLE_FILE_INFORMATION info{};
  if (!file || !::GetFileInformationByHandle(file.h, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || info.nFileSizeHigh != 0 ||
      info.nFileSizeLow != kKeyDigits)
    return std::nullopt;
  std::string key(kKeyDigits, '\0');
  DWORD read = 0;
  if (!::ReadFile(file.h, key.data(), kKeyDigits, &read, nullptr) || read != kKeyDigits ||
      !std::all_of(key.begin(), key.end(),
                   [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
    return std::nullopt;
  return key;
}

// The key that salts the second name: random, in the player's local application data (a folder
// no other user can enter) and, for good measure, in a file closed to everyone else. With
// `make`, a missing key is made: written under a name of its own and moved into place unless
// another run's got there first, so that every run reads the same key.
std::optional<std::string> playersKey(const std::wstring& sid, bool make) {
  const std::optional<std::string> base = environment("LOCALAPPDATA");
  if (!base || rootLength(*base) < 2) return std::nullopt;
  const std::wstring folder = wide(*base) + L"\\Tolvaren";
  const std::wstring path = folder + L"\\update-hold.key";
  bool missing = false;
  std::optional<std::string> key = readKey(path, missing);
  if (key || !missing || !make) return key;

  unsigned char random[kKeyDigits / 2 + 6];
  if (!BCRYPT_SUCCESS(
          ::BCryptGenRandom(nullptr, random, sizeof random, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
    return std::nullopt;
  const std::string made = hexDigits(random, kKeyDigits / 2);
  const std::wstring staged =
      path + L"." + wide(hexDigits(random + kKeyDigits / 2, sizeof random - kKeyDigits / 2));
  ::CreateDirectoryW(folder.c_str(), nullptr);  // when missing; the file's creation says the rest
  Descriptor descriptor(playersOnly(sid));
  if (!descriptor) return std::nullopt;
  bool written = false;
  {
    Handle file(::CreateFileW(staged.c_str(), GENERIC_WRITE, 0, descriptor.attributes(), CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return std::nullopt;
    DWORD count = 0;
    written = ::WriteFile(file.h, made.data(), kKeyDigits, &count, nullptr) &&
              count == kKeyDigits && ::FlushFileBuffers(file.h);
  }
  // Never over another run's key: the first one moved into place is everyone's.
  if (!written || !::MoveFileExW(staged.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH))
    ::DeleteFileW(staged.c_str());
  return readKey(path, missing);
}

// One folder, one name: the real path, with letter case folded as the file system ignores it.
std::string folderKey(const std::string& dir) {
  auto real = realPath(dir);
  return nameKey(real ? *real : dir, NameCase::Folded);
}

std::wstring holdName(const std::wstring& sid, const std::string& salt, const std::string& folder) {
  Sha256 digest;
  digest.update(salt.data(), salt.size());
  digest.update(folder.data(), folder.size());
  return L"Global\\tolvaren-update-" + sid + L"-" + wide(digest.hex());
}

// The second name, or empty while the player has no key (and `make` is false).
std::wstring secondName(const std::wstring& sid, const std::string& folder, bool make) {
  const std::optional<std::string> key = playersKey(sid, make);
  return key ? holdName(sid, *key, folder) : std::wstring();
}

// Holds taken in this process: the mutex would let its owning thread in again, where a second
// hold must be refused as it is between processes.
std::mutex gHeldMutex;
std::map<std::wstring, std::intptr_t> gHeld;  // name -> the holding mutex

bool heldHere(const std::wstring& first, const std::wstring& second) {
  return gHeld.count(first) || (!second.empty() && gHeld.count(second));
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
  const std::wstring sid = currentUserSid();
  if (sid.empty()) return Outcome::Unavailable;
  const std::string folder = folderKey(dir);
  const std::wstring first = holdName(sid, "", folder);
  std::lock_guard lock(gHeldMutex);
  if (heldHere(first, secondName(sid, folder, false))) return Outcome::Busy;
  std::wstring name = first;
  HANDLE mutex = playersMutex(first, sid);
  if (!mutex) {
    name = secondName(sid, folder, true);
    if (name.empty() || !(mutex = playersMutex(name, sid))) return Outcome::Unavailable;
  }
  const DWORD waited = ::WaitForSingleObject(mutex, 0);
  // An abandoned mutex: its holder ended without letting go, and the hold is ours now.
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    ::CloseHandle(mutex);
    return waited == WAIT_TIMEOUT ? Outcome::Busy : Outcome::Unavailable;
  }
  // Two of the player's runs can take different names when another user's mutex under the
  // first comes and goes between them. Each looks at the other name after taking its own (the
  // key read afresh), so the later of two runs sees the earlier one's.
  const std::wstring other = name == first ? secondName(sid, folder, false) : first;
  if (heldByPlayer(other, sid)) {
    ::ReleaseMutex(mutex);
    ::CloseHandle(mutex);
    return Outcome::Busy;
  }
  gHeld[name] = reinterpret_cast<std::intptr_t>(mutex);
  FolderHold taken;
  taken.handle_ = reinterpret_cast<std::intptr_t>(mutex);
  hold = std::move(taken);
  return Outcome::Held;
}

bool FolderHold::heldElsewhere(const std::string& dir) {
  const std::wstring sid = currentUserSid();
  if (sid.empty()) return false;
  const std::string folder = folderKey(dir);
  const std::wstring first = holdName(sid, "", folder);
  std::lock_guard lock(gHeldMutex);
  const std::wstring second = secondName(sid, folder, false);
  return heldHere(first, second) || heldByPlayer(first, sid) || heldByPlayer(second, sid);
}

}  // namespace tolvaren::os
