// The operating system as the back end sees it: the few calls that differ between platforms,
// one implementation per platform (posix.cpp, windows.cpp), chosen by the build. Paths are
// UTF-8 text everywhere; the Windows implementation turns them into UTF-16 at its calls and
// accepts '/' and '\' alike. Errors read "OP PATH: reason".
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tolvaren::os {

// ---- Paths ----------------------------------------------------------------------------------
// Inside the back end a path is UTF-8 with '/' between its elements on every platform; Windows
// also takes '\' as a separator, and the implementation turns a path into the system's form
// (UTF-16, '\', the extended-length prefix for absolute paths) at its calls.

// Whether `c` separates path elements ('/' on POSIX; '/' and '\' on Windows).
bool isSeparator(char c);
// The length of a path's root: "/" on POSIX; "C:/", "C:\", "//server/share/" or a lone "/"
// (the current drive's root) on Windows, with the separator after it; 0 for a relative path.
size_t rootLength(std::string_view path);
// A path in the platform's own form, as it is shown to the player: '\' on Windows.
std::string nativePath(std::string path);
// How a file system compares names: byte for byte, or without letter case (Windows' file
// systems; on Linux FAT, exFAT, a mounted Windows partition, a case-folding ext4 folder).
enum class NameCase { Exact, Folded };
// Whether every file system of the platform ignores letter case (Windows); on POSIX it is a
// folder's own property (local/name_case.h asks it).
bool namesIgnoreCase();
// A path in the form in which two names of one file are equal: as it is when names compare
// exactly, lower-case when they are folded.
std::string nameKey(const std::string& path, NameCase names);
// The working directory.
Result<std::string> currentDir();
// An environment variable's value in UTF-8 (on Windows read as the system keeps it, in UTF-16,
// whatever the code page: "José" stays "José"); nothing when it is unset.
std::optional<std::string> environment(const char* name);
// The path made absolute against the working directory (on Windows also "\x" against its
// drive), without resolving links or "..".
Result<std::string> absolutePath(const std::string& path);
// The path with every link resolved ("resolve PATH: reason").
Result<std::string> realPath(const std::string& path);

// ---- The program and its user ---------------------------------------------------------------
// A window program (the launcher on Windows) has no console of its own: when its standard
// output goes nowhere, it borrows the console of the program that started it (cmd, PowerShell),
// so that --help and --version reach whoever typed them. Nothing on POSIX.
void borrowParentConsole();
// Whether the launcher passes over unknown arguments (logging them) instead of refusing them:
// on Windows its command line comes from shortcuts and game platforms, which add their own.
bool launcherPassesOverUnknownArguments();
// The command line's words in UTF-8 (Windows hands main() the ANSI code page's, so they are
// read again from the wide command line), with the standard streams made ready: binary, so
// that both platforms write the same bytes, and on a Windows console with escape sequences on.
std::vector<std::string> programArguments(int argc, char** argv);
// The running program's own path.
Result<std::string> executablePath();

// The current user's home folder (HOME else the user database; USERPROFILE on Windows).
Result<std::string> homeFolder();

enum class Kind { Missing, Directory, File, Other };
// What stands at `path`, following links.
Kind kindOf(const std::string& path);

// What stands at a name: its kind (following links), whether the name itself is a link (a
// symbolic link, or on Windows any reparse point), and a file's size. When the name cannot be
// examined: kind Missing and `error` holds the errno.
struct Entry {
  Kind kind = Kind::Missing;
  bool link = false;
  int64_t size = 0;
  int error = 0;
};
Entry examine(const std::string& path);

// The names in a folder, without "." and "..", in the order the system lists them.
Result<std::vector<std::string>> listDir(const std::string& dir);

// Removes a file: 0, or the errno (ENOENT when nothing was there).
int removeFile(const std::string& path);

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
// For reading a file the launcher keeps for itself: only a regular file, never reached through a
// link and, where files have owners (POSIX), this user's. -1 with errno ELOOP at a link (a
// dangling one too), EPERM for another user's file, EINVAL for anything but a regular file;
// a FIFO at the name never makes the open wait.
int openOwnFile(const std::string& path);
// For reading and writing at its end (a cut download continued), under the same checks as
// openOwnFile, and never through a link on either platform; never created. A file with more
// than one name is refused (EMLINK): what is written would land in the other one too.
int openOwnFileToContinue(const std::string& path);
// For appending, created when missing; a link or anything but a regular file at `path` is
// refused where the system can tell (POSIX).
int openAppend(const std::string& path);
// For writing into an existing file that is not a regular one (a device, a pipe).
int openWrite(const std::string& path);
// A new file at a fresh, unguessable name made from `prefix` (the name is stored back), with
// the mode a plain creation would give.
int createTemporary(std::string& prefix);
// The kind of an open file.
Kind kindOf(int fd);
// A file's identity, the same through each of its names and descriptors: its device and inode
// (on Windows its volume's serial and its file index). Both zero when it cannot be told.
struct FileId {
  uint64_t volume = 0, index = 0;
  bool known() const { return volume != 0 || index != 0; }
  bool operator==(const FileId&) const = default;
};
FileId fileIdOf(int fd);
// The identity of what stands at a name, the name itself when it is a link.
FileId fileIdAt(const std::string& path);
// The size of an open file, or -1 with errno set.
int64_t fileSize(int fd);
// Reads up to `size` bytes at `offset` without moving a shared position: the count, 0 at the
// end, or -1 with errno set.
int64_t readAt(int fd, void* buf, size_t size, int64_t offset);
// Makes a file's data durable (fsync; FlushFileBuffers on Windows): 0, or the errno.
int syncFile(int fd);
// The file system that holds an open file or a path, as a number (0 when unknown).
uint64_t fileSystemOf(int fd);
uint64_t fileSystemOf(const std::string& path);
// Makes an open file's data durable; where the system can sync the whole file system that
// holds it in one step (Linux syncfs: one journal commit covers a batch of files and the
// renames before them), it does that and sets `wholeFileSystem`. 0, or the errno.
int syncFileSystemOf(int fd, bool& wholeFileSystem);
// Tells the system the file will be read from start to end.
void adviseSequential(int fd);
// Starts writing a stretch of a file to disk without waiting for it, so that a later sync
// waits for little (nothing to do where the system has no such call).
void startWriteback(int fd, int64_t offset, int64_t count);

// A numeric IPv4 or IPv6 address in network order: 4 or 6, or 0 when `text` is neither.
int parseAddress(const std::string& text, std::array<unsigned char, 16>& bytes);

// Whether a connecting TCP socket (libcurl's, as an integer) has reached its peer.
bool peerConnected(std::intptr_t socket);

// The roots the system trusts for servers, as PEM, for a TLS library that checks a server's
// chain only against roots it is handed: on Windows the "ROOT" store (read once per process;
// roots marked for other uses only are left out), which libcurl then checks each chain and
// host name against itself, the same check with a test CA as without, including under Wine,
// whose Schannel checks nothing by itself. Empty when the store holds none, so that nothing is
// trusted. nullopt where the TLS library reads the system's roots itself (OpenSSL on POSIX).
const std::optional<std::string>& serverRootsPEM();

// ---- Processes --------------------------------------------------------------------------------
// Whether this system runs Windows programs itself (else a game client built for Windows needs
// a compatibility runner).
bool runsWindowsPrograms();
// Gives a file execute permission where it can be read, as chmod +x would (nothing on Windows,
// which has no such bit).
void makeExecutable(const std::string& path);
// The first file of that name on PATH that may be run, or "".
std::string findOnPath(const std::string& name);
// Starts command[0] with the remaining words as its arguments: a detached child with the
// launcher's working directory and environment, its standard streams on the null device, none
// of the launcher's files, sockets or handles, never waited for (it leaves no zombie). The
// error is the platform's ("start PROGRAM: reason").
Status startDetached(const std::vector<std::string>& command);

#ifdef _WIN32
// Opens an address in the system's browser: the desktop shell's default verb for it (the window
// shown normally), else the first of Edge, Chrome (64- then 32-bit) and Firefox at their usual
// places on the current drive that starts, with the address as its one argument. When nothing
// starts, "Unable to open default system browser" goes to standard error and the result is
// false. (The GTK window opens addresses through GIO.)
bool openInBrowser(const std::string& address);
#endif

// ---- A hold on a folder across processes --------------------------------------------------------
// Exclusive, taken without waiting, and gone when its holder ends however it ends (a crash, a
// kill): on POSIX flock on a file named by the folder's device and inode in the holds folder
// (below), never in the held folder; on Windows a named mutex of the user's, in the namespace
// every session shares, keyed by the folder's real path and counted only when the user owns
// it, released on the thread that took it.
#ifndef _WIN32
// The home folder the user database gives this user, whatever HOME says; empty when it has none.
std::string databaseHome();
// This user's private folder for holds and the launcher's socket, the same for every process
// of the user whatever its environment: /tmp/tolvaren-UID, else (when another user took that
// name) ~/.cache/tolvaren-holds in the home folder the user database gives. Made 0700 when
// missing; a descriptor, or -1 when neither can be had.
int openHoldsFolder();
#endif

class FolderHold {
 public:
  enum class Outcome {
    Held,        // this hold has it
    Busy,        // another holder has it
    Unavailable  // the folder cannot be opened or the system cannot hold it: nothing is held
  };
  FolderHold() = default;
  FolderHold(FolderHold&& other) noexcept;
  FolderHold& operator=(FolderHold&& other) noexcept;
  ~FolderHold();
  // `dir` must exist.
  static Outcome take(const std::string& dir, FolderHold& hold);
  // Whether another holder has the folder now.
  static bool heldElsewhere(const std::string& dir);

 private:
  std::intptr_t handle_ = -1;
  std::intptr_t folder_ = -1;  // POSIX: the held folder, open so that its inode stays its own
  std::intptr_t holds_ = -1;   // POSIX: the folder of the hold's file, which goes as it ends
};

// The local calendar time of a moment.
struct tm localTime(long long unixSeconds);

}  // namespace tolvaren::os
