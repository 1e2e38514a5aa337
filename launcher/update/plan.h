// The plan made from a manifest: which of the listed files the install folder lacks or holds in
// another form, judged by size first and then by digest.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "os/os.h"
#include "update/manifest.h"

namespace tolvaren {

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
// Two entries whose names differ only in letter case are one file where the folder folds case
// (local/name_case.h asks it; `names` says it for tests).
std::vector<EntryCheck> checkEntries(const Manifest& manifest, const std::string& installDir);
std::vector<EntryCheck> checkEntries(const Manifest& manifest, const std::string& installDir,
                                     os::NameCase names);

// Whether an entry that must be fetched can be: its temporary file needs a valid name too.
Status downloadable(const FileEntry& entry, const EntryCheck& check);

struct Plan {
  std::vector<FileEntry> files;  // in manifest order
  int64_t total = 0;             // the manifest sizes of the planned entries, at most INT64_MAX
};

// Compares every entry with the disk (size first, then the digest) and returns the entries to
// fetch. Prints "Skip: PATH" for each skipped entry, in manifest order. A file that cannot be
// examined is planned; only a path that climbs out is an error.
Result<Plan> planFiles(const Manifest& manifest, const std::string& installDir);

}  // namespace tolvaren
