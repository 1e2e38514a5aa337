#include "update/manifest_fetch.h"

#include <chrono>

#include "base/console.h"
#include "base/quoted_name.h"
#include "update/manifest_signature.h"

namespace tolvaren {

ManifestSource manifestSource(const std::string& origin, const std::string& path) {
  return {origin, path, path + ".minisig", manifestFileName(path), origin + "/client/files/"};
}

namespace {

// A signed manifest's signing time and the one its client folder accepted last.
struct SigningTimes {
  int64_t signedAt = 0, accepted = 0;
};

// The times of `text`, once its signature verifies and it is no older than the one the client
// folder accepted last.
Result<SigningTimes> checkSigned(const minisign::Signature& sig, const std::string& text,
                                 const ManifestSource& source, const ManifestTrust& trust) {
  const SignatureExpectation expect{source.fileName,
                                    std::chrono::duration_cast<std::chrono::seconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count()};
  auto signedAt = checkManifestSignature(trust.keys, sig, text, expect);
  if (!signedAt) return signedAt.error();
  auto accepted = acceptedTimestamp(trust.installDir);
  if (!accepted) return accepted.error();
  if (*signedAt < *accepted) return Error("manifest signature: older than the installed update");
  return SigningTimes{*signedAt, *accepted};
}

// A signed manifest: its exact bytes checked with its signature before anything of them is
// decoded, and a newer signing time kept before any file is fetched, so that a run that breaks
// off later still bars the older ones.
Result<Manifest> decodeSigned(http::Body& body, const minisign::Signature& sig,
                              const ManifestSource& source, const ManifestTrust& trust) {
  auto text = readManifestText(body);
  if (!text) return text.error();
  auto times = checkSigned(sig, *text, source, trust);
  if (!times) return times.error();
  auto manifest = decodeManifest(std::string_view(*text));
  if (!manifest) return manifest.error();
  if (times->signedAt > times->accepted) {
    if (Status kept = recordAcceptedTimestamp(trust.installDir, times->signedAt); !kept)
      return kept.error();
  }
  return manifest;
}

}  // namespace

Result<Manifest> fetchManifest(http::Client& client, const ManifestSource& source,
                               const ManifestTrust& trust, long stallTimeoutMs) {
  // The signature first: a manifest without one is not even fetched.
  Result<minisign::Signature> sig = Error("no signature asked for");
  if (!trust.keys.empty()) {
    sig = fetchManifestSignature(client, source, stallTimeoutMs);
    if (!sig) return sig.error();
  }
  auto response = requestManifest(client, source, stallTimeoutMs);
  if (!response) return response.error();
  auto manifest = trust.keys.empty() ? decodeManifestBody(response->body)
                                     : decodeSigned(response->body, *sig, source, trust);
  if (!manifest) return manifest.error();
  console::println("Manifest OK. base_url:", quotedName(manifest->BaseURL));
  return manifest;
}

}  // namespace tolvaren
