// tolvaren-manifest: the game operator's tool. It writes the update manifest for a client
// folder and checks a folder against a manifest, reading it back with the launcher's own
// decoder and path rules so that what it reports is what a player's launcher will do.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/fdio.h"
#include "base/quoted_name.h"
#include "base/sha256.h"
#include "base/strformat.h"
#include "base/utf8.h"
#include "build_settings.h"
#include "client_tree.h"
#include "local/files.h"
#include "options.h"
#include "os/os.h"
#include "update/manifest.h"
#include "update/manifest_paths.h"
#include "update/manifest_signature.h"
#include "update/plan.h"

namespace {

using namespace tolvaren;
using namespace tolvaren::manifest_tool;

constexpr int kExitDiffers = 1;
constexpr int kExitBadInput = 2;
// Below this a run is over before a bar would be read.
constexpr int64_t kProgressThreshold = 64ll << 20;

int fail(const std::string& text) {
  std::fprintf(stderr, "tolvaren-manifest: %s\n", escapeControls(text).c_str());
  return kExitBadInput;
}

// A bar on standard error while the digests run, only where someone watches a terminal.
class ProgressBar {
 public:
  ProgressBar(const char* label, int64_t total, const std::atomic<int64_t>& done, bool enabled)
      : label_(label), total_(total), done_(done) {
    if (enabled && total >= kProgressThreshold && ::isatty(STDERR_FILENO))
      thread_ = std::thread([this] { run(); });
  }
  ~ProgressBar() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
    std::fputs("\r\033[K", stderr);
  }

 private:
  void run() {
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, std::chrono::milliseconds(200), [this] { return stop_; })) {
      const int64_t done = done_.load(std::memory_order_relaxed);
      const double part = total_ > 0 ? std::min(1.0, double(done) / double(total_)) : 1.0;
      const double secs =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      constexpr int kWidth = 30;
      const int filled = static_cast<int>(part * kWidth);
      std::string bar(filled, '#');
      bar.append(kWidth - filled, '-');
      std::fprintf(stderr, "\r%s [%s] %3d%%  %.0f/%.0f MiB  %.0f MiB/s\033[K", label_, bar.c_str(),
                   static_cast<int>(part * 100), done / 1048576.0, total_ / 1048576.0,
                   secs > 0 ? done / 1048576.0 / secs : 0.0);
      std::fflush(stderr);
    }
  }

  const char* label_;
  int64_t total_;
  const std::atomic<int64_t>& done_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

Status writeText(int fd, const std::string& data, const std::string& name) {
  if (const int err = writeAll(fd, data.data(), data.size()); err != 0)
    return pathError("write", name, err);
  return {};
}

// The manifest replaces FILE whole or not at all, so a web server never serves half of one.
// Something that is not a plain file (/dev/null, a pipe) is written into, never replaced; a
// link keeps pointing where it did and its target is replaced.
constexpr size_t kMaxLauncherNameBytes = 250;  // 255 less ".part"

Status writeOutput(const std::string& requested, const std::string& text) {
  if (requested.empty() || requested == "-")
    return writeText(STDOUT_FILENO, text, "standard output");
  std::string output = requested;
  if (const os::Entry found = os::examine(requested); found.error == 0) {
    if (found.kind != os::Kind::File) {
      if (found.kind == os::Kind::Directory) return errorf("%s: a folder", requested.c_str());
      const int fd = os::openWrite(requested);
      if (fd < 0) return pathError("open", requested, errno);
      Status written = writeText(fd, text, requested);
      ::close(fd);
      return written;
    }
    if (auto real = os::realPath(requested)) output = *real;
  }
  // A fresh name beside the output (a name anyone could guess could be a planted link), with
  // the mode a plain create would give.
  std::string tmp = output;
  const int fd = os::createTemporary(tmp);
  if (fd < 0) return pathError("create", tmp, errno);
  Status st = writeText(fd, text, tmp);
  if (st) {
    if (const int err = os::syncFile(fd); err != 0) st = pathError("flush", tmp, err);
  }
  if (::close(fd) != 0 && st) st = pathError("close", tmp, errno);
  if (st) st = os::replace(tmp, output);
  if (!st) os::removeFile(tmp);
  return st;
}

// The manifest document: the settings, then every file in listing order.
nlohmann::ordered_json manifestDocument(const Options& o, const TreeListing& listing,
                                        const DigestRun& run) {
  nlohmann::ordered_json doc;
  doc["app"] = o.app;
  doc["version"] = o.version;
  doc["base_url"] = o.baseURL;
  doc["files"] = nlohmann::ordered_json::array();
  for (size_t i = 0; i < listing.files.size(); ++i) {
    nlohmann::ordered_json entry;
    entry["path"] = listing.files[i].path;
    entry["size"] = run.digests[i].size;
    entry["sha256"] = run.digests[i].sha256;
    if (!o.urlPrefix.empty()) entry["url"] = fileURL(o.urlPrefix, listing.files[i].path);
    doc["files"].push_back(std::move(entry));
  }
  return doc;
}

// The launcher downloads into NAME.part, which must itself be a valid name.
void warnOfLongNames(const TreeListing& listing) {
  for (const TreeFile& f : listing.files) {
    const size_t slash = f.path.find_last_of('/');
    const size_t nameBytes = f.path.size() - (slash == std::string::npos ? 0 : slash + 1);
    if (nameBytes > kMaxLauncherNameBytes)
      std::fprintf(stderr,
                   "tolvaren-manifest: warning: %s: the name is longer than %zu bytes, and the "
                   "launcher cannot download it\n",
                   f.path.c_str(), kMaxLauncherNameBytes);
  }
}

int makeManifest(const Options& o) {
  auto listing = listClientTree(o.operands[0]);
  if (!listing) return fail(listing.error().text());
  std::vector<std::string> diskPaths;
  int64_t total = 0;
  for (const TreeFile& f : listing->files) {
    diskPaths.push_back(f.diskPath);
    total += f.size;
  }
  std::atomic<int64_t> done{0};
  Result<DigestRun> run = [&] {
    ProgressBar bar("hashing", total, done, !o.quiet);
    return digestFiles(diskPaths, o.jobs, done);
  }();
  if (!run) return fail(run.error().text());
  warnOfLongNames(*listing);
  std::string text;
  try {
    text = manifestDocument(o, *listing, *run).dump(2) + "\n";
  } catch (const nlohmann::json::exception&) {
    return fail("--app, --client-version, --base-url and --url-prefix must be UTF-8 text");
  }
  if (Status st = writeOutput(o.output, text); !st) return fail(st.error().text());
  if (!o.quiet) {
    std::fprintf(stderr, "tolvaren-manifest: %zu files, %lld bytes", listing->files.size(),
                 static_cast<long long>(done.load()));
    if (!listing->skipped.empty())
      std::fprintf(stderr, "; left out %zu dot-named (first: %s)", listing->skipped.size(),
                   listing->skipped.front().c_str());
    std::fputc('\n', stderr);
  }
  return 0;
}

Result<std::string> readManifestText(const std::string& name) {
  std::ostringstream text;
  if (name == "-") {
    text << std::cin.rdbuf();
    if (std::cin.bad()) return Error("read standard input");
    return text.str();
  }
  const os::Entry found = os::examine(name);
  if (found.error != 0) return pathError("open", name, found.error);
  if (found.kind == os::Kind::Directory)
    return errorf("%s: a folder, not a manifest", name.c_str());
  // The name is UTF-8 on every platform (a char8_t path says so to Windows).
  std::ifstream in(std::filesystem::path(std::u8string(name.begin(), name.end())),
                   std::ios::binary);
  if (!in) return errorf("open %s: %s", name.c_str(), std::strerror(errno));
  text << in.rdbuf();
  if (in.bad()) return errorf("read %s", name.c_str());
  return text.str();
}

// What verify reports, one line per finding on standard output, and how many of each.
class VerifyReport {
 public:
  VerifyReport(const Manifest& manifest, const std::vector<EntryCheck>& checks)
      : manifest_(manifest), checks_(checks) {}

  // The judgement before digests: refused, missing, another size; a file of the listed size
  // counts as matching until its digest says otherwise.
  void judgements() {
    for (size_t i = 0; i < checks_.size(); ++i) {
      const std::string path = quotedName(manifest_.Files[i].Path);
      const EntryCheck& c = checks_[i];
      switch (c.verdict) {
        case EntryCheck::Verdict::Skip:
          break;
        case EntryCheck::Verdict::Refused:
          line("refused " + path + ": " + c.refusal->text());
          ++differ_;
          break;
        case EntryCheck::Verdict::Missing:
          differs(i, "missing " + path);
          break;
        case EntryCheck::Verdict::Size:
          differs(i, strformat("size %s: %lld in the manifest, %lld on disk", path.c_str(),
                               static_cast<long long>(manifest_.Files[i].Size),
                               static_cast<long long>(c.diskSize)));
          break;
        case EntryCheck::Verdict::Digest:
          ++matched_;
          break;
      }
    }
  }

  // The digest of entry `i`, or the error that kept it from being read.
  void digest(size_t i, const Digest& digest, const std::string& error) {
    const std::string path = quotedName(manifest_.Files[i].Path);
    if (!error.empty()) {
      differs(i, "unreadable " + path + ": " + error);
    } else if (!digestEquals(digest.sha256, manifest_.Files[i].SHA256)) {
      differs(i, "changed " + path);
    } else {
      return;
    }
    --matched_;
  }

  void extra(const std::string& path) {
    line("extra " + path);
    ++extra_;
  }

  size_t differ() const { return differ_; }
  size_t matched() const { return matched_; }
  size_t extras() const { return extra_; }

 private:
  // One finding on standard output; a path from the manifest or the folder may hold control
  // characters, which must not reach the terminal as they are.
  static void line(const std::string& text) { std::printf("%s\n", escapeControls(text).c_str()); }

  // What differs, as the launcher would fetch it; or refused where it could not.
  void differs(size_t i, const std::string& finding) {
    if (Status s = downloadable(manifest_.Files[i], checks_[i]); !s) {
      const std::string path = quotedName(manifest_.Files[i].Path);
      line("refused " + path + ": " + s.error().text());
    } else {
      line(finding);
    }
    ++differ_;
  }

  const Manifest& manifest_;
  const std::vector<EntryCheck>& checks_;
  size_t differ_ = 0, matched_ = 0, extra_ = 0;
};

// The launcher's own check of the signature over the exact bytes of the manifest, the name it
// was made for and its signing time against this machine's clock; the signing time is shown,
// since the launcher refuses one older than what a player has installed.
int checkSignature(const Options& o, const std::string& manifestText) {
  auto keys = minisign::decodePublicKeys(o.publicKey);
  if (!keys) return fail("--public-key: " + keys.error().text());
  auto sigText = readManifestText(o.signature);
  if (!sigText) return fail(sigText.error().text());
  auto sig = minisign::decodeSignature(*sigText);
  const SignatureExpectation expect{o.manifestName,
                                    std::chrono::duration_cast<std::chrono::seconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count()};
  Result<int64_t> signedAt =
      sig ? checkManifestSignature(*keys, *sig, manifestText, expect)
          : Result<int64_t>(Error("manifest signature: does not decode: " + sig.error().text()));
  if (!signedAt) {
    std::fprintf(stderr, "tolvaren-manifest: %s: %s\n", escapeControls(o.signature).c_str(),
                 escapeControls(signedAt.error().text()).c_str());
    return kExitDiffers;
  }
  if (!o.quiet)
    std::fprintf(stderr, "tolvaren-manifest: signature by key %s, signed at %lld: %s\n",
                 minisign::keyIdText(sig->keyId).c_str(), static_cast<long long>(*signedAt),
                 escapeControls(sig->trustedComment).c_str());
  return 0;
}

int verifyFolder(const Options& o) {
  const std::string& manifestName = o.operands[0];
  const std::string& folder = o.operands[1];
  auto text = readManifestText(manifestName);
  if (!text) return fail(text.error().text());
  if (!o.publicKey.empty()) {
    if (const int status = checkSignature(o, *text); status != 0) return status;
  }
  auto manifest = decodeManifest(std::string_view(*text));
  if (!manifest) return fail(manifestName + ": " + manifest.error().text());
  auto listing = listClientTree(folder, /*lenient=*/true);
  if (!listing) return fail(listing.error().text());

  // The launcher's own judgement of every entry: skipped, refused, or by size, then digest.
  const std::vector<EntryCheck> checks = checkEntries(*manifest, folder);
  std::vector<std::string> toDigest;
  std::vector<size_t> digestOwner;
  std::set<std::string> listed;
  int64_t total = 0;
  for (size_t i = 0; i < checks.size(); ++i) {
    if (!checks[i].target.empty()) listed.insert(checks[i].target);
    if (checks[i].verdict != EntryCheck::Verdict::Digest) continue;
    toDigest.push_back(checks[i].target);
    digestOwner.push_back(i);
    total += manifest->Files[i].Size;
  }
  std::atomic<int64_t> done{0};
  Result<DigestRun> run = [&] {
    ProgressBar bar("verifying", total, done, !o.quiet);
    return digestFiles(toDigest, o.jobs, done, /*keepGoing=*/true);
  }();
  if (!run) return fail(run.error().text());

  VerifyReport report(*manifest, checks);
  report.judgements();
  for (size_t k = 0; k < digestOwner.size(); ++k)
    report.digest(digestOwner[k], run->digests[k], run->errors[k]);
  for (const TreeFile& f : listing->files) {
    auto target = targetPath(folder, f.path);
    if (target && !listed.count(*target)) report.extra(f.path);
  }
  if (std::fflush(stdout) != 0) return fail("write standard output");
  if (!o.quiet)
    std::fprintf(stderr, "tolvaren-manifest: %zu match, %zu differ, %zu extra\n", report.matched(),
                 report.differ(), report.extras());
  return report.differ() > 0 || (report.extras() > 0 && !o.ignoreExtra) ? kExitDiffers : 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args = os::programArguments(argc, argv);
  if (!args.empty()) args.erase(args.begin());
  auto options = parseOptions(args);
  if (!options) return fail(options.error().text());
  if (options->jobs == 0) options->jobs = std::max(1u, std::thread::hardware_concurrency());
  switch (options->action) {
    case Options::Action::Help:
      std::fputs(kUsage, stdout);
      return 0;
    case Options::Action::Version:
      std::printf("tolvaren-manifest %s\n", build::kVersion);
      return 0;
    case Options::Action::Verify:
      return verifyFolder(*options);
    case Options::Action::Make:
      break;
  }
  return makeManifest(*options);
}
