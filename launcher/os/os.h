// The operating system as the back end sees it: the few calls that differ between platforms,
// one implementation per platform (posix.cpp, windows.cpp), chosen by the build. Paths are
// UTF-8 text everywhere; the Windows implementation turns them into UTF-16 at its calls and
// accepts '/' and '\' alike. Errors read "OP PATH: reason".
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <string>

#include "result.h"

namespace tolvaren::os {

// The running program's own path.
Result<std::string> executablePath();

// The current user's home folder (HOME else the user database; USERPROFILE on Windows).
Result<std::string> homeFolder();

enum class Kind { Missing, Directory, File, Other };
// What stands at `path`, following links.
Kind kindOf(const std::string& path);

// Makes one folder with `mode` (less the umask; ignored on Windows). A folder already there,
// perhaps made a moment ago by another thread, is not an error.
Status makeDir(const std::string& dir, unsigned mode);

// Puts `from` in place of `to` in one step, replacing a file there, so that `to` is never
// missing (rename; MoveFileExW with replace-existing and write-through on Windows). An empty
// folder in the way is removed first when the rename meets it. One attempt: the caller decides
// on retries (Windows refuses while another program has the target open).
Status replace(const std::string& from, const std::string& to);

// Makes a folder's entries (new names, renames) survive a power cut where the system needs a
// sync for that; a file system that refuses is not an error (on Windows the write-through
// rename already did it).
void syncDir(const std::string& dir);

// The bytes an unprivileged process may still write in the file system that holds `path`,
// which must exist.
Result<int64_t> freeBytes(const std::string& path);

// Files through C runtime descriptors, the same type on both platforms. Each returns the
// descriptor, or -1 with errno set; none is inherited by programs the launcher starts.
// A new file; whatever stands at the name is never written through (O_EXCL, no link followed).
int createFresh(const std::string& path);
// For reading; a FIFO or a device at the name never makes the open wait.
int openRead(const std::string& path);
// For appending, created when missing.
int openAppend(const std::string& path);
// Makes a file's data durable (fsync; FlushFileBuffers on Windows): 0, or the errno.
int syncFile(int fd);
// Tells the system the file will be read from start to end.
void adviseSequential(int fd);
// Starts writing a stretch of a file to disk without waiting for it, so that a later sync
// waits for little (nothing to do where the system has no such call).
void startWriteback(int fd, int64_t offset, int64_t count);

// A numeric IPv4 or IPv6 address in network order: 4 or 6, or 0 when `text` is neither.
int parseAddress(const std::string& text, std::array<unsigned char, 16>& bytes);

// Whether a connecting TCP socket (libcurl's, as an integer) has reached its peer.
bool peerConnected(std::intptr_t socket);

// The local calendar time of a moment.
struct tm localTime(long long unixSeconds);

}  // namespace tolvaren::os
