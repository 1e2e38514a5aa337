// The Windows foundation's smoke check: built with the Windows programs against the dependency
// cache of scripts/windows-deps, run under Wine beside loopback_server.py. It shows that
// the cross-built libcurl is the one the back end needs (Schannel, zlib, HTTP only) and fetches
// over loopback, that the POSIX-threads runtime gives working std::thread, that the Win32 API is
// there, and that the program runs from its folder with its DLLs beside it.

// winsock2.h (through curl.h) must come before windows.h.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <windows.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <cwctype>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

// googletest runs SetUp before the first test and TearDown after the last, so libcurl's global
// state is ready before fetch makes its first handle.
class CurlEnvironment : public testing::Environment {
 public:
  void SetUp() override { ASSERT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK); }
  void TearDown() override { curl_global_cleanup(); }
};
// Registering happens while statics are initialised, before the tests run. googletest owns the
// environment from here and deletes it, so nothing else may.
[[maybe_unused]] testing::Environment* const curl_environment =
    testing::AddGlobalTestEnvironment(new CurlEnvironment);

// Null counts as containing nothing: libcurl leaves ssl_version null when it is built without TLS.
bool contains(const char* text, std::string_view part) {
  return text != nullptr && std::string_view(text).find(part) != std::string_view::npos;
}

// libcurl ends its protocol array with a null pointer, not a count.
std::vector<std::string> protocols(const curl_version_info_data* info) {
  std::vector<std::string> names;
  for (const char* const* p = info->protocols; *p != nullptr; ++p) names.emplace_back(*p);
  return names;
}

// A null module means the program itself. When the buffer is too small the call returns the
// buffer's size, so that length is treated like a failure and gives an empty path.
std::filesystem::path module_path(HMODULE module) {
  std::wstring buffer(32768, L'\0');
  const DWORD length = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
  if (length == 0 || length >= buffer.size()) return {};
  buffer.resize(length);
  return std::filesystem::path(buffer);
}

// Windows file names ignore case, so paths are lowered on both sides before they are compared.
std::wstring lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

TEST(WindowsSmoke, LibcurlIsSchannelWithZlibAndHttpOnly) {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  ASSERT_NE(info, nullptr);
  std::string names;
  for (const std::string& name : protocols(info)) names += " " + name;
  // Printed ahead of the expectations, so the log shows which library was loaded even when one of
  // them fails.
  std::cout << "libcurl " << info->version
            << " | TLS: " << (info->ssl_version ? info->ssl_version : "none") << " | zlib "
            << (info->libz_version ? info->libz_version : "none") << " | protocols:" << names
            << " | host " << info->host << "\n";

  EXPECT_STREQ(info->version, "7.88.1");
  EXPECT_TRUE(contains(info->ssl_version, "Schannel")) << info->ssl_version;
  EXPECT_FALSE(contains(info->ssl_version, "OpenSSL")) << info->ssl_version;
  EXPECT_TRUE(info->features & CURL_VERSION_SSL);
  EXPECT_TRUE(info->features & CURL_VERSION_LIBZ);
  EXPECT_TRUE(info->features & CURL_VERSION_THREADSAFE);
  // The zlib libcurl reports is the zlib1.dll this program loaded.
  EXPECT_STREQ(info->libz_version, zlibVersion());
  // The whole list is compared, so one more protocol fails this as surely as a missing one.
  EXPECT_EQ(protocols(info), (std::vector<std::string>{"http", "https"}));
}

TEST(WindowsSmoke, StdThreadRunsOnItsOwnWindowsThread) {
  const DWORD main_id = GetCurrentThreadId();
  std::mutex mutex;
  std::vector<DWORD> ids;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      // Four threads append to one vector, which is not safe without the lock.
      const std::lock_guard<std::mutex> lock(mutex);
      ids.push_back(GetCurrentThreadId());
    });
  }
  // After the joins ids can be read without the lock. A std::thread destroyed while still joinable
  // would end the program.
  for (std::thread& t : threads) t.join();
  ASSERT_EQ(ids.size(), 4u);
  // Compared with the main thread only: it is still running, so its id cannot be reused. The four
  // may share ids, as Windows can reuse one once its thread has ended.
  for (DWORD id : ids) EXPECT_NE(id, main_id);
}

TEST(WindowsSmoke, RunsFromItsFolderWithItsDllsBesideIt) {
  const std::filesystem::path program = module_path(nullptr);
  std::wcout << L"program: " << program.wstring() << L"\n";
  ASSERT_FALSE(program.empty());
  EXPECT_TRUE(program.is_absolute());
  EXPECT_EQ(lower(program.filename().wstring()), L"smoke.exe");
  EXPECT_TRUE(std::filesystem::is_regular_file(program));
  for (const wchar_t* dll : {L"libcurl.dll", L"zlib1.dll"}) {
    // This finds only a DLL that is already loaded and takes no reference, so there is nothing to
    // free.
    const HMODULE module = GetModuleHandleW(dll);
    ASSERT_NE(module, nullptr) << "not loaded";
    // Wine has a zlib1.dll of its own and takes it when none is beside the program.
    EXPECT_EQ(lower(module_path(module).parent_path().wstring()),
              lower(program.parent_path().wstring()))
        << "loaded from elsewhere";
  }
}

// The defaults are what fetch returns when libcurl gives it no handle, so such a result never
// looks like success.
struct Fetched {
  CURLcode code = CURLE_FAILED_INIT;
  long status = 0;
  std::string body;
  curl_off_t received = 0;  // bytes on the wire, before any decoding
};

// libcurl aborts the transfer with a write error unless the callback returns the full number of
// bytes it was given.
size_t append(char* data, size_t size, size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

Fetched fetch(const std::string& url, bool accept_encoding) {
  Fetched result;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return result;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append);
  // libcurl keeps this bare pointer, so result must stay in place until curl_easy_perform returns.
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.body);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
  // The star turns proxies off for every host, so a proxy set in the environment cannot take the
  // loopback request.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  // With this option set libcurl decodes the body before append sees it, while the received count
  // stays that of the encoded bytes.
  if (accept_encoding) curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  result.code = curl_easy_perform(curl);
  // Both values belong to the handle and must be read before the cleanup.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
  curl_easy_getinfo(curl, CURLINFO_SIZE_DOWNLOAD_T, &result.received);
  curl_easy_cleanup(curl);
  return result;
}

TEST(WindowsSmoke, FetchesFromLoopbackServerPlainAndGzip) {
  const char* origin = std::getenv("TOLVAREN_SMOKE_URL");
  ASSERT_NE(origin, nullptr)
      << "TOLVAREN_SMOKE_URL names the loopback server (loopback_server.py sets it)";
  std::string expected;
  for (int i = 0; i < 2000; ++i) expected += "line " + std::to_string(i) + "\n";

  const Fetched plain = fetch(std::string(origin) + "/plain", false);
  ASSERT_EQ(plain.code, CURLE_OK) << curl_easy_strerror(plain.code);
  EXPECT_EQ(plain.status, 200);
  EXPECT_EQ(plain.body, expected);

  const Fetched packed = fetch(std::string(origin) + "/gzip", true);
  ASSERT_EQ(packed.code, CURLE_OK) << curl_easy_strerror(packed.code);
  EXPECT_EQ(packed.status, 200);
  EXPECT_EQ(packed.body, expected);
  // The text is 18890 bytes: 12000 for the fixed parts of 2000 lines and 6890 for their digits. A
  // quarter is 4722, so a body sent unpacked is far over the limit.
  EXPECT_LT(packed.received, static_cast<curl_off_t>(expected.size() / 4))
      << "not decoded by libcurl";
  std::cout << "loopback: " << plain.body.size() << " bytes plain, " << packed.received
            << " gzip bytes decoded to " << packed.body.size() << "\n";
}

TEST(WindowsSmoke, JsonRoundTrips) {
  const nlohmann::json value =
      nlohmann::json::parse(R"({"files": [{"path": "bin/Tolvaren.exe", "size": 3}]})");
  EXPECT_EQ(value.at("files").at(0).at("size").get<int>(), 3);
  EXPECT_EQ(nlohmann::json::parse(value.dump()), value);
}

}  // namespace
