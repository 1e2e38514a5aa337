// What POSIX file systems can put in a download's way: links, FIFOs and devices at its names,
// and the modes of what the download makes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/app.h"
#include "base/sha256.h"
#include "bridge_process.h"
#include "download_fixture.h"
#include "local/file_digest.h"
#include "routed_server.h"
#include "update/download.h"
#include "update_fixtures.h"

namespace tolvaren {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using Fixture = testing::DownloadFixture;

TEST(Download, LinksFifosAndModesAtTheTargetsPlace) {
  Fixture f;
  const std::string body = "fresh bytes";
  for (const char* path : {"/l", "/p", "/d"}) f.server.route(path, body);

  // A link planted at the ".part" name is replaced, never written through.
  writeFile(f.target("outside.txt"), "not yours");
  fs::create_symlink(f.target("outside.txt"), f.target("l.bin.part"));
  ASSERT_TRUE(f.app.downloadWithProgress(f.url("/l"), f.target("l.bin"), 0, nullptr).ok());
  EXPECT_EQ(readFile(f.target("l.bin")), body);
  EXPECT_EQ(readFile(f.target("outside.txt")), "not yours");

  // A FIFO in the target's place is replaced like any file.
  ASSERT_EQ(::mkfifo(f.target("fifo.bin").c_str(), 0644), 0);
  ASSERT_TRUE(f.app.downloadWithProgress(f.url("/p"), f.target("fifo.bin"), 0, nullptr).ok());
  EXPECT_EQ(readFile(f.target("fifo.bin")), body);

  // Missing parent folders are made with 0755 (less the umask).
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ASSERT_TRUE(f.app.downloadWithProgress(f.url("/d"), f.target("x/y/z/d.bin"), 0, nullptr).ok());
  EXPECT_EQ(readFile(f.target("x/y/z/d.bin")), body);
  struct stat st {};
  ::stat(f.target("x/y").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0755 & ~mask);
  ::stat(f.target("x/y/z/d.bin").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST(Digest, ReadsOnlyRegularFiles) {
  TempDir tmp;
  // Only regular files are read: a FIFO without a writer or an endless device would hang.
  const std::string fifo = (tmp.path() / "fifo").string(), zero = (tmp.path() / "zero").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", zero);
  for (const std::string& special : {fifo, zero}) {
    auto d = sha256File(special);
    ASSERT_FALSE(d.ok());
    EXPECT_EQ(d.error().text(), "read " + special + ": not a regular file");
  }
}

}  // namespace
}  // namespace tolvaren
