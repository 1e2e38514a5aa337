// The Windows side of the operating system's calls, and the folder and replacement steps of the
// updater over them, run under Wine: paths with non-ASCII names, replacing a file that exists
// and an empty folder in the way, the program's own path, free space, the roots trusted for
// servers.
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>
// after windows.h
#include <wincrypt.h>

#include <cerrno>

#include <array>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "local/disk_space.h"
#include "local/files.h"
#include "os/os.h"

namespace tolvaren {
namespace {

namespace fs = std::filesystem;

struct Scratch {
  fs::path root =
      fs::temp_directory_path() / ("tolvaren-os-" + std::to_string(::GetCurrentProcessId()));
  Scratch() { fs::create_directories(root); }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  std::string at(const std::u8string& name) const {
    const std::u8string text = (root / name).generic_u8string();
    return std::string(text.begin(), text.end());
  }
};

std::string contents(const std::string& utf8Path) {
  std::ifstream in(fs::path(std::u8string(utf8Path.begin(), utf8Path.end())), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write(const std::string& utf8Path, const std::string& text) {
  std::ofstream(fs::path(std::u8string(utf8Path.begin(), utf8Path.end())), std::ios::binary)
      << text;
}

TEST(WindowsOs, FoldersAreMadeWithTheirParentsAndKnownByKind) {
  Scratch scratch;
  const std::string deep = scratch.at(u8"Spiel/Daten/Überall");
  ASSERT_TRUE(makeDirs(deep).ok());
  EXPECT_EQ(os::kindOf(deep), os::Kind::Directory);
  EXPECT_TRUE(makeDirs(deep).ok());  // there already
  write(scratch.at(u8"Spiel/datei.txt"), "x");
  EXPECT_EQ(os::kindOf(scratch.at(u8"Spiel/datei.txt")), os::Kind::File);
  EXPECT_EQ(os::kindOf(scratch.at(u8"nichts")), os::Kind::Missing);
  // A file where a folder must go.
  const Status blocked = makeDirs(scratch.at(u8"Spiel/datei.txt/unter"));
  ASSERT_FALSE(blocked.ok());
  EXPECT_NE(blocked.error().text().find("datei.txt"), std::string::npos) << blocked.error().text();
}

TEST(WindowsOs, ReplacementPutsTheNewFileInPlaceInOneStep) {
  Scratch scratch;
  const std::string target = scratch.at(u8"Tolvaren.exe"), part = target + ".part";
  write(part, "first");
  ASSERT_TRUE(atomicReplace(part, target).ok());  // no target yet
  EXPECT_EQ(contents(target), "first");
  EXPECT_EQ(os::kindOf(part), os::Kind::Missing);

  write(part, "second");
  ASSERT_TRUE(atomicReplace(part, target).ok());  // over the old one
  EXPECT_EQ(contents(target), "second");

  // An empty folder where the file goes gives way; a missing source is an error naming the
  // target, after the retries.
  const std::string folder = scratch.at(u8"data.pak");
  ASSERT_TRUE(makeDirs(folder).ok());
  write(folder + ".part", "pack");
  ASSERT_TRUE(atomicReplace(folder + ".part", folder).ok());
  EXPECT_EQ(contents(folder), "pack");
  EXPECT_FALSE(os::replace(scratch.at(u8"gone.part"), scratch.at(u8"gone")).ok());
}

TEST(WindowsOs, FreshFilesAppendingAndSyncs) {
  Scratch scratch;
  const std::string part = scratch.at(u8"Daten.pak.part");
  const int fd = os::createFresh(part);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::_write(fd, "a\nb", 3), 3);  // binary: no CR added
  EXPECT_EQ(os::syncFile(fd), 0);
  ::_close(fd);
  EXPECT_LT(os::createFresh(part), 0);  // never over what stands there
  EXPECT_EQ(errno, EEXIST);

  const int log = os::openAppend(part);
  ASSERT_GE(log, 0);
  ASSERT_EQ(::_write(log, "c", 1), 1);
  ::_close(log);
  EXPECT_EQ(contents(part), "a\nbc");

  const int in = os::openRead(part);
  ASSERT_GE(in, 0);
  char buf[8] = {};
  EXPECT_EQ(::_read(in, buf, sizeof buf), 4);
  ::_close(in);
  EXPECT_LT(os::openRead(scratch.at(u8"fehlt")), 0);
  EXPECT_EQ(os::localTime(86400 * 366).tm_year, 71);
}

TEST(WindowsOs, NumericAddresses) {
  std::array<unsigned char, 16> bytes{};
  EXPECT_EQ(os::parseAddress("127.0.0.2", bytes), 4);
  EXPECT_EQ(bytes[0], 127);
  EXPECT_EQ(bytes[3], 2);
  EXPECT_EQ(os::parseAddress("::1", bytes), 6);
  EXPECT_EQ(bytes[15], 1);
  for (const char* text : {"localhost", "127.0.0", "[::1]", ""})
    EXPECT_EQ(os::parseAddress(text, bytes), 0) << text;
}

TEST(WindowsOs, OwnPathHomeAndFreeSpace) {
  auto exe = os::executablePath();
  ASSERT_TRUE(exe.ok()) << exe.error().text();
  EXPECT_TRUE(exe->ends_with("/os_test.exe")) << *exe;
  EXPECT_EQ(exe->find('\\'), std::string::npos) << *exe;
  EXPECT_TRUE(os::homeFolder().ok());

  Scratch scratch;
  auto free = freeBytes(scratch.at(u8"not/yet/made"));  // the nearest folder that exists
  ASSERT_TRUE(free.ok()) << free.error().text();
  EXPECT_GT(*free, 0);
}

// The DER of each certificate in PEM text.
std::set<std::string> certificates(std::string_view pem) {
  constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
  constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
  std::set<std::string> out;
  for (size_t begin, end = 0; (begin = pem.find(kBegin, end)) != std::string_view::npos &&
                              (end = pem.find(kEnd, begin)) != std::string_view::npos;) {
    end += kEnd.size();
    const std::string_view block = pem.substr(begin, end - begin);
    DWORD size = 0;
    ::CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()),
                           CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr);
    std::string der(size, '\0');
    if (::CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()),
                               CRYPT_STRING_BASE64HEADER, reinterpret_cast<BYTE*>(der.data()),
                               &size, nullptr, nullptr)) {
      der.resize(size);
      out.insert(der);
    }
  }
  return out;
}

// Wine's ROOT store, the one a new prefix has too, is the Linux system's roots (and a few of its
// own), read again whenever a process opens it; roots added through the store's calls do not
// show in it. Those roots are what the Windows build's https requests trust under Wine.
TEST(WindowsOs, ServerRootsUnderWineAreTheLinuxSystemsRoots) {
  const auto& roots = os::serverRootsPEM();
  ASSERT_TRUE(roots.has_value());
  const std::set<std::string> trusted = certificates(*roots);
  const std::set<std::string> hostRoots =
      certificates(contents("Z:/etc/ssl/certs/ca-certificates.crt"));
  ASSERT_GT(hostRoots.size(), 10u);
  size_t missing = 0;
  for (const std::string& root : hostRoots) missing += trusted.count(root) == 0;
  EXPECT_EQ(missing, 0u) << "of " << hostRoots.size();
}

}  // namespace
}  // namespace tolvaren
