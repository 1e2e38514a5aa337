// The operator's manifest tool, run as a program on folders made here: what it writes is what
// the launcher reads back as up to date, and `verify` finds every kind of difference.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "files.h"
#include "update/manifest.h"
#include "update/plan.h"
#include "update_fixtures.h"

namespace fs = std::filesystem;
using namespace tolvaren;
using namespace tolvaren::testing;

namespace {

fs::path toolPath() {
  const char* bridge = std::getenv("TOLVAREN_BRIDGE");
  return fs::path(bridge ? bridge : "tolvaren-bridge").parent_path() / "tolvaren-manifest";
}

std::string quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

struct ToolRun {
  int exit = -1;
  std::string out, err;
};

ToolRun runTool(const fs::path& scratch, const std::string& args) {
  const fs::path out = scratch / "stdout", err = scratch / "stderr";
  const std::string cmd =
      quote(toolPath()) + " " + args + " > " + quote(out) + " 2> " + quote(err) + " < /dev/null";
  const int status = std::system(cmd.c_str());
  ToolRun r;
  r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = readFile(out);
  r.err = readFile(err);
  return r;
}

// A small client: nested folders, a name with a space and non-ASCII letters, an empty file,
// a link that stays inside, a dot-named file (left out) and a file in a dot-named folder (kept:
// the launcher only passes over a last element that begins with '.').
const std::vector<std::pair<std::string, std::string>> kClient = {
    {"Tolvaren.exe", "#!/bin/sh\necho started\n"},
    {"data/maps/Lorencia map.bin", std::string(300000, 'L') + "end"},
    {"data/empty.dat", ""},
    {"data/sounds/Ärger.ogg", "ogg bytes"},
    {".config/options.ini", "volume=3\n"},
    {"readme.txt", "hello\n"},
};

class ManifestToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(toolPath())) << toolPath();
    for (const auto& [path, content] : kClient) {
      fs::create_directories((client() / path).parent_path());
      writeFile(client() / path, content);
    }
    writeFile(client() / ".hidden", "left out");
    fs::create_symlink("../readme.txt", client() / "data/readme-link.txt");
  }
  fs::path client() const { return dir_.path() / "client"; }
  fs::path manifestFile() const { return dir_.path() / "manifest.json"; }
  ToolRun tool(const std::string& args) { return runTool(dir_.path(), args); }
  ToolRun make(const std::string& extra = "") {
    return tool(extra + " -o " + quote(manifestFile()) + " " + quote(client()));
  }
  ToolRun verify(const std::string& extra = "") {
    return tool("verify " + extra + " " + quote(manifestFile()) + " " + quote(client()));
  }

  TempDir dir_;
};

TEST_F(ManifestToolTest, WritesWhatTheLauncherReadsAsUpToDate) {
  ToolRun made = make("--app Tolvaren --client-version 2.1 --base-url http://files.example/client");
  ASSERT_EQ(made.exit, 0) << made.err;
  const auto doc = nlohmann::ordered_json::parse(readFile(manifestFile()));
  EXPECT_EQ(doc["app"], "Tolvaren");
  EXPECT_EQ(doc["version"], "2.1");
  EXPECT_EQ(doc["base_url"], "http://files.example/client");

  // Byte order of the paths, '/' separators, exact sizes, lower-case digests, no "url" key.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {".config/options.ini", "volume=3\n"},
      {"Tolvaren.exe", "#!/bin/sh\necho started\n"},
      {"data/empty.dat", ""},
      {"data/maps/Lorencia map.bin", std::string(300000, 'L') + "end"},
      {"data/readme-link.txt", "hello\n"},
      {"data/sounds/Ärger.ogg", "ogg bytes"},
      {"readme.txt", "hello\n"},
  };
  ASSERT_EQ(doc["files"].size(), expected.size()) << doc.dump(2);
  for (size_t i = 0; i < expected.size(); ++i) {
    const auto& entry = doc["files"][i];
    SCOPED_TRACE(expected[i].first);
    EXPECT_EQ(entry["path"], expected[i].first);
    EXPECT_EQ(entry["size"], expected[i].second.size());
    EXPECT_EQ(entry["sha256"], sha256Hex(expected[i].second));
    EXPECT_FALSE(entry.contains("url"));
    std::vector<std::string> keys;
    for (const auto& [k, v] : entry.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"path", "size", "sha256"}));
  }

  // The launcher's own reader and planning: nothing to fetch for this folder, all for an
  // empty one.
  auto manifest = decodeManifest(std::string_view(readFile(manifestFile())));
  ASSERT_TRUE(manifest.ok()) << manifest.error().text();
  auto plan = planFiles(*manifest, client().string());
  ASSERT_TRUE(plan.ok());
  EXPECT_TRUE(plan->files.empty());
  fs::create_directory(dir_.path() / "fresh");
  auto fresh = planFiles(*manifest, (dir_.path() / "fresh").string());
  ASSERT_TRUE(fresh.ok());
  EXPECT_EQ(fresh->files.size(), expected.size());

  ToolRun checked = verify();
  EXPECT_EQ(checked.exit, 0) << checked.out << checked.err;
  EXPECT_EQ(checked.out, "");

  // The same document on one thread as on several: the order does not depend on timing.
  for (int i = 0; i < 40; ++i)
    writeFile(client() / ("many/f" + std::to_string(i)), std::string(i * 1000, 'x'));
  ToolRun one = tool("-q -j 1 " + quote(client()));
  ToolRun four = tool("-q -j 4 " + quote(client()));
  ASSERT_EQ(one.exit, 0);
  EXPECT_EQ(one.out, four.out);
}

TEST_F(ManifestToolTest, VerifyListsEachKindOfDifference) {
  ASSERT_EQ(make().exit, 0);
  struct Case {
    const char* name;
    void (*change)(const fs::path& client);
    std::string line;  // what verify prints
    int exit;
    std::string flags = "";
  };
  const Case cases[] = {
      {"one byte changed, same size",
       [](const fs::path& c) {
         writeFile(c / "data/maps/Lorencia map.bin", std::string(300000, 'L') + "enD");
       },
       "changed data/maps/Lorencia map.bin\n", 1},
      {"shorter", [](const fs::path& c) { writeFile(c / "readme.txt", "hell"); },
       "size data/readme-link.txt: 6 in the manifest, 4 on disk\nsize readme.txt: 6 in the "
       "manifest, 4 on disk\n",
       1},
      {"removed", [](const fs::path& c) { fs::remove(c / "data/sounds/Ärger.ogg"); },
       "missing data/sounds/Ärger.ogg\n", 1},
      {"folder in place of a file",
       [](const fs::path& c) {
         fs::remove(c / "data/empty.dat");
         fs::create_directory(c / "data/empty.dat");
       },
       "missing data/empty.dat\n", 1},
      {"extra file", [](const fs::path& c) { writeFile(c / "data/new.pak", "new"); },
       "extra data/new.pak\n", 1},
      {"extra file ignored", [](const fs::path& c) { writeFile(c / "data/new.pak", "new"); },
       "extra data/new.pak\n", 0, "--ignore-extra"},
      {"a new dot-named file is no difference",
       [](const fs::path& c) { writeFile(c / "data/.cache", "x"); }, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(client());
    SetUp();
    c.change(client());
    ToolRun r = verify(c.flags);
    EXPECT_EQ(r.exit, c.exit) << r.err;
    EXPECT_EQ(r.out, c.line);
  }
}

TEST_F(ManifestToolTest, VerifyReportsWhatTheLauncherWouldRefuse) {
  const std::string tooLong(251, 'n');
  writeFile(
      manifestFile(),
      nlohmann::json{{"files",
                      {{{"path", "readme.txt"}, {"size", 6}, {"sha256", sha256Hex("hello\n")}},
                       {{"path", "./readme.txt"}, {"size", 6}, {"sha256", sha256Hex("hello\n")}},
                       {{"path", "data/" + tooLong}, {"size", 1}, {"sha256", sha256Hex("x")}}}}}
          .dump());
  ToolRun r = verify("--ignore-extra");
  EXPECT_EQ(r.exit, 1) << r.err;
  // Then the files that the manifest does not list, as "extra".
  EXPECT_EQ(r.out.substr(0, r.out.find("extra ")),
            "refused ./readme.txt: manifest paths readme.txt and ./readme.txt name the same file\n"
            "refused data/" +
                tooLong + ": manifest path data/" + tooLong +
                ": the file name is too long to download (at most 250 bytes)\n");
}

// verify --public-key checks the manifest's minisign signature as the launcher would, before
// the folder: keys and signatures made here by minisign itself.
TEST_F(ManifestToolTest, VerifyChecksTheSignatureFirst) {
  ASSERT_EQ(make("-q").exit, 0);
  const std::string d = quote(dir_.path().string()), m = quote(manifestFile().string());
  // Signed with the name the manifest has here (manifest.json), for another name, from days
  // ahead of the clock, with minisign's own comment (by b) and without a signing time.
  const std::string sign = " && minisign -S -s a.key -m " + m + " -t ";
  ASSERT_EQ(std::system(("cd " + d + " && minisign -G -W -p a.pub -s a.key >/dev/null" +
                         " && minisign -G -W -p b.pub -s b.key >/dev/null" + sign +
                         "\"$(printf 'timestamp:1700000000\\tfile:manifest.json')\" >/dev/null" +
                         sign + "\"$(printf 'timestamp:1700000000\\tfile:manifest-beta.json')\"" +
                         " -x beta.sig >/dev/null" + sign +
                         "\"$(printf 'timestamp:%s\\tfile:manifest.json' $(($(date +%s) + "
                         "259200)))\" -x future.sig >/dev/null" +
                         " && minisign -S -s b.key -m " + m + " -x by-b.sig >/dev/null" + sign +
                         "'file' -x untimed.sig >/dev/null")
                            .c_str()),
            0);
  const std::string a = lines(readFile(dir_.path() / "a.pub")).at(1);
  const std::string b = lines(readFile(dir_.path() / "b.pub")).at(1);
  struct Case {
    const char* name;
    std::string flags;
    int exit;
    std::string err;  // a part of standard error
  } cases[] = {
      {"signed", "--public-key " + a, 0, "signed at 1700000000: timestamp:1700000000"},
      {"the second key", "--public-key " + b + "," + a, 0, "signed at 1700000000"},
      {"minisign's own comment", "--public-key " + b + " --signature " + d + "/by-b.sig", 0,
       "file:manifest.json"},
      {"for another name", "--public-key " + a + " --signature " + d + "/beta.sig", 1,
       "manifest signature: made for \"manifest-beta.json\", not for \"manifest.json\""},
      {"for the name given",
       "--public-key " + a + " --signature " + d + "/beta.sig --manifest-name manifest-beta.json",
       0, "signed at 1700000000"},
      {"days ahead of the clock", "--public-key " + a + " --signature " + d + "/future.sig", 1,
       "more than a day ahead of this computer's clock"},
      {"another key", "--public-key " + a + " --signature " + d + "/by-b.sig", 1,
       "manifest signature: made with key "},
      {"no signing time", "--public-key " + a + " --signature " + d + "/untimed.sig", 1,
       "manifest signature: no timestamp in the trusted comment"},
      {"no signature file", "--public-key " + a + " --signature " + d + "/none.sig", 2,
       "No such file or directory"},
      {"not a key", "--public-key RWQnokey", 2, "--public-key: not the base64 line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToolRun r = verify(c.flags);
    EXPECT_EQ(r.exit, c.exit) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  // A byte changed after signing.
  writeFile(manifestFile(), readFile(manifestFile()) + " ");
  ToolRun changed = verify("--public-key " + a);
  EXPECT_EQ(changed.exit, 1);
  EXPECT_NE(changed.err.find("manifest signature: does not verify"), std::string::npos)
      << changed.err;
  EXPECT_EQ(changed.out, "");
}

// A manifest's paths reach the terminal with their control characters escaped: one that clears
// the screen or starts a line of its own would forge the report.
TEST_F(ManifestToolTest, VerifyEscapesControlCharactersOfPaths) {
  writeFile(manifestFile(), nlohmann::json{{"files",
                                            {{{"path", "evil\x1b[2J\nchanged readme.txt"},
                                              {"size", 1},
                                              {"sha256", sha256Hex("x")}}}}}
                                .dump());
  ToolRun r = verify("--ignore-extra");
  EXPECT_EQ(r.exit, 1) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), "missing evil\\x1b[2J\\x0achanged readme.txt\n");
}

TEST_F(ManifestToolTest, PerFileAddressesAreEncodedPaths) {
  ToolRun r = tool("-q --url-prefix https://cdn.example.net/tolvaren/ " + quote(client()));
  ASSERT_EQ(r.exit, 0) << r.err;
  const auto doc = nlohmann::json::parse(r.out);
  std::map<std::string, std::string> urls;
  for (const auto& e : doc["files"]) urls[e["path"]] = e["url"];
  EXPECT_EQ(urls["data/maps/Lorencia map.bin"],
            "https://cdn.example.net/tolvaren/data/maps/Lorencia%20map.bin");
  EXPECT_EQ(urls["data/sounds/Ärger.ogg"],
            "https://cdn.example.net/tolvaren/data/sounds/%C3%84rger.ogg");
  EXPECT_EQ(urls["readme.txt"], "https://cdn.example.net/tolvaren/readme.txt");
}

TEST_F(ManifestToolTest, BadInputIsRefusedWithAClearErrorAndNoManifest) {
  struct Case {
    const char* name;
    void (*prepare)(const fs::path& dir);
    std::string args;  // "$C" is the client folder, "$D" the scratch folder
    std::string message;
  };
  const Case cases[] = {
      {"missing folder", nullptr, "-o $D/m.json $D/nowhere", "No such file or directory"},
      {"a file, not a folder", nullptr, "-o $D/m.json $C/readme.txt", "not a folder"},
      {"link out of the folder",
       [](const fs::path& d) { fs::create_symlink("/etc/hostname", d / "client/data/host"); },
       "-o $D/m.json $C", "data/host: link leads out of the folder"},
      {"link climbing out with ..",
       [](const fs::path& d) {
         fs::create_symlink("../../outside", d / "client/data/up");
         writeFile(d / "outside", "x");
       },
       "-o $D/m.json $C", "data/up: link leads out of the folder"},
      {"broken link",
       [](const fs::path& d) { fs::create_symlink("gone", d / "client/data/dangling"); },
       "-o $D/m.json $C", "data/dangling: broken link"},
      {"link loop",
       [](const fs::path& d) { fs::create_directory_symlink("..", d / "client/data/loop"); },
       "-o $D/m.json $C", "data/loop: link loop"},
      {"special file", [](const fs::path& d) { ::mkfifo((d / "client/data/pipe").c_str(), 0644); },
       "-o $D/m.json $C", "data/pipe: not a regular file"},
      {"backslash in a name", [](const fs::path& d) { writeFile(d / "client/data/a\\b.txt", "x"); },
       "-o $D/m.json $C", "'\\' in a name"},
      {"name that is not UTF-8",
       [](const fs::path& d) { writeFile(d / "client/data/bad\xff.txt", "x"); }, "-o $D/m.json $C",
       "not UTF-8"},
      {"unknown option", nullptr, "--colour $C", "unknown option --colour"},
      {"two folders", nullptr, "$C $C", "wants one FOLDER"},
      {"missing value", nullptr, "$C --base-url", "--base-url needs a value"},
      {"prefix that is no address", nullptr, "--url-prefix cdn.example.net $C",
       "--url-prefix must be an http"},
      {"bad job count", nullptr, "-j 0 $C", "--jobs wants a number"},
      {"verify: missing manifest", nullptr, "verify $D/none.json $C", "No such file or directory"},
      {"verify: not JSON", [](const fs::path& d) { writeFile(d / "m.json", "{\"files\": ["); },
       "verify $D/m.json $C", "m.json: "},
      {"verify: size as text",
       [](const fs::path& d) { writeFile(d / "m.json", R"({"files":[{"path":"a","size":"5"}]})"); },
       "verify $D/m.json $C", "m.json: "},
      {"verify: missing folder", [](const fs::path& d) { writeFile(d / "m.json", "{}"); },
       "verify $D/m.json $D/nowhere", "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(client());
    fs::remove(dir_.path() / "m.json");
    SetUp();
    if (c.prepare) c.prepare(dir_.path());
    std::string args = c.args;
    for (auto [key, value] :
         {std::pair{"$C", quote(client())}, std::pair{"$D", quote(dir_.path())}})
      for (size_t at; (at = args.find(key)) != std::string::npos;) args.replace(at, 2, value);
    ToolRun r = tool(args);
    EXPECT_EQ(r.exit, 2) << r.out;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.rfind("tolvaren-manifest: ", 0), 0u) << r.err;
    if (std::string(c.args).rfind("verify", 0) != 0) {
      EXPECT_FALSE(fs::exists(dir_.path() / "m.json"));
    }
  }
}

// -o replaces a plain file whole; through a link it replaces the link's target; a pipe or a
// device is written into and never replaced by a plain file.
TEST_F(ManifestToolTest, OutputReplacesFilesAndWritesIntoPipes) {
  const fs::path real = dir_.path() / "published.json", link = dir_.path() / "manifest.php";
  writeFile(real, "old");
  fs::create_symlink("published.json", link);
  ASSERT_EQ(tool("-q -o " + quote(link) + " " + quote(client())).exit, 0);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(readFile(real).rfind("{\n  \"app\"", 0), 0u) << readFile(real);

  const fs::path pipe = dir_.path() / "pipe", got = dir_.path() / "got";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  const std::string reader = "cat " + quote(pipe) + " > " + quote(got) + " &";
  ASSERT_EQ(std::system(reader.c_str()), 0);
  ToolRun r = tool("-q -o " + quote(pipe) + " " + quote(client()));
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_TRUE(fs::is_fifo(pipe));
  for (int i = 0; i < 100 && readFile(got) != readFile(real); ++i) ::usleep(50000);
  EXPECT_EQ(readFile(got), readFile(real));

  // A new file gets the usual mode, and nothing is left beside it.
  const fs::path fresh = dir_.path() / "out" / "fresh.json";
  fs::create_directories(fresh.parent_path());
  const mode_t mask = ::umask(022);
  ASSERT_EQ(tool("-q -o " + quote(fresh) + " " + quote(client())).exit, 0);
  ::umask(mask);
  EXPECT_EQ(fs::status(fresh).permissions(), fs::perms(0644));
  EXPECT_EQ(std::distance(fs::directory_iterator(fresh.parent_path()), fs::directory_iterator()),
            1);

  ToolRun folder = tool("-q -o " + quote(dir_.path()) + " " + quote(client()));
  EXPECT_EQ(folder.exit, 2);
  EXPECT_NE(folder.err.find("a folder"), std::string::npos) << folder.err;
}

TEST_F(ManifestToolTest, WarnsOfNamesTooLongForTheLauncher) {
  const std::string longest(250, 'n'), tooLong(251, 'n');
  writeFile(client() / "data" / longest, "fits");
  writeFile(client() / "data" / tooLong, "does not");
  ToolRun r = make("-q");
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.err,
            "tolvaren-manifest: warning: data/" + tooLong +
                ": the name is longer than 250 bytes, and the launcher cannot download it\n");
}

// The tool run as its own process, with what the system counted for it: the exit status, its
// output, and the most memory it held (ru_maxrss of that child alone). The address space is
// capped so that a regression fails this test instead of taking the machine's memory; sanitizer
// builds reserve vast shadow mappings, so they run without the cap.
struct MeasuredRun {
  int exit = -1;
  long peakKiB = 0;
  std::string out, err;
};

// The planner's own need stays under 200 MB for these manifests; a sanitizer's allocator and
// shadow memory count in the peak too (about twice as much), and the old planner's quadratic
// need, gigabytes, still shows above either bound.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr long kPeakBoundKiB = 1024 * 1024;
#else
constexpr long kPeakBoundKiB = 200 * 1024;
#endif

MeasuredRun runMeasured(const fs::path& scratch, const std::vector<std::string>& args) {
  const fs::path out = scratch / "stdout", err = scratch / "stderr";
  const std::string tool = toolPath().string();
  std::vector<char*> argv{const_cast<char*>(tool.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    const rlimit space{rlim_t{4} << 30, rlim_t{4} << 30};
    ::setrlimit(RLIMIT_AS, &space);
#endif
    const rlimit cpu{300, 300};  // a runaway loop ends instead of holding the suite
    ::setrlimit(RLIMIT_CPU, &cpu);
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(o, 1);
    ::dup2(e, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  MeasuredRun r;
  int status = 0;
  rusage usage{};
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return r;
  r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.peakKiB = usage.ru_maxrss;
  r.out = readFile(out);
  r.err = readFile(err);
  return r;
}

std::string manifestOf(const std::vector<std::string>& paths) {
  nlohmann::json files = nlohmann::json::array();
  for (const std::string& p : paths) files.push_back({{"path", p}, {"size", 1}});
  return nlohmann::json{{"files", files}}.dump();
}

// Judging a manifest costs memory in proportion to its size whatever the shape of its paths: a
// path thousands of folders deep, paths just within the limits with long folder names, and
// many folders. The tool's `verify` judges entries exactly as the launcher's planning does.
TEST(ManifestToolBounds, HostileManifestsInBoundedMemory) {
  std::vector<std::string> nearLimit;
  for (int i = 0; i < 1000; ++i) {
    std::string p = std::to_string(i);
    for (int level = 0; level < 200; ++level) p += "/ffffffffffffffffff";
    nearLimit.push_back(p + "/x");
  }
  std::vector<std::string> manyFolders;
  for (int i = 0; i < 100000; ++i) manyFolders.push_back("d" + std::to_string(i) + "/f");
  std::string deep;
  for (int level = 0; level < 80000; ++level) deep += "a/";
  struct Case {
    const char* name;
    std::vector<std::string> paths;
    std::string first;  // the start of the first line verify prints
    size_t maxOutput;   // bytes on standard output: every path in it is cut to a prefix
  };
  const Case cases[] = {
      {"one path 80,000 folders deep", {deep + "x"}, "refused a/a/a/", 4096},
      {"one path of 8 MB", {std::string(8 << 20, 'n')}, "refused nnnn", 4096},
      {"1,000 paths 200 long folder names deep", nearLimit, "missing 0/ffff", 1200000},
      {"100,000 folders", manyFolders, "missing d0/f\n", 2000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fs::create_directory(dir.path() / "client");
    writeFile(dir.path() / "manifest.json", manifestOf(c.paths));
    MeasuredRun r =
        runMeasured(dir.path(), {"verify", "-q", (dir.path() / "manifest.json").string(),
                                 (dir.path() / "client").string()});
    EXPECT_EQ(r.exit, 1) << r.err.substr(0, 300);
    EXPECT_EQ(r.out.rfind(c.first, 0), 0u) << r.out.substr(0, 300);
    EXPECT_LT(r.out.size(), c.maxOutput);
    EXPECT_LT(r.peakKiB, kPeakBoundKiB);
  }
}

// A file the tool cannot read fails the run; as root every file is readable, so only there
// the case cannot be made.
TEST_F(ManifestToolTest, UnreadableFileFailsTheRun) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  ::chmod((client() / "readme.txt").c_str(), 0);
  ToolRun r = make();
  EXPECT_EQ(r.exit, 2);
  EXPECT_NE(r.err.find("readme.txt: Permission denied"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(manifestFile()));
}

}  // namespace
