/*
 * Keeps what a cut download needs to continue as four lines of text: heading, digest, size and
 * validator. Writing and reading apply the same digest and validator checks, and on reading
 * whatever fails one counts as no record. For temporary files named in ".part", the two name
 * functions undo each other, so a sweep can get from a record back to its file.
 */
#include "update/resume_record.h"

#include <cerrno>
#include <sstream>

#include "base/fdio.h"
#include "base/unique_fd.h"
#include "os/os.h"

namespace tolvaren {
namespace {

constexpr std::string_view kPartSuffix = ".part", kRecordSuffix = ".resume";
constexpr std::string_view kHeading = "tolvaren-resume 1";
constexpr size_t kMostRecordBytes = 4096;
constexpr size_t kMostValidatorBytes = 512;

bool isDigest(const std::string& text) {
  if (text.size() != 64) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

}  // namespace

std::string resumeRecordPath(const std::string& partPath) {
  const size_t slash = partPath.find_last_of("/\\");
  const size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
  return partPath.substr(0, nameAt) + "." + partPath.substr(nameAt) + std::string(kRecordSuffix);
}

std::string partNameOfRecord(std::string_view recordName) {
  // The two suffixes and the dot make 13 characters, so a name must have 14 or more:
  // "..part.resume" would leave nothing before ".part".
  if (recordName.size() <= 1 + kPartSuffix.size() + kRecordSuffix.size() ||
      recordName.front() != '.' || !recordName.ends_with(kRecordSuffix))
    return {};
  const std::string_view part = recordName.substr(1, recordName.size() - 1 - kRecordSuffix.size());
  return part.ends_with(kPartSuffix) ? std::string(part) : std::string();
}

bool usableValidator(const std::string& validator) {
  if (validator.empty() || validator.size() > kMostValidatorBytes) return false;
  if (validator.starts_with("W/")) return false;
  for (const char c : validator) {
    // Where char is signed, bytes above 0x7f are negative and fail the first test. Line breaks
    // fail it too, which keeps the validator on its one line of the record.
    if (c < 0x20 || c > 0x7e) return false;
  }
  return true;
}

bool writeResumeRecord(const std::string& partPath, const ResumeRecord& record) {
  if (!usableValidator(record.validator) || !isDigest(record.sha256) || record.size < 0)
    return false;
  const std::string path = resumeRecordPath(partPath);
  if (const int err = os::removeFile(path); err != 0 && err != ENOENT) return false;
  UniqueFd fd(os::createFresh(path));
  if (!fd) return false;
  std::ostringstream text;
  text << kHeading << '\n'
       << record.sha256 << '\n'
       << record.size << '\n'
       << record.validator << '\n';
  const std::string bytes = text.str();
  if (writeAll(fd.get(), bytes.data(), bytes.size()) != 0) {
    // Closed before the removal, because some platforms will not delete an open file.
    fd.reset();
    os::removeFile(path);
    return false;
  }
  return true;
}

std::optional<ResumeRecord> readResumeRecord(const std::string& partPath) {
  UniqueFd fd(os::openOwnFile(resumeRecordPath(partPath)));
  if (!fd) return std::nullopt;
  // One byte above the limit, so that a file too long shows itself instead of being read as a cut
  // one.
  std::string bytes(kMostRecordBytes + 1, '\0');
  const int64_t n = os::readAt(fd.get(), bytes.data(), bytes.size(), 0);
  if (n <= 0 || static_cast<size_t>(n) > kMostRecordBytes) return std::nullopt;
  bytes.resize(static_cast<size_t>(n));
  if (bytes.back() != '\n') return std::nullopt;  // cut off while it was written
  std::istringstream in(bytes);
  std::string heading, size;
  ResumeRecord record;
  // The peek refuses a fifth line.
  if (!std::getline(in, heading) || heading != kHeading || !std::getline(in, record.sha256) ||
      !std::getline(in, size) || !std::getline(in, record.validator) || in.peek() != EOF)
    return std::nullopt;
  // Eighteen digits fit in 64 bits, so stoll below cannot throw.
  if (!isDigest(record.sha256) || !usableValidator(record.validator) || size.empty() ||
      size.size() > 18 || size.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  record.size = std::stoll(size);
  return record;
}

void removeResumeRecord(const std::string& partPath) {
  os::removeFile(resumeRecordPath(partPath));
}

}  // namespace tolvaren
