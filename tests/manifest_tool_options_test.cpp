// The manifest tool's command line, read without running the tool: every option in both of its
// forms, what each action accepts, and the errors' texts.
#include "options.h"

#include <gtest/gtest.h>

// The cases name only the options they set and leave the rest at their defaults, which GCC's
// -Wextra takes for an oversight.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tolvaren::manifest_tool {
namespace {

using Action = Options::Action;

// Each row goes through parseOptions and the result is compared field by field with a whole
// Options value, so a row also checks that options it does not mention keep their defaults. A
// field added to Options needs its own EXPECT_EQ in the loop, or a wrong value in it passes
// unnoticed.
TEST(ManifestToolOptions, AcceptedCommandLines) {
  struct Case {
    const char* name;
    // Holds only the words after the program's name: the first element is already an option, an
    // operand or the word verify.
    std::vector<std::string> args;
    // Designated initializers must follow the order in which Options declares its fields, or the
    // rows do not compile.
    Options want;
  } cases[] = {
      {"a folder alone", {"client"}, {.operands = {"client"}}},
      {"every making option, separate values",
       {"--app", "Game", "--client-version", "2.1", "--base-url", "https://h/", "--url-prefix",
        "https://cdn/x", "-o", "m.json", "-j", "3", "-q", "client"},
       {.app = "Game",
        .version = "2.1",
        .baseURL = "https://h/",
        .urlPrefix = "https://cdn/x",
        .output = "m.json",
        .jobs = 3,
        .quiet = true,
        .operands = {"client"}}},
      {"--name=value forms",
       {"--app=A=B", "--output=", "--jobs=256", "--quiet", "client"},
       {.app = "A=B", .jobs = 256, .quiet = true, .operands = {"client"}}},
      {"options after the folder", {"client", "--jobs", "1"}, {.jobs = 1, .operands = {"client"}}},
      {"-- ends the options", {"--", "-o"}, {.operands = {"-o"}}},
      {"- is an operand",
       {"verify", "-", "client"},
       {.action = Action::Verify, .operands = {"-", "client"}}},
      {"verify with its own flag",
       {"verify", "--ignore-extra", "-q", "m.json", "client"},
       {.action = Action::Verify,
        .quiet = true,
        .ignoreExtra = true,
        .operands = {"m.json", "client"}}},
      {"verify with the key, the signature beside the manifest",
       {"verify", "--public-key", "RWQkey", "m.json", "client"},
       {.action = Action::Verify,
        .publicKey = "RWQkey",
        .signature = "m.json.minisig",
        .manifestName = "m.json",
        .operands = {"m.json", "client"}}},
      {"verify with the key and the published name",
       {"verify", "--public-key", "RWQkey", "--manifest-name", "manifest.php", "out/m.new",
        "client"},
       {.action = Action::Verify,
        .publicKey = "RWQkey",
        .signature = "out/m.new.minisig",
        .manifestName = "manifest.php",
        .operands = {"out/m.new", "client"}}},
      {"verify with the key and a signature file",
       {"verify", "--public-key=RWQa,RWQb", "--signature", "s.sig", "-", "client"},
       {.action = Action::Verify,
        .publicKey = "RWQa,RWQb",
        .signature = "s.sig",
        .manifestName = "manifest.php",
        .operands = {"-", "client"}}},
      {"help ends the reading", {"--help", "--colour"}, {.action = Action::Help}},
      {"version after valid words",
       {"client", "--version"},
       {.action = Action::Version, .operands = {"client"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = parseOptions(c.args);
    // ASSERT leaves the test at the first refused row, so got-> below is never reached without a
    // value; the rows after it do not run either.
    ASSERT_TRUE(got.ok()) << got.error().text();
    // Help is accepted with no folder and with the unknown --colour after it, because reading
    // stops at --help.
    EXPECT_EQ(got->action, c.want.action);
    // Only the first '=' separates name from value: --app=A=B gives "A=B".
    EXPECT_EQ(got->app, c.want.app);
    EXPECT_EQ(got->version, c.want.version);
    EXPECT_EQ(got->baseURL, c.want.baseURL);
    EXPECT_EQ(got->urlPrefix, c.want.urlPrefix);
    EXPECT_EQ(got->output, c.want.output);
    // The rows cover both ends of the accepted range, 1 and 256; the refused rows take the
    // neighbours, 0 and 257.
    EXPECT_EQ(got->jobs, c.want.jobs);
    EXPECT_EQ(got->quiet, c.want.quiet);
    EXPECT_EQ(got->ignoreExtra, c.want.ignoreExtra);
    // The key stays plain text here: "RWQkey" passes, and "RWQa,RWQb" remains one string with its
    // comma.
    EXPECT_EQ(got->publicKey, c.want.publicKey);
    // Without --signature, a key makes this the manifest operand plus ".minisig", so out/m.new
    // gives out/m.new.minisig. With no key it stays at its default.
    EXPECT_EQ(got->signature, c.want.signature);
    // Also filled in only when a key is given: m.json supplies its own name, while "-" has none
    // and falls back to manifest.php.
    EXPECT_EQ(got->manifestName, c.want.manifestName);
    // Order matters, manifest before folder for verify, and the word verify itself is not kept
    // among them.
    EXPECT_EQ(got->operands, c.want.operands);
  }
}

// Which options are known depends on the action: --app is unknown after verify, and --ignore-extra
// is unknown without it.
TEST(ManifestToolOptions, RefusedCommandLines) {
  struct Case {
    std::vector<std::string> args;
    // The whole text, compared exactly. Messages use the long name even when the short one was
    // typed, so -j 0 is reported as --jobs.
    const char* error;
  } cases[] = {
      {{}, "wants one FOLDER (see --help)"},
      {{"a", "b"}, "wants one FOLDER (see --help)"},
      {{"verify", "m.json"}, "verify wants MANIFEST and FOLDER (see --help)"},
      {{"--colour", "client"}, "unknown option --colour (see --help)"},
      {{"verify", "--app", "A", "m", "c"}, "unknown option --app (see --help)"},
      {{"--ignore-extra", "client"}, "unknown option --ignore-extra (see --help)"},
      {{"--public-key", "RWQkey", "client"}, "unknown option --public-key (see --help)"},
      {{"verify", "--signature", "s.sig", "m", "c"},
       "--signature wants --public-key, the key to check it with"},
      {{"verify", "--public-key", "RWQkey", "-", "c"},
       "--public-key with a manifest on standard input wants --signature"},
      {{"verify", "--manifest-name", "manifest.php", "m", "c"},
       "--manifest-name wants --public-key, the key to check the signature with"},
      {{"client", "--base-url"}, "--base-url needs a value"},
      {{"--quiet=yes", "client"}, "--quiet takes no value"},
      {{"--url-prefix", "cdn.example.net", "client"},
       "--url-prefix must be an http or https address, got 'cdn.example.net'"},
      {{"-j", "0", "client"}, "--jobs wants a number from 1 to 256, got '0'"},
      {{"--jobs=257", "client"}, "--jobs wants a number from 1 to 256, got '257'"},
      {{"-j", "2x", "client"}, "--jobs wants a number from 1 to 256, got '2x'"},
      {{"-j", "", "client"}, "--jobs wants a number from 1 to 256, got ''"},
  };
  for (const Case& c : cases) {
    auto got = parseOptions(c.args);
    // These rows have no name, so the arguments themselves identify the one that was wrongly
    // accepted.
    ASSERT_FALSE(got.ok()) << testing::PrintToString(c.args);
    EXPECT_EQ(got.error().text(), c.error);
  }
}

}  // namespace
}  // namespace tolvaren::manifest_tool
