// What a cut download leaves beside its temporary file so that a later try asks only for the
// rest: which manifest entry the bytes belong to, and which copy on the server they came from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvaren {

struct ResumeRecord {
  std::string sha256;  // the manifest entry's digest and size: another entry, another file
  int64_t size = 0;
  std::string validator;  // the server's ETag (a strong one) or Last-Modified, sent as If-Range
};

// The record of "DIR/NAME.part": "DIR/.NAME.part.resume". Dot-named, so that no manifest entry
// can ever be installed under its name.
std::string resumeRecordPath(const std::string& partPath);
// For a record's base name (".NAME.part.resume"), the base name of its temporary file
// ("NAME.part"); empty for any other name.
std::string partNameOfRecord(std::string_view recordName);
// Written anew, never through a link; a record cut off half way reads as none. False when it
// could not be written: the download goes on, and only a later try starts from zero.
bool writeResumeRecord(const std::string& partPath, const ResumeRecord& record);
// The record, when one of this user's, whole and well-formed, stands there.
std::optional<ResumeRecord> readResumeRecord(const std::string& partPath);
void removeResumeRecord(const std::string& partPath);

// Whether a server's validator can travel in an If-Range header: a strong ETag or a date, of
// printable ASCII, not too long. A weak ETag ("W/...") never proves two copies the same.
bool usableValidator(const std::string& validator);

}  // namespace tolvaren
