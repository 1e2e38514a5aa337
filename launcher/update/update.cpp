#include "update/update.h"

#include <algorithm>
#include <optional>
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
#include "update/manifest_fetch.h"
#include "update/manifest_paths.h"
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

// One run, from the manifest down to the disk: each step below takes what the one before left
// in the object and goes no further back.
class UpdateRun {
 public:
  UpdateRun(http::Client& client, const EventSink& events, const UpdateRequest& request)
      : client_(client),
        events_(events),
        request_(request),
        source_(manifestSource(request.origin, request.manifestPath)),
        root_(cleanPath(request.installDir)) {}

  Status run() {
    if (Status got = fetchManifest(); !got) return got;
    auto plan = planFiles(manifest_, request_.installDir);
    if (!plan) return plan.error();
    plan_ = std::move(*plan);
    const int64_t keptParts = sweepParts();
    if (plan_.files.empty()) {
      events_.emit("update:status", Json("Up to date"));
      events_.emit("update:totalProgress", jsonNumber(1));
      console::println("No files to download.");
      return {};
    }
    // A disk that fills half way would leave a run that fails on every start.
    const int64_t needed = std::max<int64_t>(0, plan_.total - keptParts);
    if (Status room = checkRoom(request_.installDir, needed, request_.freeSpace); !room)
      return room;
    if (Status fetched = fetchAll(); !fetched) return fetched;
    events_.emit("update:status", Json("Ready"));
    events_.emit("update:totalProgress", jsonNumber(1));
    console::println("Update completed in:", request_.installDir);
    return {};
  }

 private:
  Status fetchManifest() {
    Result<Manifest> manifest = Error("no manifest");
    const ManifestTrust trust{request_.keys, request_.installDir};
    const Status got = withRetries(request_.options.retry, events_, nullptr, [&]() -> Status {
      manifest = tolvaren::fetchManifest(client_, source_, trust, request_.options.stallTimeoutMs);
      return manifest ? Status() : Status(manifest.error());
    });
    if (!got) return got;
    manifest_ = std::move(*manifest);
    return {};
  }

  // The launcher's temporary files of earlier runs go, unless this run downloads their entries;
  // those it keeps return their space as it does.
  int64_t sweepParts() {
    const os::NameCase names = folderNameCase(request_.installDir);
    return sweepPartFiles(root_, partNames(manifest_, plan_, request_.installDir, names), names);
  }

  // Files are downloaded strictly one after another; each one's sync, rename and verification
  // run behind, on the finisher's thread, while the next one downloads. Those that did not
  // match are fetched once more when the others are done.
  Status fetchAll() {
    progress_.emplace(events_, plan_.total);
    finisher_.emplace();
    Status fetched = fetchFiles({});
    // A file that failed behind the downloads comes before any later download's failure.
    if (Status finished = finisher_->finish(); !finished) return finished;
    if (!fetched) return fetched;
    if (const std::vector<size_t> again = finisher_->takeMismatched(); !again.empty()) {
      fetched = fetchFiles(again);
      if (Status finished = finisher_->finish(); !finished) return finished;
      if (!fetched) return fetched;
    }
    return {};
  }

  // Every entry of the plan, or only those of `again`, which did not match once and are
  // fetched again from zero, each with its retries and handed to the finisher.
  Status fetchFiles(const std::vector<size_t>& again) {
    const bool refetch = !again.empty();
    const size_t count = refetch ? again.size() : plan_.files.size();
    for (size_t i = 0; i < count && !finisher_->failed(); ++i) {
      const size_t index = refetch ? again[i] : i;
      if (Status s = fetchFile(plan_.files[index], index, refetch); !s) return s;
    }
    return {};
  }

  Status fetchFile(const FileEntry& entry, size_t index, bool refetch) {
    const std::string status = "Downloading " + quotedName(entry.Path);
    events_.emit("update:status", toJson(status));
    auto target = targetPath(request_.installDir, entry.Path);
    if (!target) return target.error();
    const RunOptions& options = request_.options;
    const DownloadRequest file{
        .url = entry.URL.empty() ? buildFileURL(manifest_.BaseURL, entry.Path, source_.fileBase)
                                 : entry.URL,
        .target = *target,
        .within = root_,
        .maxBytes = entry.Size,
        .manifestPath = entry.Path,
        // Fetched again: from zero, with nothing of the last try continued.
        .sha256 = refetch ? std::string() : entry.SHA256,
        .stallTimeoutMs = options.stallTimeoutMs,
        .maxBytesPerSecond = options.maxBytesPerSecond};
    console::println("Downloading:", quotedName(file.url), "->", quotedName(file.target));
    // A file fetched again was counted in full the first time.
    progress_->nextFile(refetch ? entry.Size : 0);
    std::optional<PartFile> part;
    bool first = true;
    const Status fetched =
        withRetries(options.retry, events_, &finisher_->failed(), [&]() -> Status {
          if (!std::exchange(first, false)) events_.emit("update:status", toJson(status));
          auto got = fetchPart(client_, file, *progress_, &finisher_->failed());
          if (!got) return got.error();
          part.emplace(std::move(*got));
          return {};
        });
    if (!fetched) return fetched;
    finisher_->push({std::move(*part), entry.Path, entry.SHA256, entry.Size, !refetch, index});
    return {};
  }

  http::Client& client_;
  const EventSink& events_;
  const UpdateRequest& request_;
  const ManifestSource source_;  // the addresses, resolved once
  const std::string root_;       // the install folder as cleanPath leaves it
  Manifest manifest_;
  Plan plan_;
  std::optional<Progress> progress_;
  std::optional<FileFinisher> finisher_;  // with a thread of its own: made when files come
};

}  // namespace

Status runUpdate(http::Client& client, const EventSink& events, const UpdateRequest& request) {
  return UpdateRun(client, events, request).run();
}

}  // namespace tolvaren
