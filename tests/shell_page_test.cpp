// The rules by which the window's private origin serves the embedded page tree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/content_policy.h"
#include "shell/page_tree.h"
#include "shell/shell.h"

namespace {

using tolvaren::shell::EmbeddedFile;
using tolvaren::shell::PageTree;

// The returned entry holds a pointer into text and copies no bytes, so text must outlive every
// tree built from it. The callers here pass string literals, which last for the whole program.
EmbeddedFile file(std::string_view path, std::string_view text) {
  return EmbeddedFile{path, reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// The page lives one level down, as in the built program (frontend/dist holds index.html).
const std::vector<EmbeddedFile> kTree = {
    file("README.txt", "outside the root"),
    file("dist/index.html",
         "<!doctype html><html><head><title>t</title></head><body></body></html>"),
    file("dist/assets/app-1a2b.js", "console.log(1)"),
    file("dist/assets/style.css", "body{}"),
    file("dist/assets/bg.png", "\x89PNG"),
    file("dist/docs/index.html", "<p>docs</p>"),
    file("dist/docs/a b.txt", "spaced"),
    file("dist/empty/.keep", ""),
};

// Passed to serve as the head markup. The root page must come back with it directly after its
// opening head tag, and /docs/ must come back without it.
constexpr std::string_view kHead = "<script>RUNTIME</script>";

// Request paths are resolved against dist, the folder of the shallowest index.html, so
// /assets/style.css finds dist/assets/style.css. The method is judged before the path: PUT on
// /missing answers 405, not 404.
TEST(ShellPageTree, ServesByTheRules) {
  auto tree = PageTree::fromFiles(kTree);
  ASSERT_TRUE(tree.ok()) << tree.error().text();
  struct Case {
    const char* method;
    const char* path;
    int status;
    const char* type;  // prefix of the content type
    // An empty string is found in any body, so rows that leave this empty check only the status
    // and the type.
    const char* body;  // substring of the body
  };
  // The trailing slash matters. /docs/ serves that folder's index.html, /docs without the slash
  // answers 500, and a file name followed by a slash answers 500 too. Dot segments and %20 are
  // resolved before the lookup, and surplus .. segments stop at the root.
  const Case cases[] = {
      {"GET", "/", 200, "text/html", "<head><script>RUNTIME</script><title>"},
      {"GET", "/index.html", 200, "text/html", "<head><script>RUNTIME</script>"},
      {"GET", "/assets/app-1a2b.js", 200, "text/javascript", "console.log(1)"},
      {"GET", "/assets/style.css", 200, "text/css", "body{}"},
      {"GET", "/assets/bg.png", 200, "image/png", "PNG"},
      {"GET", "/docs/", 200, "text/html", "<p>docs</p>"},
      {"GET", "/docs/a%20b.txt", 200, "text/plain", "spaced"},
      {"GET", "/assets/../assets/./style.css", 200, "text/css", "body{}"},
      {"GET", "/../../index.html", 200, "text/html", "RUNTIME"},  // never above the root
      {"GET", "/README.txt", 404, "text/plain", ""},              // outside the root
      {"GET", "/../README.txt", 404, "text/plain", ""},
      {"GET", "/docs", 500, "text/plain", "docs is a directory"},
      {"GET", "/assets", 500, "text/plain", "assets is a directory"},
      {"GET", "/assets/style.css/", 500, "text/plain", "assets/style.css is not a directory"},
      {"GET", "/assets/", 404, "text/plain", ""},  // a directory without index.html
      {"GET", "/empty/", 404, "text/plain", ""},
      {"GET", "/missing.js", 404, "text/plain", ""},
      {"GET", "/assets/missing/", 404, "text/plain", ""},
      {"POST", "/", 405, "text/plain", ""},
      {"HEAD", "/index.html", 405, "text/plain", ""},
      {"PUT", "/missing", 405, "text/plain", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    const auto served = tree->serve(c.method, c.path, kHead);
    EXPECT_EQ(served.status, c.status);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // that lets parameters such as a charset follow the type.
    EXPECT_EQ(served.contentType.rfind(c.type, 0), 0u) << served.contentType;
    EXPECT_NE(served.body.find(c.body), std::string::npos) << served.body;
  }
  // Only the root's own index document carries the runtime.
  EXPECT_EQ(tree->serve("GET", "/docs/", kHead).body, "<p>docs</p>");
}

TEST(ShellPageTree, RootIsTheShallowestIndexAndItMustExist) {
  // The deeper index comes first in the list, so depth and not list order must pick the root. With
  // a as root, /b/ leads to a/b/index.html and /x.js to a/x.js.
  auto nested = PageTree::fromFiles(
      {file("a/b/index.html", "deep"), file("a/index.html", "top"), file("a/x.js", "x")});
  ASSERT_TRUE(nested.ok());
  EXPECT_EQ(nested->serve("GET", "/", "").body, "top");
  EXPECT_EQ(nested->serve("GET", "/b/", "").body, "deep");
  EXPECT_EQ(nested->serve("GET", "/x.js", "").status, 200);

  // notindex.html ends in index.html, so a plain suffix match on the path would wrongly take it
  // for a root.
  const auto none = PageTree::fromFiles({file("assets/x.js", "x"), file("notindex.html", "")});
  ASSERT_FALSE(none.ok());
  EXPECT_NE(none.error().text().find("index.html"), std::string::npos);
}

// A page script may use the runtime as soon as it runs, so the insertion has to come ahead of it.
// The head tag is matched in any letter case and with attributes. Without one, the text goes after
// the doctype, or at the very start if there is none.
TEST(ShellPageTree, RuntimeGoesBeforeThePagesOwnScripts) {
  struct Case {
    const char* html;
    const char* expected;
  };
  const Case cases[] = {
      {"<html><head><script src=a></script></head>", "<html><head>R<script src=a></script></head>"},
      {"<HTML><HEAD lang=x><script></script>", "<HTML><HEAD lang=x>R<script></script>"},
      {"<html><header></header><head>", "<html><header></header><head>R"},  // not <header>
      {"<!doctype html><script>", "<!doctype html>R<script>"},
      {"<script>", "R<script>"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tolvaren::shell::injectIntoHead(c.html, "R"), c.expected) << c.html;
}

TEST(ShellPageTree, RuntimeScriptNamesEveryMethodAndCannotCloseItsElement) {
  const std::string script = tolvaren::shell::pageRuntimeScript({"GetNews", "Evil</script>"});
  EXPECT_NE(script.find("\"GetNews\""), std::string::npos);
  EXPECT_NE(script.find("Evil\\u003c/script>"), std::string::npos);
  // Two elements: the message channel, then the runtime; no other closing tag.
  size_t closings = 0;
  for (size_t at = script.find("</script>"); at != std::string::npos;
       at = script.find("</script>", at + 1))
    ++closings;
  EXPECT_EQ(closings, 2u);
}

// The window's policy names each script the shell puts into the head by its digest (these are
// what `openssl dgst -sha256 -binary | base64` gives), and nothing from any other origin.
TEST(ShellPageTree, ContentPolicyAllowsOnlyTheOriginAndTheShellsOwnScripts) {
  const std::string head = "<script>alert(1)</script><script></script>";
  const std::string served = tolvaren::shell::withContentPolicy(head);
  const std::string meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"";
  // The substr below counts from the end of this prefix, so the test stops here if the prefix is
  // missing.
  ASSERT_EQ(served.rfind(meta, 0), 0u) << served;
  EXPECT_TRUE(served.ends_with("\">" + head)) << served;
  // What remains after taking off the prefix, the two characters that close the meta tag, and
  // head, which is 42 characters long.
  const std::string policy =
      served.substr(meta.size(), served.size() - head.size() - 2 - meta.size());
  // A browser runs an inline script under this policy only if the digest of its exact text is
  // listed, so any change to the script text needs a new digest. Resource kinds without a
  // directive of their own fall back to default-src and are refused.
  EXPECT_EQ(policy,
            "default-src 'none'; script-src 'self' "
            "'sha256-bhHHL3z2vDgxUt0W3dWQOrprscmda2Y5pLsLg4GF+pI=' "
            "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='; style-src 'self'; "
            "img-src 'self' data:; font-src 'self'; connect-src 'self'; media-src 'self'; "
            "manifest-src 'self'; base-uri 'none'; form-action 'none'");
  // The header every answer carries is the same policy: together they allow what either does.
  EXPECT_EQ(tolvaren::shell::contentPolicy(head), policy);
  // The real runtime: its two scripts and its stylesheet, each by its digest.
  const std::string runtime =
      tolvaren::shell::withContentPolicy(tolvaren::shell::pageRuntimeScript({"GetNews"}));
  // Counts the digests between a directive's name and the next semicolon. The meta tag comes first
  // in the text, so the first hit for the name lies in the policy. A search that finds nothing
  // gives npos, the largest size_t, which is never below end, so the loop stops and a missing
  // directive counts 0.
  const auto sources = [&](std::string_view directive) {
    const size_t start = runtime.find(directive), end = runtime.find(';', start);
    size_t n = 0;
    for (size_t at = runtime.find("'sha256-", start); at < end;
         at = runtime.find("'sha256-", at + 1))
      ++n;
    return n;
  };
  EXPECT_EQ(sources("script-src"), 2u);
  EXPECT_EQ(sources("style-src"), 1u);
}

TEST(ShellPageTree, ContentTypes) {
  // The extension is matched in any letter case. The dot in x.d belongs to a folder, so noext has
  // no extension and gets the general binary type.
  const std::pair<const char*, const char*> cases[] = {
      {"a.html", "text/html"},      {"a.JS", "text/javascript"},
      {"a.mjs", "text/javascript"}, {"a.css", "text/css"},
      {"a.png", "image/png"},       {"a.svg", "image/svg+xml"},
      {"a.woff2", "font/woff2"},    {"x.d/noext", "application/octet-stream"},
  };
  for (const auto& [name, type] : cases)
    EXPECT_EQ(tolvaren::shell::contentTypeFor(name).rfind(type, 0), 0u) << name;
}

}  // namespace
