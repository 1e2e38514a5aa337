/*
 * Turns the words after the program's name into an Options value, or into an error text for the
 * caller to print. parseOptions walks the words once: operands are collected, and each option word
 * is cut by splitWord and handed to applyOption, which stores it through textSetting, readJobs or
 * a flag. The action is settled by the first word before any option is read, because it decides
 * which option names exist. Checks that span several settings, and defaults derived from the
 * operands, wait until the walk is over, so options and operands may come in any order.
 */
#include "options.h"

#include <cstdlib>

#include "base/strformat.h"

namespace tolvaren::manifest_tool {

// The defaults quoted here for --app and --client-version are set in Options, and the --jobs
// default is filled in by main, so a change there needs the same change in this text.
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
    "  --public-key KEY        check MANIFEST's minisign signature first, as the launcher built\n"
    "                          with TOLVAREN_UPDATE_PUBLIC_KEY=KEY does (the base64 line of the\n"
    "                          .pub file, or two separated by a comma)\n"
    "  --signature FILE        the signature to check (default: MANIFEST.minisig)\n"
    "  --manifest-name NAME    the last part of the manifest's address on the server, which\n"
    "                          the signature must name as minisign writes it (file:NAME;\n"
    "                          default: MANIFEST's own name; manifest.php for -)\n"
    "\n"
    "Exit status: 0 done (verify: everything matches), 1 verify found differences or a\n"
    "signature the launcher would refuse, 2 bad input or usage.\n";

namespace {

// One option word: "--name=value" carries its value, anything else takes the next word.
struct OptionWord {
  std::string name, value;
  // Tells "--output=", which carries an empty value, from "--output", which still has to take the
  // next word.
  bool hasValue = false;
};

OptionWord splitWord(const std::string& word) {
  const size_t eq = word.find('=');
  if (word.rfind("--", 0) != 0 || eq == std::string::npos) return {word, {}, false};
  return {word.substr(0, eq), word.substr(eq + 1), true};
}

// The text setting an option of the making form names, or null.
std::string* textSetting(Options& o, const std::string& name) {
  // The two forms share no text settings: "--app" after verify gets null here and falls through
  // applyOption to the unknown option error.
  if (o.action == Options::Action::Verify) {
    if (name == "--public-key") return &o.publicKey;
    if (name == "--signature") return &o.signature;
    if (name == "--manifest-name") return &o.manifestName;
    return nullptr;
  }
  if (o.action != Options::Action::Make) return nullptr;
  if (name == "--app") return &o.app;
  if (name == "--client-version") return &o.version;
  if (name == "--base-url") return &o.baseURL;
  if (name == "--url-prefix") return &o.urlPrefix;
  if (name == "-o" || name == "--output") return &o.output;
  return nullptr;
}

Status readJobs(Options& o, const std::string& n) {
  char* end = nullptr;
  const long v = std::strtol(n.c_str(), &end, 10);
  // An empty text needs its own test, since strtol then leaves `end` on the terminator as if all
  // had been read. Trailing characters as in "4x" fail on `*end`, and a number too big for long
  // comes back as LONG_MAX or LONG_MIN, which the range refuses. 0 is refused too, as Options uses
  // it for one per core.
  if (n.empty() || *end != '\0' || v < 1 || v > 256)
    return errorf("--jobs wants a number from 1 to 256, got '%s'", n.c_str());
  o.jobs = static_cast<unsigned>(v);
  return {};
}

// Applies one option; `next` is the index of the word before the next one to read, moved on when
// the option takes that word as its value.
Status applyOption(Options& o, const OptionWord& w, const std::vector<std::string>& args,
                   size_t& next) {
  auto value = [&]() -> Result<std::string> {
    if (w.hasValue) return w.value;
    if (next + 1 >= args.size()) return errorf("%s needs a value", w.name.c_str());
    // `next` is the loop index of parseOptions, so moving it keeps the value from being read again
    // as a word. The word is taken whatever it looks like: "-o -q" writes to a file named "-q".
    return args[++next];
  };
  auto flag = [&](bool& target) -> Status {
    // "--quiet=no" is an error rather than being taken as quiet.
    if (w.hasValue) return errorf("%s takes no value", w.name.c_str());
    target = true;
    return {};
  };
  if (w.name == "-h" || w.name == "--help") {
    o.action = Options::Action::Help;
    return {};
  }
  if (w.name == "--version") {
    o.action = Options::Action::Version;
    return {};
  }
  if (std::string* setting = textSetting(o, w.name)) {
    auto v = value();
    if (!v) return v.error();
    *setting = *v;
    // rfind with position 0 is a prefix test, and it is case-sensitive. The setting is already
    // stored at this point, but the error makes parseOptions drop the whole Options.
    if (w.name == "--url-prefix" && o.urlPrefix.rfind("http://", 0) != 0 &&
        o.urlPrefix.rfind("https://", 0) != 0)
      return errorf("--url-prefix must be an http or https address, got '%s'", o.urlPrefix.c_str());
    return {};
  }
  if (w.name == "-j" || w.name == "--jobs") {
    auto v = value();
    return v ? readJobs(o, *v) : Status(v.error());
  }
  if (w.name == "-q" || w.name == "--quiet") return flag(o.quiet);
  if (w.name == "--ignore-extra" && o.action == Options::Action::Verify) return flag(o.ignoreExtra);
  return errorf("unknown option %s (see --help)", w.name.c_str());
}

}  // namespace

Result<Options> parseOptions(const std::vector<std::string>& args) {
  Options o;
  size_t i = 0;
  // Only the very first word selects verify; a folder of that name can be given as "./verify" or
  // after "--".
  if (i < args.size() && args[i] == "verify") {
    o.action = Options::Action::Verify;
    ++i;
  }
  bool endOfOptions = false;
  for (; i < args.size(); ++i) {
    const std::string& word = args[i];
    // A lone "-" is an operand, standing for standard input in verify.
    if (endOfOptions || word.empty() || word[0] != '-' || word == "-") {
      o.operands.push_back(word);
    } else if (word == "--") {
      endOfOptions = true;
    } else {
      if (Status s = applyOption(o, splitWord(word), args, i); !s) return s.error();
      // Returning here skips the operand count below, so "--help" works without a folder.
      if (o.action == Options::Action::Help || o.action == Options::Action::Version) return o;
    }
  }
  const bool verify = o.action == Options::Action::Verify;
  // The code below reads operands[0] and relies on this count having passed.
  if (o.operands.size() != (verify ? 2u : 1u))
    return Error(verify ? "verify wants MANIFEST and FOLDER (see --help)"
                        : "wants one FOLDER (see --help)");
  if (!o.signature.empty() && o.publicKey.empty())
    return Error("--signature wants --public-key, the key to check it with");
  if (!o.publicKey.empty() && o.signature.empty()) {
    if (o.operands[0] == "-")
      return Error("--public-key with a manifest on standard input wants --signature");
    o.signature = o.operands[0] + ".minisig";
  }
  if (!o.manifestName.empty() && o.publicKey.empty())
    return Error("--manifest-name wants --public-key, the key to check the signature with");
  if (!o.publicKey.empty() && o.manifestName.empty()) {
    // What minisign writes by default: the name of the file it signed; from standard input,
    // the name the launcher's page asks for.
    const std::string& path = o.operands[0];
    // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
    // name; "out/manifest.json" gives "manifest.json".
    o.manifestName = path == "-" ? "manifest.php" : path.substr(path.find_last_of("/\\") + 1);
  }
  return o;
}

}  // namespace tolvaren::manifest_tool
