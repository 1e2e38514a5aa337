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
#include "base/sha256.h"
#include "base/strformat.h"
#include "build_settings.h"
#include "client_tree.h"
#include "local/files.h"
#include "os/os.h"
#include "update/manifest.h"
#include "update/manifest_paths.h"
#include "update/plan.h"

namespace {

using namespace tolvaren;
using namespace tolvaren::manifest_tool;

constexpr int kExitDiffers = 1;
constexpr int kExitBadInput = 2;
// Below this a run is over before a bar would be read.
constexpr int64_t kProgressThreshold = 64ll << 20;

const char kUsage[] =
    "usage: tolvaren-manifest [options] FOLDER\n"
    "       tolvaren-manifest verify [options] MANIFEST FOLDER\n"
    "\n"
    "Writes the update manifest of the client files in FOLDER: every file with its path\n"
    "(relative, '/'-separated), size and SHA-256, in byte order of the paths. Files whose name\n"
    "begins with '.' are left out (the launcher passes them over); links are followed while\n"
    "they stay inside FOLDER.\n"
    "\n"
    "  --app NAME              \"app\" (default Tolvaren)\n"
    "  --client-version TEXT   \"version\" (default 1.0.0)\n"
    "  --base-url URL          \"base_url\" (default empty)\n"
    "  --url-prefix URL        give every file its own \"url\": URL/PATH, for files on another\n"
    "                          host or a CDN (the path is percent-encoded)\n"
    "  -o, --output FILE       write FILE (replaced whole) instead of standard output\n"
    "  -j, --jobs N            hashing threads (default: one per core)\n"
    "  -q, --quiet             no progress bar and no notes on standard error\n"
    "  --version               the tool's version\n"
    "\n"
    "verify reads MANIFEST (a file, or - for standard input) and lists on standard output\n"
    "what differs in FOLDER: missing, size, changed, unreadable, refused (what the launcher\n"
    "would refuse: a path that leaves the folder, two entries for one file, a name too long)\n"
    "and extra (a file the manifest does not list).\n"
    "  --ignore-extra          extra files are listed but do not fail the check\n"
    "\n"
    "Exit status: 0 done (verify: everything matches), 1 verify found differences,\n"
    "2 bad input or usage.\n";

struct Options {
  bool verify = false;
  std::string app = "Tolvaren";
  std::string version = "1.0.0";
  std::string baseURL;
  std::string urlPrefix;
  std::string output;
  unsigned jobs = 0;
  bool quiet = false;
  bool ignoreExtra = false;
  std::vector<std::string> operands;
};

int fail(const std::string& text) {
  std::fprintf(stderr, "tolvaren-manifest: %s\n", text.c_str());
  return kExitBadInput;
}

Result<Options> parseArgs(int argc, char** argv) {
  Options o;
  int i = 1;
  if (i < argc && std::string(argv[i]) == "verify") {
    o.verify = true;
    ++i;
  }
  bool endOfOptions = false;
  for (; i < argc; ++i) {
    std::string arg = argv[i];
    if (endOfOptions || arg.empty() || arg[0] != '-' || arg == "-") {
      o.operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      endOfOptions = true;
      continue;
    }
    std::string value;
    bool hasValue = false;
    if (const size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      hasValue = true;
    }
    auto takeValue = [&]() -> Result<std::string> {
      if (hasValue) return value;
      if (i + 1 >= argc) return errorf("%s needs a value", arg.c_str());
      return std::string(argv[++i]);
    };
    auto flag = [&](bool& target) -> Status {
      if (hasValue) return errorf("%s takes no value", arg.c_str());
      target = true;
      return {};
    };
    Status st;
    auto set = [&](std::string& target) {
      auto v = takeValue();
      if (!v)
        st = v.error();
      else
        target = *v;
    };
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (arg == "--version") {
      std::printf("tolvaren-manifest %s\n", build::kVersion);
      std::exit(0);
    } else if (arg == "--app" && !o.verify) {
      set(o.app);
    } else if (arg == "--client-version" && !o.verify) {
      set(o.version);
    } else if (arg == "--base-url" && !o.verify) {
      set(o.baseURL);
    } else if (arg == "--url-prefix" && !o.verify) {
      set(o.urlPrefix);
      if (st && o.urlPrefix.rfind("http://", 0) != 0 && o.urlPrefix.rfind("https://", 0) != 0)
        st = errorf("--url-prefix must be an http or https address, got '%s'", o.urlPrefix.c_str());
    } else if ((arg == "-o" || arg == "--output") && !o.verify) {
      set(o.output);
    } else if (arg == "-j" || arg == "--jobs") {
      std::string n;
      set(n);
      if (st) {
        char* end = nullptr;
        const long v = std::strtol(n.c_str(), &end, 10);
        if (n.empty() || *end != '\0' || v < 1 || v > 256)
          st = errorf("--jobs wants a number from 1 to 256, got '%s'", n.c_str());
        else
          o.jobs = static_cast<unsigned>(v);
      }
    } else if (arg == "-q" || arg == "--quiet") {
      st = flag(o.quiet);
    } else if (arg == "--ignore-extra" && o.verify) {
      st = flag(o.ignoreExtra);
    } else {
      return errorf("unknown option %s (see --help)", arg.c_str());
    }
    if (!st) return st.error();
  }
  const size_t want = o.verify ? 2 : 1;
  if (o.operands.size() != want)
    return Error(o.verify ? "verify wants MANIFEST and FOLDER (see --help)"
                          : "wants one FOLDER (see --help)");
  if (o.jobs == 0) o.jobs = std::max(1u, std::thread::hardware_concurrency());
  return o;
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

int makeManifest(const Options& o) {
  const std::string& folder = o.operands[0];
  auto listing = listClientTree(folder);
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

  nlohmann::ordered_json doc;
  doc["app"] = o.app;
  doc["version"] = o.version;
  doc["base_url"] = o.baseURL;
  doc["files"] = nlohmann::ordered_json::array();
  for (size_t i = 0; i < listing->files.size(); ++i) {
    nlohmann::ordered_json entry;
    entry["path"] = listing->files[i].path;
    entry["size"] = run->digests[i].size;
    entry["sha256"] = run->digests[i].sha256;
    if (!o.urlPrefix.empty()) entry["url"] = fileURL(o.urlPrefix, listing->files[i].path);
    doc["files"].push_back(std::move(entry));
  }
  // The launcher downloads into NAME.part, which must itself be a valid name.
  for (const TreeFile& f : listing->files) {
    const size_t slash = f.path.find_last_of('/');
    const size_t nameBytes = f.path.size() - (slash == std::string::npos ? 0 : slash + 1);
    if (nameBytes > kMaxLauncherNameBytes)
      std::fprintf(stderr,
                   "tolvaren-manifest: warning: %s: the name is longer than %zu bytes, and the "
                   "launcher cannot download it\n",
                   f.path.c_str(), kMaxLauncherNameBytes);
  }
  std::string text;
  try {
    text = doc.dump(2) + "\n";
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

int verifyFolder(const Options& o) {
  const std::string& manifestName = o.operands[0];
  const std::string& folder = o.operands[1];
  auto text = readManifestText(manifestName);
  if (!text) return fail(text.error().text());
  auto manifest = decodeManifest(std::string_view(*text));
  if (!manifest) return fail(manifestName + ": " + manifest.error().text());
  auto listing = listClientTree(folder, /*lenient=*/true);
  if (!listing) return fail(listing.error().text());

  // The launcher's own judgement of every entry: skipped, refused, or by size, then digest.
  const std::vector<EntryCheck> checks = checkEntries(*manifest, folder);
  std::vector<std::string> toDigest;
  std::vector<size_t> digestOwner;
  std::set<std::string> listed;
  for (size_t i = 0; i < checks.size(); ++i) {
    if (!checks[i].target.empty()) listed.insert(checks[i].target);
    if (checks[i].verdict == EntryCheck::Verdict::Digest) {
      toDigest.push_back(checks[i].target);
      digestOwner.push_back(i);
    }
  }
  std::atomic<int64_t> done{0};
  int64_t total = 0;
  for (size_t i : digestOwner) total += manifest->Files[i].Size;
  Result<DigestRun> run = [&] {
    ProgressBar bar("verifying", total, done, !o.quiet);
    return digestFiles(toDigest, o.jobs, done, /*keepGoing=*/true);
  }();
  if (!run) return fail(run.error().text());

  size_t differ = 0, matched = 0, extra = 0;
  // What differs, as the launcher would fetch it; or refused where it could not.
  auto differs = [&](size_t i, const std::string& finding) {
    if (Status s = downloadable(manifest->Files[i], checks[i]); !s) {
      std::printf("refused %s: %s\n", manifest->Files[i].Path.c_str(), s.error().text().c_str());
    } else {
      std::printf("%s\n", finding.c_str());
    }
    ++differ;
  };
  for (size_t i = 0; i < checks.size(); ++i) {
    const std::string& path = manifest->Files[i].Path;
    const EntryCheck& c = checks[i];
    switch (c.verdict) {
      case EntryCheck::Verdict::Skip:
        break;
      case EntryCheck::Verdict::Refused:
        std::printf("refused %s: %s\n", path.c_str(), c.refusal->text().c_str());
        ++differ;
        break;
      case EntryCheck::Verdict::Missing:
        differs(i, "missing " + path);
        break;
      case EntryCheck::Verdict::Size:
        differs(i, strformat("size %s: %lld in the manifest, %lld on disk", path.c_str(),
                             static_cast<long long>(manifest->Files[i].Size),
                             static_cast<long long>(c.diskSize)));
        break;
      case EntryCheck::Verdict::Digest:
        ++matched;
        break;
    }
  }
  for (size_t k = 0; k < digestOwner.size(); ++k) {
    const size_t i = digestOwner[k];
    const std::string& path = manifest->Files[i].Path;
    if (!run->errors[k].empty()) {
      differs(i, "unreadable " + path + ": " + run->errors[k]);
    } else if (!digestEquals(run->digests[k].sha256, manifest->Files[i].SHA256)) {
      differs(i, "changed " + path);
    } else {
      continue;
    }
    --matched;
  }
  for (const TreeFile& f : listing->files) {
    auto target = targetPath(folder, f.path);
    if (target && !listed.count(*target)) {
      std::printf("extra %s\n", f.path.c_str());
      ++extra;
    }
  }
  if (std::fflush(stdout) != 0) return fail("write standard output");
  if (!o.quiet)
    std::fprintf(stderr, "tolvaren-manifest: %zu match, %zu differ, %zu extra\n", matched, differ,
                 extra);
  return differ > 0 || (extra > 0 && !o.ignoreExtra) ? kExitDiffers : 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> words = os::programArguments(argc, argv);
  std::vector<char*> args;
  for (std::string& word : words) args.push_back(word.data());
  args.push_back(nullptr);
  auto options = parseArgs(static_cast<int>(words.size()), args.data());
  if (!options) return fail(options.error().text());
  return options->verify ? verifyFolder(*options) : makeManifest(*options);
}
