// The operator's signature on the update manifest: with an update key built in, a run acts only
// on a manifest whose minisign signature (published beside it as PATH.minisig) verifies with
// that key, was made for that manifest's file name, was signed no earlier than the last one this
// client folder accepted and not far ahead of the machine's clock.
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

struct ManifestSource;  // update/manifest_fetch.h

// The signature published beside the manifest (its address with ".minisig" appended). Every
// failure reads "manifest signature: ..."; a stalled request keeps its kind. `stallTimeoutMs` as
// http::RequestOptions has it (0: none).
Result<minisign::Signature> fetchManifestSignature(http::Client& client,
                                                   const ManifestSource& source,
                                                   long stallTimeoutMs = 0);

// How far ahead of the machine's clock a signing time may be. A clock set wrong by a time zone
// (a computer that keeps local time in its hardware clock) is off by up to 14 hours, and must
// not bar updates; a signature from further ahead, once accepted, would bar every manifest signed
// before it, so a mirror that kept one could lock players out until real time caught up. A day
// bounds that lock-out to a day.
inline constexpr int64_t kSigningTimeTolerance = 24 * 60 * 60;

// What a signature must say to count for the manifest asked for.
struct SignatureExpectation {
  // The manifest's name: minisign writes the signed file's name into the trusted comment
  // ("file:NAME"), so a manifest signed for another server, channel or platform under another
  // name is refused at this address.
  std::string fileName;
  int64_t now = 0;  // the machine's clock, in seconds since 1970
};

// The last segment of a manifest's path as written, without its query or fragment:
// "/client/manifest.php?x=1" names "manifest.php".
std::string manifestFileName(std::string_view manifestPath);

// Checks `sig` over the exact manifest bytes with one of `keys`, then its trusted comment: the
// file name `expect` asks for and a signing time no more than kSigningTimeTolerance ahead of
// `expect.now`. Returns the signing time from the trusted comment's "timestamp:" field.
Result<int64_t> checkManifestSignature(const std::vector<minisign::PublicKey>& keys,
                                       const minisign::Signature& sig, std::string_view manifest,
                                       const SignatureExpectation& expect);

// The newest signing time `installDir` accepted, 0 when it has none yet. Only a regular file of
// this user's, never reached through a link, counts as the record; anything else at its name
// (a link, even a dangling one, another user's file, a FIFO) fails with an error that says so,
// and never reads as "no record", which would let any older manifest in.
Result<int64_t> acceptedTimestamp(const std::string& installDir);
// Keeps `timestamp` as the newest accepted; the record is replaced whole and made durable.
Status recordAcceptedTimestamp(const std::string& installDir, int64_t timestamp);

}  // namespace tolvaren
