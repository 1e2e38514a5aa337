// The update manifest the game web server publishes: its records, decoded as they stream in.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "net/http.h"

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

struct ManifestSource;  // update/manifest_fetch.h

// The manifest's GET; a status other than 200 is an error (ErrorKind::ServerBusy for 408, 429,
// 500, 502, 503, 504). `stallTimeoutMs` as http::RequestOptions has it (0: none).
Result<http::Response> requestManifest(http::Client& client, const ManifestSource& source,
                                       long stallTimeoutMs = 0);
// Its body decoded as it streams in: nothing after the first JSON value is waited for.
Result<Manifest> decodeManifestBody(http::Body& body);
// Its body kept whole as it came (at most kManifestReplyLimit bytes), for a signature check
// before anything of it is decoded.
Result<std::string> readManifestText(http::Body& body);

}  // namespace tolvaren
