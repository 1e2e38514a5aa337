// The update manifest the game web server publishes, and the plan made from it: which of the
// listed files the install directory lacks or holds in another form.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http.h"
#include "result.h"

namespace tolvaren {

// What of a manifest is read: about 300,000 entries of real files fit in its text.
inline constexpr size_t kManifestReplyLimit = 64 << 20;
inline constexpr size_t kMaxManifestEntries = 500'000;

struct FileEntry {
  std::string Path;    // "path": relative to the install directory, '/'-separated
  int64_t Size = 0;    // "size"
  std::string SHA256;  // "sha256": 64 hex digits, either case
  std::string URL;     // "url": this file's own address, empty when derived
};

struct Manifest {
  std::string App;               // "app"
  std::string Version;           // "version"
  std::string BaseURL;           // "base_url"
  std::vector<FileEntry> Files;  // "files"
};

// Reads the first JSON value of the stream (white space may precede it, what follows is not
// examined) into a Manifest. Keys match without regard to case, the last duplicate wins,
// unknown keys are ignored, null leaves a member empty; a wrong type or a negative size fails
// the whole body. Memory holds the decoded records only, at most kMaxManifestEntries of them.
Result<Manifest> decodeManifest(std::istream& in);
Result<Manifest> decodeManifest(std::string_view body);

// GET of `origin` + manifestPath, decoded; prints "Manifest OK. base_url: ..." on success.
Result<Manifest> fetchManifest(http::Client& client, const std::string& origin,
                               const std::string& manifestPath);

// Whether an entry is passed over: its base name (after trailing separators, '/' or '\')
// begins with '.', which also covers ".", ".." and the empty path.
bool skippable(std::string_view manifestPath);

// The local file a manifest path stands for: strictly below installDir at any depth, or an
// error naming the manifest path when it climbs out or names installDir itself.
Result<std::string> targetPath(const std::string& installDir, const std::string& manifestPath);

// Lexical clean-up of a path: repeated separators, "." elements and ".." elements with what
// they cancel go, and '/' separates what is left (the platform's separators are read: '\' too on
// Windows); "" becomes ".".
std::string cleanPath(std::string_view path);

// How planning judges one entry before any digest is taken.
struct EntryCheck {
  enum class Verdict {
    Skip,     // passed over (its last element begins with '.')
    Refused,  // leads out of the install folder, or writes a file another entry writes
    Missing,  // no regular file at the target
    Size,     // a regular file of another size
    Digest,   // a regular file of the listed size: its digest decides
  };
  Verdict verdict = Verdict::Missing;
  std::string target;
  int64_t diskSize = 0;          // for Size
  std::optional<Error> refusal;  // for Refused
};

// Judges every entry, in manifest order, reading only file information; the manifest tool's
// `verify` reports from the same judgement as planning acts on.
std::vector<EntryCheck> checkEntries(const Manifest& manifest, const std::string& installDir);

// Whether an entry that must be fetched can be: its temporary file needs a valid name too.
Status downloadable(const FileEntry& entry, const EntryCheck& check);

struct Plan {
  std::vector<FileEntry> files;  // in manifest order
  int64_t total = 0;             // the manifest sizes of the planned entries
};

// Compares every entry with the disk (size first, then the digest) and returns the entries to
// fetch. Prints "Skip: PATH" for each skipped entry, in manifest order. A file that cannot be
// examined is planned; only a path that climbs out is an error.
Result<Plan> planFiles(const Manifest& manifest, const std::string& installDir);

}  // namespace tolvaren
