/*
 * Gets a manifest's detached signature from the server, judges it against the manifest's bytes,
 * and keeps the accepted signing time in a small file in the install folder. The check hands back
 * the signing time but does not compare it with the stored one: that is left to the caller, which
 * has to read the record, compare, and write the newer time. Failures of the fetch, the check and
 * the reading of the record carry one common prefix, while those of writing it come back as the
 * file helpers word them.
 */
#include "update/manifest_signature.h"

#include "update/manifest_fetch.h"

#include <cerrno>
#include <cstdlib>

#include "base/fdio.h"
#include "base/strformat.h"
#include "base/unique_fd.h"
#include "base/utf8.h"
#include "local/files.h"
#include "net/requests.h"
#include "net/retry_after.h"
#include "os/os.h"

namespace tolvaren {
namespace {

Error signatureError(const std::string& reason, ErrorKind kind = ErrorKind::General) {
  return Error("manifest signature: " + reason, kind);
}

// Keeps the cause's kind and retry delay along with its text, so that a caller deciding whether
// and when to try again still sees them behind the prefix.
Error signatureError(const Error& cause) {
  return signatureError(cause.text(), cause.kind()).withRetryAfterMs(cause.retryAfterMs());
}

std::string recordPath(const std::string& installDir) {
  return installDir + "/" + kAcceptedTimestampFile;
}

Error badRecord(const std::string& path, const std::string& what) {
  return signatureError("the record of the installed update (" + path + ") " + what +
                        "; remove it to accept the server's manifest");
}

// Built by appending: GCC 12 at -O3 takes literal + temporary string for an overlapping copy.
std::string inQuotes(std::string_view text) {
  std::string out = "\"";
  out += quotedPrefix(text);
  out += '"';
  return out;
}

}  // namespace

Result<minisign::Signature> fetchManifestSignature(http::Client& client,
                                                   const ManifestSource& source,
                                                   long stallTimeoutMs) {
  auto response =
      httpGET(client, source.origin, source.signaturePath,
              {.redirects = http::Redirects::KeepHttps, .stallTimeoutMs = stallTimeoutMs});
  if (!response) return signatureError(response.error());
  if (response->status != 200)
    return signatureError(
        http::busyError(Error(strformat("none published (http %d)", response->status)), *response));
  std::string text;
  if (Status read = response->body.readAll(text, kSignatureReplyLimit, "signature"); !read) {
    // A failed read that filled the text up to the limit means the reply was too large; with less
    // text than that, the read's own error is the better explanation.
    if (text.size() >= kSignatureReplyLimit)
      return signatureError(strformat("larger than %zu KiB, the most the launcher reads",
                                      kSignatureReplyLimit >> 10));
    return signatureError(read.error());
  }
  auto sig = minisign::decodeSignature(text);
  if (!sig) return signatureError("does not decode: " + sig.error().text());
  return sig;
}

std::string manifestFileName(std::string_view manifestPath) {
  // The query goes before the last slash is sought, since it may hold slashes too:
  // "/client/manifest.php?x=a/b" gives "manifest.php", not "b". A path ending in a slash gives an
  // empty name.
  manifestPath = manifestPath.substr(0, manifestPath.find_first_of("?#"));
  const size_t slash = manifestPath.rfind('/');
  return std::string(slash == std::string_view::npos ? manifestPath
                                                     : manifestPath.substr(slash + 1));
}

Result<int64_t> checkManifestSignature(const std::vector<minisign::PublicKey>& keys,
                                       const minisign::Signature& sig, std::string_view manifest,
                                       const SignatureExpectation& expect) {
  // This comes before any look at the trusted comment, whose time and file name mean nothing until
  // the signature over them has verified.
  switch (minisign::verify(keys, sig, manifest)) {
    case minisign::Verdict::Valid:
      break;
    case minisign::Verdict::UnknownKey:
      return signatureError("made with key " + minisign::keyIdText(sig.keyId) +
                            ", not the update key of this launcher");
    case minisign::Verdict::BadSignature:
      return signatureError("does not verify: the manifest is not the one signed");
    case minisign::Verdict::BadTrustedComment:
      return signatureError("the trusted comment does not verify");
  }
  // Without a signing time an old manifest could be replayed over a newer install.
  const auto timestamp = minisign::timestampOf(sig.trustedComment);
  if (!timestamp) return signatureError("no timestamp in the trusted comment");
  const auto name = minisign::fileNameOf(sig.trustedComment);
  if (!name) return signatureError("no file name in the trusted comment");
  if (*name != expect.fileName)
    return signatureError("made for " + inQuotes(*name) + ", not for " + inQuotes(expect.fileName));
  // The tolerance itself still passes: with a clock at 1000000, a time of 1086400 is taken and
  // 1086401 refused. Times in the past are not limited here.
  if (*timestamp > expect.now && *timestamp - expect.now > kSigningTimeTolerance)
    return signatureError(strformat(
        "signed at %lld, more than a day ahead of this computer's clock (%lld); check its date",
        static_cast<long long>(*timestamp), static_cast<long long>(expect.now)));
  return *timestamp;
}

Result<int64_t> acceptedTimestamp(const std::string& installDir) {
  const std::string path = recordPath(installDir);
  UniqueFd fd(os::openOwnFile(path));
  if (!fd) {
    // A record put there by another hand is never taken for none: that would let an older
    // manifest back in. The player removes it, and the next signed manifest writes it anew.
    switch (const int err = errno) {
      // A folder that does not exist yet ends here as well, so a first install starts from 0.
      case ENOENT:
        return int64_t{0};
      case ELOOP:
        return badRecord(path, "is a link");
      case EPERM:
        return badRecord(path, "belongs to another user");
      case EINVAL:
        return badRecord(path, "is not a regular file");
      default:
        return signatureError(pathError("open", path, err).text());
    }
  }
  // One byte less than the buffer is read, so the zeroed last byte always ends the text for
  // strtoll.
  char text[32] = {};
  const int64_t n = os::readAt(fd.get(), text, sizeof text - 1, 0);
  char* end = nullptr;
  // strtoll reports an overflow only through errno, so an old value must not linger.
  errno = 0;
  // When nothing was read, end stays null; the test of n below comes first and keeps it from being
  // dereferenced. Text such as "12x" fails because end stops at the 'x'.
  const long long value = n > 0 ? std::strtoll(text, &end, 10) : -1;
  // Written whole by recordAcceptedTimestamp: anything else was put there by another hand, and
  // taking it for 0 would let an old manifest back in.
  if (n <= 0 || errno != 0 || value < 0 || end == text || (*end != '\n' && *end != '\0'))
    return badRecord(path, "is unreadable");
  return static_cast<int64_t>(value);
}

// Writes the time it is given without looking at the record in place, so passing an older one
// would lower the bar for later manifests.
Status recordAcceptedTimestamp(const std::string& installDir, int64_t timestamp) {
  if (Status made = makeDirs(installDir); !made) return made;
  const std::string path = recordPath(installDir);
  std::string tmp = path;
  UniqueFd fd(os::createTemporary(tmp));
  if (!fd) return pathError("create", tmp, errno);
  const std::string text = strformat("%lld\n", static_cast<long long>(timestamp));
  int err = writeAll(fd.get(), text.data(), text.size());
  // The data must reach the disk before the rename, or a crash could leave the record's name on an
  // empty or partial file.
  if (err == 0) err = os::syncFile(fd.get());
  // release() gives up ownership, so the destructor does not close the descriptor a second time.
  // The close runs even after a failed write, but its error counts only if nothing failed earlier.
  const bool closed = ::close(fd.release()) == 0;
  if (err == 0 && !closed) err = errno;
  if (err != 0) {
    os::removeFile(tmp);
    return pathError("write", tmp, err);
  }
  if (Status placed = atomicReplace(tmp, path); !placed) {
    os::removeFile(tmp);
    return placed;
  }
  return {};
}

}  // namespace tolvaren
