// The run's manifest from the game web server, by one road whether it is signed or not: where it
// lives (resolved once), its exact bytes, with update keys its signature over them, then its
// records.
#pragma once

#include <string>
#include <vector>

#include "base/minisign.h"
#include "base/result.h"
#include "net/http.h"
#include "update/manifest.h"

namespace tolvaren {

// Where a run's manifest and files come from.
struct ManifestSource {
  std::string origin;         // the game web server (IPConnect)
  std::string path;           // the manifest's path on it, as given: "/client/manifest.php"
  std::string signaturePath;  // the signature's, beside it: path + ".minisig"
  std::string fileName;       // the name a signature must be made for: "manifest.php"
  std::string
      fileBase;  // where entries without a "url" of their own lie: origin + "/client/files/"
};
ManifestSource manifestSource(const std::string& origin, const std::string& path);

// What a manifest must prove. Without keys nothing is asked; with them the signature comes
// first (a manifest without one is not even fetched), nothing of the manifest is decoded before
// its exact bytes verify, the signing time may not be older than the one `installDir` accepted
// last, and a newer one is recorded there before any file is fetched.
struct ManifestTrust {
  std::vector<minisign::PublicKey> keys = {};
  std::string installDir = {};
};

// The manifest, decoded; prints "Manifest OK. base_url: ..." once it counts. Every request ends
// when its server sends nothing for `stallTimeoutMs` (0: no limit).
Result<Manifest> fetchManifest(http::Client& client, const ManifestSource& source,
                               const ManifestTrust& trust = {}, long stallTimeoutMs = 0);

}  // namespace tolvaren
