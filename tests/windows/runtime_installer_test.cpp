// The WebView2 bootstrapper's download and start, against a loopback server serving the stand-in
// bootstrapper (installer_standin.exe, beside this test). What was checked is what starts: from
// the check to the start nobody can write, replace, rename or delete the file, or move its folder.
// A download that is too large or fails runs nothing and leaves nothing behind.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "files.h"
#include "shell/win/runtime_check.h"
#include "test_server.h"

namespace tolvaren {
namespace {

using shell::win::kMaxInstallerSize;
using shell::win::runBootstrapper;
using shell::win::RuntimeInstaller;

std::filesystem::path besideThisTest(const wchar_t* name) {
  wchar_t self[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  return std::filesystem::path(std::wstring(self, n)).parent_path() / name;
}

std::string standin() {
  std::ifstream in(besideThisTest(L"installer_standin.exe"), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Our folders in the temporary folder, by name.
std::vector<std::wstring> leftovers() {
  wchar_t temp[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  std::vector<std::wstring> found;
  for (const auto& entry : std::filesystem::directory_iterator(std::wstring(temp, n)))
    if (entry.path().filename().wstring().starts_with(L"tolvaren-webview2-"))
      found.push_back(entry.path().filename().wstring());
  return found;
}

// The stand-in's way of saying it ran: a mark file, and its exit code.
struct Mark {
  testing::TempDir dir;
  std::filesystem::path file = dir.path() / "ran";
  Mark() {
    SetEnvironmentVariableW(L"TOLVAREN_TEST_INSTALLER_MARK", file.wstring().c_str());
    SetEnvironmentVariableW(L"TOLVAREN_TEST_INSTALLER_EXIT", L"7");
  }
  ~Mark() {
    SetEnvironmentVariableW(L"TOLVAREN_TEST_INSTALLER_MARK", nullptr);
    SetEnvironmentVariableW(L"TOLVAREN_TEST_INSTALLER_EXIT", nullptr);
  }
};

TEST(RuntimeInstaller, TheCheckedFileStartsUnchanged) {
  const std::string program = standin();
  ASSERT_GT(program.size(), 0u);
  testing::TestServer server([&](const testing::Request&, testing::Connection& c) {
    c.send(testing::reply(200, program));
  });
  Mark mark;
  const std::filesystem::path other = mark.dir.path() / "other.exe";
  testing::writeFile(other, "MZ not the checked program");

  struct Attempt {
    const char* what;
    bool succeeded;
    DWORD error;
  };
  std::vector<Attempt> attempts;
  std::wstring checkedPath;
  RuntimeInstaller installer{server.origin() + "/MicrosoftEdgeWebview2Setup.exe", false};
  installer.checked = [&](const std::wstring& path) {
    checkedPath = path;
    auto attempt = [&](const char* what, bool ok) {
      attempts.push_back({what, ok, ok ? 0 : GetLastError()});
    };
    const HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    attempt("open for writing", writer != INVALID_HANDLE_VALUE);
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    attempt("replace",
            MoveFileExW(other.wstring().c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING));
    attempt("rename", MoveFileExW(path.c_str(), (path + L".old").c_str(), 0));
    attempt("delete", DeleteFileW(path.c_str()));
    // Or the folder renamed, and another made under its name with another program in it.
    const std::wstring folder = std::filesystem::path(path).parent_path().wstring();
    attempt("rename the folder", MoveFileExW(folder.c_str(), (folder + L".old").c_str(), 0));
  };
  Result<DWORD> code = runBootstrapper(installer);
  ASSERT_TRUE(code.ok()) << code.error().text();
  EXPECT_EQ(*code, 7u);  // the stand-in ran, and only it
  EXPECT_TRUE(std::filesystem::exists(mark.file));
  ASSERT_EQ(attempts.size(), 5u);
  for (const Attempt& a : attempts) EXPECT_FALSE(a.succeeded) << a.what;

  // A folder of its own, by a name nobody could know before, gone afterwards.
  const std::filesystem::path folder = std::filesystem::path(checkedPath).parent_path();
  EXPECT_TRUE(folder.filename().wstring().starts_with(L"tolvaren-webview2-")) << folder;
  EXPECT_GE(folder.filename().wstring().size(), std::wstring(L"tolvaren-webview2-").size() + 32);
  EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST(RuntimeInstaller, ARefusedDownloadRunsNothingAndLeavesNothing) {
  const std::string program = standin();
  const std::string oversized(kMaxInstallerSize + 1, 'x');
  testing::TestServer server([&](const testing::Request& r, testing::Connection& c) {
    if (r.target == "/announced") {  // says too much before it sends anything
      c.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kMaxInstallerSize + 1) +
             "\r\n\r\n");
      c.send(program);
      c.close();
    } else if (r.target == "/endless") {  // says nothing and keeps sending
      c.send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
      c.send(program);
      c.send(oversized);
      c.close();
    } else {
      c.send(testing::reply(404, "none"));
    }
  });
  const struct {
    const char* path;
    const char* error;
  } cases[] = {
      {"/announced", "larger than 16 MiB"},
      {"/endless", "larger than 16 MiB"},
      {"/missing", "http 404"},
  };
  for (const auto& c : cases) {
    Mark mark;
    RuntimeInstaller installer{server.origin() + c.path, false};
    bool started = false;
    installer.checked = [&](const std::wstring&) { started = true; };
    Result<DWORD> code = runBootstrapper(installer);
    ASSERT_FALSE(code.ok()) << c.path;
    EXPECT_NE(code.error().text().find(c.error), std::string::npos) << code.error().text();
    EXPECT_FALSE(started) << c.path;
    EXPECT_FALSE(std::filesystem::exists(mark.file)) << c.path;
    EXPECT_TRUE(leftovers().empty()) << c.path;
  }
}

}  // namespace
}  // namespace tolvaren
