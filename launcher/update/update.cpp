#include "update/update.h"

#include <algorithm>
#include <chrono>
#include <unordered_set>
#include <utility>

#include "base/console.h"
#include "base/events.h"
#include "base/json_out.h"
#include "base/quoted_name.h"
#include "base/strformat.h"
#include "local/name_case.h"
#include "net/url.h"
#include "update/download.h"
#include "update/finisher.h"
#include "update/manifest.h"
#include "update/manifest_paths.h"
#include "update/manifest_signature.h"
#include "update/plan.h"
#include "update/stale_parts.h"

namespace tolvaren {

std::string buildFileURL(const std::string& manifestBase, const std::string& manifestPath,
                         const std::string& serverFileBase) {
  std::string base = serverFileBase.compare(0, 4, "http") == 0 ? serverFileBase : manifestBase;
  while (!base.empty() && base.back() == '/') base.pop_back();
  const size_t start = manifestPath.find_first_not_of('/');
  // Each segment encoded, as the manifest tool writes a file's own address: "100%.txt",
  // "a#b.dat" and "q?x.cfg" are names, not escapes, fragments or queries.
  return base + "/" +
         (start == std::string::npos ? std::string() : url::encodePath(manifestPath.substr(start)));
}

namespace {

// The signature first: a manifest without one is not even fetched. Nothing of the manifest is
// decoded before its exact bytes verify, and nothing in the folder changes on a refusal.
Result<Manifest> fetchSignedManifest(http::Client& client, const std::string& origin,
                                     const std::string& manifestPath, const std::string& installDir,
                                     const std::vector<minisign::PublicKey>& keys,
                                     long stallTimeoutMs) {
  auto sig = fetchManifestSignature(client, origin, manifestPath, stallTimeoutMs);
  if (!sig) return sig.error();
  auto text = fetchManifestText(client, origin, manifestPath, stallTimeoutMs);
  if (!text) return text.error();
  const SignatureExpectation expect{manifestFileName(manifestPath),
                                    std::chrono::duration_cast<std::chrono::seconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count()};
  auto signedAt = checkManifestSignature(keys, *sig, *text, expect);
  if (!signedAt) return signedAt.error();
  auto accepted = acceptedTimestamp(installDir);
  if (!accepted) return accepted.error();
  if (*signedAt < *accepted) return Error("manifest signature: older than the installed update");
  auto manifest = decodeManifest(std::string_view(*text));
  if (!manifest) return manifest.error();
  // Kept before any file is fetched: a run that breaks off later still bars the older ones.
  if (*signedAt > *accepted) {
    if (Status kept = recordAcceptedTimestamp(installDir, *signedAt); !kept) return kept.error();
  }
  console::println("Manifest OK. base_url:", quotedName(manifest->BaseURL));
  return manifest;
}

// What sweepPartFiles tells apart: the temporary file of each planned entry, that of every
// other entry, and the listed files themselves.
PartNames partNames(const Manifest& manifest, const Plan& plan, const std::string& installDir,
                    os::NameCase names) {
  PartNames parts;
  for (const FileEntry& entry : plan.files) {
    if (auto target = targetPath(installDir, entry.Path))
      parts.planned.insert(os::nameKey(target->append(kPartSuffix), names));
  }
  for (const FileEntry& entry : manifest.Files) {
    if (skippable(entry.Path)) continue;
    auto target = targetPath(installDir, entry.Path);
    if (!target) continue;
    parts.listed.insert(os::nameKey(*target, names));
    std::string part = os::nameKey(target->append(kPartSuffix), names);
    if (parts.planned.count(part) == 0) parts.entries.insert(std::move(part));
  }
  return parts;
}

}  // namespace

namespace {

// The run's files, one after another: each downloaded (with its retries) and handed to the
// finisher: every entry of `plan`, or only those of `again`, which did not match once and are
// fetched again from zero.
Status fetchFiles(http::Client& client, const EventSink& events, const std::string& origin,
                  const Manifest& manifest, const Plan& plan, const std::string& installDir,
                  const RunOptions& options, Progress& progress, FileFinisher& finisher,
                  const std::vector<size_t>& again) {
  const std::string serverFileBase = origin + "/client/files/";
  const std::string root = cleanPath(installDir);
  const bool refetch = !again.empty();
  const size_t count = refetch ? again.size() : plan.files.size();
  for (size_t i = 0; i < count; ++i) {
    if (finisher.failed()) break;
    const size_t index = refetch ? again[i] : i;
    const FileEntry& entry = plan.files[index];
    std::string status = "Downloading ";
    status += quotedName(entry.Path);
    events.emit("update:status", toJson(status));
    const std::string url =
        entry.URL.empty() ? buildFileURL(manifest.BaseURL, entry.Path, serverFileBase) : entry.URL;
    auto target = targetPath(installDir, entry.Path);
    if (!target) return target.error();
    console::println("Downloading:", quotedName(url), "->", quotedName(*target));
    // A file fetched again was counted in full the first time.
    progress.nextFile(refetch ? entry.Size : 0);
    // Fetched again: from zero, with nothing of the last try continued.
    const FetchOptions fetch{options.stallTimeoutMs, options.maxBytesPerSecond,
                             refetch ? std::string() : entry.SHA256};
    std::optional<PartFile> part;
    bool first = true;
    const Status fetched = withRetries(options.retry, events, &finisher.failed(), [&]() -> Status {
      if (!std::exchange(first, false)) events.emit("update:status", toJson(status));
      auto got = fetchPart(client, url, *target, progress, &finisher.failed(),
                           SizeBound{entry.Size, entry.Path}, root, fetch);
      if (!got) return got.error();
      part.emplace(std::move(*got));
      return {};
    });
    if (!fetched) return fetched;
    finisher.push({std::move(*part), entry.Path, entry.SHA256, entry.Size, !refetch, index});
  }
  return {};
}

}  // namespace

Status runUpdate(http::Client& client, const EventSink& events, const std::string& origin,
                 const std::string& manifestPath, const std::string& installDir,
                 const FreeSpaceQuery& freeSpace, const std::vector<minisign::PublicKey>& keys,
                 const RunOptions& options) {
  Result<Manifest> manifest = Error("no manifest");
  const Status got = withRetries(options.retry, events, nullptr, [&]() -> Status {
    manifest = keys.empty() ? fetchManifest(client, origin, manifestPath, options.stallTimeoutMs)
                            : fetchSignedManifest(client, origin, manifestPath, installDir, keys,
                                                  options.stallTimeoutMs);
    return manifest ? Status() : Status(manifest.error());
  });
  if (!got) return got;
  auto plan = planFiles(*manifest, installDir);
  if (!plan) return plan.error();
  // The launcher's temporary files of earlier runs go, unless this run downloads their
  // entries; those it keeps return their space as it does.
  const std::string root = cleanPath(installDir);
  const os::NameCase names = folderNameCase(installDir);
  const int64_t keptParts =
      sweepPartFiles(root, partNames(*manifest, *plan, installDir, names), names);

  if (plan->files.empty()) {
    events.emit("update:status", Json("Up to date"));
    events.emit("update:totalProgress", jsonNumber(1));
    console::println("No files to download.");
    return {};
  }
  // A disk that fills half way would leave a run that fails on every start.
  const int64_t needed = std::max<int64_t>(0, plan->total - keptParts);
  if (Status room = checkRoom(installDir, needed, freeSpace); !room) return room;

  // Files are downloaded strictly one after another; each one's sync, rename and verification
  // run behind, on the finisher's thread, while the next one downloads. Those that did not
  // match are fetched once more when the others are done.
  Progress progress(events, plan->total);
  FileFinisher finisher;
  Status fetched = fetchFiles(client, events, origin, *manifest, *plan, installDir, options,
                              progress, finisher, {});
  // A file that failed behind the downloads comes before any later download's failure.
  if (Status finished = finisher.finish(); !finished) return finished;
  if (!fetched) return fetched;
  if (const std::vector<size_t> again = finisher.takeMismatched(); !again.empty()) {
    fetched = fetchFiles(client, events, origin, *manifest, *plan, installDir, options, progress,
                         finisher, again);
    if (Status finished = finisher.finish(); !finished) return finished;
    if (!fetched) return fetched;
  }

  events.emit("update:status", Json("Ready"));
  events.emit("update:totalProgress", jsonNumber(1));
  console::println("Update completed in:", installDir);
  return {};
}

}  // namespace tolvaren
