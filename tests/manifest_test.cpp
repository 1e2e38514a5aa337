// The manifest decoder, the skip and containment rules, planning against a real folder, and
// fetching the manifest from a real server on 127.0.0.1.
#include <gtest/gtest.h>

#include <mutex>
#include <tuple>

#include "app/app.h"
#include "base/console.h"
#include "base/sha256.h"
#include "files.h"
#include "local/file_digest.h"
#include "local/files.h"
#include "platform.h"
#include "test_server.h"
#include "update/manifest.h"
#include "update/manifest_fetch.h"
#include "update/manifest_paths.h"
#include "update/plan.h"
#include "update_fixtures.h"

namespace tolvaren {
namespace {

using namespace testing;

// Unlike parseDocument, which refuses "{} x", this decoder stops after the first value, so
// trailing text or a second object does no harm. A null among the files still counts as an entry,
// with every member empty, which is why that row expects two.
TEST(ManifestDecode, AcceptedBodies) {
  struct Case {
    const char* name;
    std::string body;
    std::string app, baseURL;
    std::vector<FileEntry> files;
  };
  const std::vector<Case> cases = {
      {"full",
       R"({"app":"T","version":"1","base_url":"http://b/","files":[{"path":"a/b.bin","size":5,"sha256":"AB","url":"http://x/y"}]})",
       "T",
       "http://b/",
       {{"a/b.bin", 5, "AB", "http://x/y"}}},
      {"keys in any case",
       R"({"APP":"T","Base_URL":"u","FILES":[{"PATH":"p","Size":7,"SHA256":"d"}]})",
       "T",
       "u",
       {{"p", 7, "d", ""}}},
      {"last duplicate wins",
       R"({"app":"a","app":"b","files":[{"path":"x","path":"y","size":1,"size":2}]})",
       "b",
       "",
       {{"y", 2, "", ""}}},
      {"unknown keys at both levels",
       R"({"date":"2024","files":[{"path":"p","mtime":{"x":[1,2]},"size":0}],"extra":[null]})",
       "",
       "",
       {{"p", 0, "", ""}}},
      {"nulls leave members empty",
       R"({"app":null,"files":[{"path":null,"size":null,"sha256":null},null]})",
       "",
       "",
       {{"", 0, "", ""}, {"", 0, "", ""}}},
      {"files null", R"({"files":null})", "", "", {}},
      {"files missing", R"({"app":"T"})", "T", "", {}},
      {"whole body null", "null", "", "", {}},
      {"leading white space, trailing garbage ignored",
       " \n\t{\"app\":\"T\"} trailing {oops",
       "T",
       "",
       {}},
      {"second value not read", R"({"app":"1"}{"app":"2"})", "1", "", {}},
      {"largest size",
       R"({"files":[{"path":"p","size":9223372036854775807}]})",
       "",
       "",
       {{"p", INT64_MAX, "", ""}}},
      {"bad UTF-8 becomes U+FFFD",
       "{\"files\":[{\"path\":\"a\xff.bin\"}]}",
       "",
       "",
       {{"a\xEF\xBF\xBD.bin", 0, "", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = decodeManifest(c.body);
    ASSERT_TRUE(m.ok()) << m.error().text();
    EXPECT_EQ(m->App, c.app);
    EXPECT_EQ(m->BaseURL, c.baseURL);
    // The sizes must agree before the loop, which indexes both lists with one counter.
    ASSERT_EQ(m->Files.size(), c.files.size());
    for (size_t i = 0; i < c.files.size(); ++i) {
      EXPECT_EQ(m->Files[i].Path, c.files[i].Path);
      EXPECT_EQ(m->Files[i].Size, c.files[i].Size);
      EXPECT_EQ(m->Files[i].SHA256, c.files[i].SHA256);
      EXPECT_EQ(m->Files[i].URL, c.files[i].URL);
    }
  }
}

// Type errors name the member by its declared spelling: a number under "APP" is reported as
// Manifest.app. An earlier good "app" does not excuse it, as duplicates are each checked. A syntax
// error outranks type errors that stand before it, so no type error can be reported until the
// whole value has been parsed.
TEST(ManifestDecode, RefusedBodies) {
  // body, the error (a prefix of it for the parser's own texts)
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "json: "},
      {"  \n", "json: "},
      {"\xEF\xBB\xBF{}", "json: invalid character 'ï' looking for beginning of value"},
      {R"({"files":[)", "json: "},
      {"[]", "json: cannot unmarshal array into value of type Manifest"},
      {R"("x")", "json: cannot unmarshal string into value of type Manifest"},
      {R"({"files":[{"size":"5"}]})",
       "json: cannot unmarshal string into FileEntry.size of type int64"},
      {R"({"files":[{"size":5.0}]})",
       "json: cannot unmarshal number 5.0 into FileEntry.size of type int64"},
      {R"({"files":[{"size":5e0}]})",
       "json: cannot unmarshal number 5e0 into FileEntry.size of type int64"},
      {R"({"files":[{"size":9223372036854775808}]})",
       "json: cannot unmarshal number 9223372036854775808 into FileEntry.size of type int64"},
      {R"({"files":[{"size":-9223372036854775809}]})",
       "json: cannot unmarshal number -9223372036854775809"},
      {R"({"files":[{"size":true}]})",
       "json: cannot unmarshal bool into FileEntry.size of type int64"},
      {R"({"files":[{"path":"p","size":-3}]})",
       "json: cannot unmarshal number -3 into FileEntry.size: a size cannot be negative"},
      {R"({"files":[{"path":1}]})",
       "json: cannot unmarshal number 1 into FileEntry.path of type string"},
      {R"({"files":[{"path":{"a":[1]}}]})",
       "json: cannot unmarshal object into FileEntry.path of type string"},
      {R"({"base_url":{}})", "json: cannot unmarshal object into Manifest.base_url of type string"},
      {R"({"files":{}})", "json: cannot unmarshal object into Manifest.files of type []FileEntry"},
      {R"({"files":5})", "json: cannot unmarshal number 5 into Manifest.files of type []FileEntry"},
      {R"({"files":[[]]})", "json: cannot unmarshal array into Manifest.files of type FileEntry"},
      {R"({"files":["a"]})", "json: cannot unmarshal string into Manifest.files of type FileEntry"},
      {R"({"app":"x","APP":3})",
       "json: cannot unmarshal number 3 into Manifest.app of type string"},
      // Of two type errors the first counts; a syntax error anywhere counts before both.
      {R"({"files":[{"size":"1"}],"app":2})", "json: cannot unmarshal string into FileEntry.size"},
      {R"({"app":2,"files":[{"size":"1"}],"x":tru})", "json: parse error"},
  };
  for (const auto& [body, error] : cases) {
    SCOPED_TRACE(body);
    auto m = decodeManifest(body);
    ASSERT_FALSE(m.ok());
    // The expected text has to stand at the very start. Rows ending early, such as "json: ", leave
    // the parser's own wording open.
    EXPECT_EQ(m.error().text().rfind(error, 0), 0u) << m.error().text();
  }
}

TEST(ManifestDecode, RefusesMoreEntriesThanItReads) {
  std::string body = R"({"files":[)";
  // The loop runs up to and including the limit, so it writes one entry too many. The first entry
  // has no comma before it.
  for (size_t i = 0; i <= kMaxManifestEntries; ++i) body += i ? ",{}" : "{}";
  body += "]}";
  auto m = decodeManifest(body);
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.error().text(),
            "the manifest lists more than 500000 files, the most the launcher reads");
  // The body ends in ",{}]}", five characters. Removing three from there takes the last entry with
  // its comma and leaves "]}", so the list is exactly at the limit and must be read.
  body.replace(body.size() - 5, 3, "");  // one entry fewer
  EXPECT_TRUE(decodeManifest(body).ok());
}

TEST(ManifestPaths, SkipAndContainment) {
  const std::string dir = "/inst/client";
  // A skipped path is not passed to targetPath, so target matters only in rows where skip is
  // false.
  struct Case {
    std::string path;
    bool skip;
    std::string target;  // empty: refused
  };
  // Skipping looks at the last element once trailing separators are gone: "dir/.hidden/" is
  // skipped, ".git/objects/x" is not. Containment looks at where the path ends up:
  // "a/../../client/z.bin" leaves the folder and comes back, so it is accepted. "..x" is an
  // ordinary name, so testing for a leading ".." would refuse too much.
  const std::vector<Case> cases = {
      {"a.bin", false, "/inst/client/a.bin"},
      {"data/x/y.pak", false, "/inst/client/data/x/y.pak"},
      {"/lead.bin", false, "/inst/client/lead.bin"},
      {"//double//lead.bin", false, "/inst/client/double/lead.bin"},
      {".config/settings.ini", false, "/inst/client/.config/settings.ini"},
      {"a/./b/../c.bin", false, "/inst/client/a/c.bin"},
      {"a/../../client/z.bin", false, "/inst/client/z.bin"},
      {"back\\slash.bin", false,
       testing::kBackslashSeparates ? "/inst/client/back/slash.bin"
                                    : "/inst/client/back\\slash.bin"},
      {"../escape.bin", false, ""},
      {"a/../../../etc/passwd", false, ""},
      {"..x/file", false, "/inst/client/..x/file"},
      {"a/..", true, ""},
      {"/", false, ""},
      {"///", false, ""},
      {"a/b/..", true, ""},
      {"", true, ""},
      {".", true, ""},
      {"..", true, ""},
      {".hidden", true, ""},
      {"dir/.hidden", true, ""},
      {"dir\\.hidden", true, ""},
      {"dir/.hidden/", true, ""},
      {"dir/.hidden\\\\", true, ""},
      {".git/objects/x", false, "/inst/client/.git/objects/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Skipping takes a backslash as a separator on every system, as "dir\\.hidden" shows, while
    // targetPath follows the platform's own rule.
    EXPECT_EQ(skippable(c.path), c.skip);
    if (c.skip) continue;
    auto t = targetPath(dir, c.path);
    if (c.target.empty()) {
      ASSERT_FALSE(t.ok()) << *t;
      // The refusal repeats the path as the manifest wrote it, before any folding of dots and
      // slashes.
      EXPECT_NE(t.error().text().find(c.path), std::string::npos) << t.error().text();
    } else {
      ASSERT_TRUE(t.ok()) << t.error().text();
      EXPECT_EQ(*t, c.target);
    }
  }
  // The install directory as the caller wrote it (a trailing '/', or relative) holds too.
  EXPECT_EQ(*targetPath("/inst/client/", "a"), "/inst/client/a");
  // A leading slash in the entry does not make it absolute; it is still placed below the install
  // folder, which itself stays relative.
  EXPECT_EQ(*targetPath("rel", "/a"), "rel/a");
  // With no folder the result must not gain a slash in front, or "a/b" would point at the file
  // system's root.
  EXPECT_EQ(*targetPath("", "a/b"), "a/b");
  EXPECT_FALSE(targetPath("rel", "../a").ok());
  // A folder that climbs itself is judged where it really is: ".." holds "x" but not "../x".
  EXPECT_EQ(*targetPath("..", "x"), "../x");
  // "../../ESCAPED.txt" and ".." both start with a climb, so a test for a leading ".." could not
  // tell inside from outside.
  EXPECT_FALSE(targetPath("..", "../ESCAPED.txt").ok());
  // "a/.." is the current folder under another name, so "../x" lies outside it.
  EXPECT_FALSE(targetPath("a/..", "../x").ok());
  // ".." at the root stays at the root, which leaves the folder itself as the target and no file
  // to write.
  EXPECT_FALSE(targetPath("/", "..").ok());
  // The root already ends in a slash, and joining must not add a second one.
  EXPECT_EQ(*targetPath("/", "a"), "/a");
  // A NUL byte would cut the path short for the system: "a\0/../../x" must not pass as "a".
  EXPECT_FALSE(targetPath(dir, std::string("a\0/../../x", 10)).ok());
}

// An update writes below a folder it was given: not into whatever folder the process runs in,
// and not anywhere on a file system.
TEST(ManifestPaths, InstallFolderIsNeitherEmptyNorARoot) {
  struct Case {
    std::string dir;
    std::string error;  // empty: taken
  };
  // The check takes the folder after its dots are resolved: "/tmp/../" is the root, while "." is
  // an ordinary relative folder and is taken.
  std::vector<Case> cases = {
      {"", "no install folder given"},
      {"/", "install folder / is the root of a file system"},
      {"/..", "install folder /.. is the root of a file system"},
      {"/tmp/../", "install folder /tmp/../ is the root of a file system"},
      {"/srv/tolvaren/client", ""},
      {"client", ""},
      {".", ""},
  };
  // Names that reach the root through links, where the system has them: the folder is judged
  // where it really is, a folder yet to be made through its nearest existing ancestor.
  const auto root = [](const std::string& dir) {
    return "install folder " + dir + " is the root of a file system";
  };
  if (std::filesystem::is_directory("/proc/self/root"))
    cases.push_back({"/proc/self/root", root("/proc/self/root")});
  TempDir tmp;
  const std::string top = (tmp.path() / "top").string();
  const std::string real = (tmp.path() / "real").string();
  std::filesystem::create_directories(real);
  // Not every system lets a process make links. The error codes keep a refusal from throwing, and
  // the rows that need links are then left out.
  std::error_code toRoot, toReal;
  std::filesystem::create_directory_symlink(tmp.path().root_path(), top, toRoot);
  std::filesystem::create_directory_symlink(real, tmp.path() / "inside", toReal);
  if (!toRoot && !toReal) {
    cases.push_back({top, root(top)});
    // "not-yet" does not exist, so the path cannot be resolved as a whole. Going into it and back
    // leads to top, which is a link to the root, hence the refusal.
    cases.push_back({top + "/not-yet/..", root(top + "/not-yet/..")});
    // A folder below the root is taken even though the way to it runs through a link to the root.
    cases.push_back({top + "/not-yet/client", ""});
    cases.push_back({(tmp.path() / "inside" / "not-yet").string(), ""});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    Status s = checkInstallFolder(c.dir);
    EXPECT_EQ(s.ok() ? "" : s.error().text(), c.error);
  }
  // The driver's method refuses before it asks the server anything.
  TestServer server([](const Request&, Connection& conn) { conn.send(reply(200, "{}")); });
  App app(Settings{server.origin(), "Tolvaren"});
  EXPECT_EQ(app.UpdateFromManifest("/client/manifest.php", "").error().text(),
            "no install folder given");
  EXPECT_EQ(server.requests().size(), 0u);
}

TEST(ManifestPlan, RefusalEndsPlanningWithSkipsBeforeIt) {
  TempDir tmp;
  Manifest m;
  m.Files = {
      {".a", 0, "", ""}, {"ok.bin", 1, "", ""}, {"../../out.bin", 1, "", ""}, {".b", 0, "", ""}};
  ConsoleCapture console;
  auto plan = planFiles(m, (tmp.path() / "client").string());
  ASSERT_FALSE(plan.ok());
  EXPECT_NE(plan.error().text().find("../../out.bin"), std::string::npos);
  // Planning goes through the entries in order and stops at the refused one: ".a" has been
  // reported by then, and ".b" after it must not be.
  EXPECT_EQ(console.lines(), std::vector<std::string>{"Skip: .a"});
}

TEST(ManifestPlan, RefusesEntriesThatWriteTheSameFile) {
  TempDir tmp;
  const std::string dir = (tmp.path() / "client").string();
  // first path, second path, the error (nothing refused: empty)
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"dup.bin", "dup.bin", "manifest paths dup.bin and dup.bin name the same file"},
      {"dup.bin", "./dup.bin", "manifest paths dup.bin and ./dup.bin name the same file"},
      {"d/x.bin", "d//e/../x.bin", "manifest paths d/x.bin and d//e/../x.bin name the same file"},
      {"x", "x.part", "manifest path x.part names the temporary file of x"},
      {"x.part", "x", "manifest path x.part names the temporary file of x"},
      {"data", "data/x.bin", "manifest path data names a folder of data/x.bin"},
      {"data/x.bin", "data", "manifest path data names a folder of data/x.bin"},
      {"a/b/c", "a/b", "manifest path a/b names a folder of a/b/c"},
      {"a/b/c", "a/b/d", ""},
      {"x", "X", testing::kCaseInsensitiveNames ? "manifest paths x and X name the same file" : ""},
  };
  for (const auto& [first, second, error] : cases) {
    SCOPED_TRACE(first + " " + second);
    Manifest m;
    // The skipped entry comes first so that its console line is expected whether or not the pair
    // after it is refused.
    m.Files = {{".skipped", 0, "", ""}, {first, 1, "", ""}, {second, 1, "", ""}};
    ConsoleCapture console;
    auto plan = planFiles(m, dir);
    EXPECT_EQ(plan.ok() ? "" : plan.error().text(), error);
    EXPECT_EQ(console.lines(), std::vector<std::string>{"Skip: .skipped"});
  }
}

// Where the folder folds letter case (Windows; FAT, exFAT or a case-folding folder on Linux),
// names that differ only in case are one file, and the second would remove the first one's
// temporary file while it waits for verification.
TEST(ManifestPlan, NamesThatDifferInCaseAreOneFileWhereTheFolderFoldsCase) {
  TempDir tmp;
  const std::string dir = (tmp.path() / "client").string();
  // first path, second path, the refusal where case is folded
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"Game.dat", "game.dat", "manifest paths Game.dat and game.dat name the same file"},
      {"Data/Music.ogg", "data/music.OGG",
       "manifest paths Data/Music.ogg and data/music.OGG name the same file"},
      {"\xc3\x84rger.txt", "\xc3\xa4rger.txt",
       "manifest paths \xc3\x84rger.txt and \xc3\xa4rger.txt name the same file"},
      {"Game.dat", "game.dat.PART",
       "manifest path game.dat.PART names the temporary file of Game.dat"},
      {"MAPS", "maps/north.map", "manifest path MAPS names a folder of maps/north.map"},
  };
  for (const auto& [first, second, refusal] : cases) {
    SCOPED_TRACE(first + " " + second);
    Manifest m;
    m.Files = {{first, 1, "", ""}, {second, 1, "", ""}};
    // The case rule is passed in, so both outcomes can be tested on any system, whatever its own
    // folders do. The result has one check for each entry, in manifest order.
    const std::vector<EntryCheck> folded = checkEntries(m, dir, os::NameCase::Folded);
    // The folder was never created, so an entry without a clash is Missing. A clash is charged to
    // the later entry and the first keeps its verdict.
    EXPECT_EQ(folded[0].verdict, EntryCheck::Verdict::Missing);
    // A failed assertion stops here, before refusal is dereferenced; the code relies on it only
    // for a Refused verdict.
    ASSERT_EQ(folded[1].verdict, EntryCheck::Verdict::Refused);
    EXPECT_EQ(folded[1].refusal->text(), refusal);
    for (const EntryCheck& c : checkEntries(m, dir, os::NameCase::Exact))
      EXPECT_EQ(c.verdict, EntryCheck::Verdict::Missing);
  }
}

TEST(ManifestPlan, NamesTooLongForTheirTemporaryFile) {
  TempDir tmp;
  const std::string dir = (tmp.path() / "client").string();
  // A download first goes to the name with ".part" added, five bytes more. 250 gives 255, the
  // usual limit for one file name, and 251 gives 256.
  const std::string longest(250, 'n'), tooLong(251, 'n');
  writeFile(tmp.path() / "client" / tooLong, "abc");  // present and right: nothing to fetch
  Manifest m;
  m.Files = {{longest, 3, kAbcDigest, ""}, {tooLong, 3, kAbcDigest, ""}};
  auto plan = planFiles(m, dir);
  ASSERT_TRUE(plan.ok()) << plan.error().text();
  // Only the missing 250-byte name is planned. The 251-byte one already has the right size and
  // digest, so it needs no temporary file and its length does not matter.
  EXPECT_EQ(plan->files.size(), 1u);
  // The name after "d/" is 252 bytes and the file is absent, so it would have to be downloaded and
  // is refused. The limit applies to the name, not to the whole path.
  m.Files.push_back({"d/" + tooLong + "x", 3, kAbcDigest, ""});
  plan = planFiles(m, dir);
  ASSERT_FALSE(plan.ok());
  EXPECT_EQ(plan.error().text(),
            "manifest path d/" + tooLong +
                "x: the file name is too long to download (at most 250 bytes)");
}

// Paths past the limits are refused before any work is spent on them, and named by a prefix
// with their length; those at the limits are planned, and a short path reads as it always did.
TEST(ManifestPlan, PathsPastTheLimitsAreRefusedByAPrefix) {
  TempDir tmp;
  const std::string dir = (tmp.path() / "client").string();
  // Gives n levels: n-1 folders "a/" and the file "x", 2n-1 bytes in all. levels(100000) is
  // therefore 199999 bytes long, the length its refusal reports.
  auto levels = [](size_t n) {
    std::string p;
    for (size_t i = 1; i < n; ++i) p += "a/";
    return p + "x";
  };
  std::string longest;
  // Twenty folders of 199 letters and a slash make 4000 bytes, and 96 more letters reach 4096.
  // Each name stays below the 250-byte limit, so the length of the path is the one thing tested.
  for (int i = 0; i < 20; ++i) longest.append(199, 'n').append(1, '/');
  longest += std::string(4096 - longest.size(), 'z');
  // levels(257) is one level too deep but only 513 bytes long, so its refusal quotes it whole;
  // quoting is cut at 1024 bytes.
  const std::string tooLong = longest + "z", tooDeep = levels(257);
  ASSERT_EQ(longest.size(), 4096u);
  // path, the refusal (empty: planned)
  const std::vector<std::pair<std::string, std::string>> cases = {
      {longest, ""},
      {levels(256), ""},
      {"//" + levels(256) + "//", ""},  // empty elements do not count
      {tooLong, "manifest path " + tooLong.substr(0, 1024) + "... (4097 bytes) is " +
                    "longer than 4096 bytes"},
      {tooDeep, "manifest path " + tooDeep + " is nested deeper than 256 levels"},
      {levels(100000), "manifest path " + levels(100000).substr(0, 1024) +
                           "... (199999 bytes) is longer than 4096 bytes"},
      {"../" + std::string(5000, 'o'), "manifest path ../" + std::string(1024 - 3, 'o') +
                                           "... (5003 bytes) is longer than 4096 bytes"},
      {"../" + std::string(1000, 'o'),
       "manifest path ../" + std::string(1000, 'o') + " leads outside the install directory"},
  };
  // The rows also fix the order of the checks. levels(100000) breaks both limits and is refused
  // for its length, and so is the 5003-byte path that climbs out. The 1003-byte one passes the
  // length check and is then refused for leading outside, before its long name counts.
  for (const auto& [path, refusal] : cases) {
    SCOPED_TRACE(path.substr(0, 40));
    Manifest m;
    m.Files = {{path, 1, "", ""}};
    auto plan = planFiles(m, dir);
    EXPECT_EQ(plan.ok() ? "" : plan.error().text(), refusal);
  }
}

TEST(ManifestPlan, ManyFilesKeepManifestOrder) {
  TempDir tmp;
  const std::string dir = (tmp.path() / "client").string();
  Manifest m;
  std::vector<std::string> expected, skips;
  for (int i = 0; i < 60; ++i) {
    const std::string name = "f" + std::to_string(i);
    // The sizes vary from file to file and stay under 5000: file 0 is empty, file 1 has 997 bytes
    // and file 6 has 5982 % 5000 = 982.
    std::string content(static_cast<size_t>(i * 997 % 5000), 'x');
    writeFile(tmp.path() / "client" / name, content);
    auto digest = sha256File(dir + "/" + name);
    // Every third file gets the digest of other content but keeps its true size, so the size check
    // passes and only reading the file shows that it must be fetched.
    const bool stale = i % 3 == 0;
    m.Files.push_back(
        {name, static_cast<int64_t>(content.size()), stale ? kAbcDigest : digest->sha256, ""});
    if (stale) expected.push_back(name);
    // The skipped entries are spread among the files, at 0, 7, 14 and so on, so the console lines
    // have to keep manifest order while files are being compared in between.
    if (i % 7 == 0) {
      m.Files.push_back({".s" + std::to_string(i), 0, "", ""});
      skips.push_back("Skip: .s" + std::to_string(i));
    }
  }
  ConsoleCapture console;
  auto plan = planFiles(m, dir);
  ASSERT_TRUE(plan.ok());
  std::vector<std::string> planned;
  for (const auto& f : plan->files) planned.push_back(f.Path);
  EXPECT_EQ(planned, expected);
  EXPECT_EQ(console.lines(), skips);
}

TEST(ManifestFetch, StatusBodyAndConsoleLine) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string error;  // empty: success
  };
  // The oversized body is valid JSON, an array holding 64 MiB of spaces, so its size is the only
  // reason to refuse it. The characters around the spaces take it past the limit. 204 is an error
  // although it is a 2xx status, since it brings no manifest.
  const std::vector<Case> cases = {
      {"ok", 200, R"({"base_url":"http://cdn/","files":[{"path":"a","size":1}]})", ""},
      {"empty base", 200, R"({"files":[]})", ""},
      {"not modified", 304, "", "manifest http 304"},
      {"no content", 204, "", "manifest http 204"},
      {"not found", 404, "nope", "manifest http 404"},
      {"bad json", 200, "{", "json"},
      {"too large", 200, R"({"files":[)" + std::string(64 << 20, ' ') + "]}",
       "the manifest is larger than 64 MiB, the most the launcher reads"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TestServer server([&](const testing::Request& req, testing::Connection& conn) {
      EXPECT_EQ(req.target, "/client/manifest.php");
      // Responses with status 204 or 304 carry no body in HTTP, so only the status line and the
      // blank line are sent for them.
      conn.send(c.status == 304 || c.status == 204
                    ? "HTTP/1.1 " + std::to_string(c.status) + " X\r\n\r\n"
                    : testing::reply(c.status, c.body));
    });
    http::Client client;
    ConsoleCapture console;
    auto m = fetchManifest(client, manifestSource(server.origin(), "/client/manifest.php"));
    if (c.error.empty()) {
      ASSERT_TRUE(m.ok()) << m.error().text();
      // Exactly one line is printed, and an empty base_url still prints it, ending right after the
      // space.
      EXPECT_EQ(console.lines(), std::vector<std::string>{"Manifest OK. base_url: " + m->BaseURL});
    } else {
      ASSERT_FALSE(m.ok());
      // The parser's wording is left open by comparing the start only, and the message is cut so
      // that a failure in the large case stays readable.
      EXPECT_EQ(m.error().text().rfind(c.error, 0), 0u) << m.error().text().substr(0, 200);
      // A failed fetch must not print the success line; the caller gets the error instead.
      EXPECT_TRUE(console.lines().empty());
    }
  }
}

TEST(ManifestFetch, StalledSenderAfterTheValueDoesNotBlock) {
  // The value is complete; the server then keeps the body open without sending more.
  testing::TestServer server([](const testing::Request&, testing::Connection& conn) {
    // The value and its three spaces are 14 bytes of the 1000 announced, so a client that wants
    // the whole body has to wait for the rest.
    conn.send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n{\"app\":\"T\"}   ");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    conn.close();
  });
  http::Client client;
  const auto start = std::chrono::steady_clock::now();
  auto m = fetchManifest(client, manifestSource(server.origin(), "/m"));
  ASSERT_TRUE(m.ok()) << m.error().text();
  EXPECT_EQ(m->App, "T");
  // The server holds the connection for two seconds before closing it. A bound of 1.5 seconds
  // therefore fails if the fetch waits for that close, and leaves room for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
}

}  // namespace
}  // namespace tolvaren
