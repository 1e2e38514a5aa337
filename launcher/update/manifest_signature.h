// The operator's signature on the update manifest: with an update key built in, a run acts only
// on a manifest whose minisign signature (published beside it as PATH.minisig) verifies with
// that key and that was signed no earlier than the last one this client folder accepted.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/minisign.h"
#include "base/result.h"
#include "net/http.h"

namespace tolvaren {

// What of a signature file is read: minisign's own are under 1.5 KiB with the longest comments.
inline constexpr size_t kSignatureReplyLimit = 4 << 10;

// Where a client folder keeps the newest signing time it accepted (a dot-named file, which
// manifests pass over).
inline constexpr const char* kAcceptedTimestampFile = ".tolvaren-manifest-time";

// The signature published for the manifest at `origin` + manifestPath: that address with
// ".minisig" appended. Every failure reads "manifest signature: ..."; a stalled request keeps
// its kind. `stallTimeoutMs` as http::RequestOptions has it (0: none).
Result<minisign::Signature> fetchManifestSignature(http::Client& client, const std::string& origin,
                                                   const std::string& manifestPath,
                                                   long stallTimeoutMs = 0);

// Checks `sig` over the exact manifest bytes with one of `keys`, then its trusted comment;
// returns the signing time from the trusted comment's "timestamp:" field.
Result<int64_t> checkManifestSignature(const std::vector<minisign::PublicKey>& keys,
                                       const minisign::Signature& sig, std::string_view manifest);

// The newest signing time `installDir` accepted, 0 when it has none yet.
Result<int64_t> acceptedTimestamp(const std::string& installDir);
// Keeps `timestamp` as the newest accepted; the record is replaced whole and made durable.
Status recordAcceptedTimestamp(const std::string& installDir, int64_t timestamp);

}  // namespace tolvaren
