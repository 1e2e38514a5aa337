#include "common.h"

#include <mutex>

namespace standin {
namespace {

std::mutex& reportLock() {
  static std::mutex lock;
  return lock;
}

std::map<std::string, int>& live() {
  static auto* objects = new std::map<std::string, int>;  // outlives the statics at exit
  return *objects;
}

// Zero is no thread's id, so until setWindowThread is called every onWindowThread check fails.
std::atomic<DWORD> windowThread{0};

}  // namespace

void report(const std::string& line) {
  // Plain system calls: the last lines are written while the process detaches its DLLs.
  std::lock_guard hold(reportLock());
  const std::string text = line + "\n";
  wchar_t path[MAX_PATH * 2];
  // Append access puts each line at the end of the file, and it is opened anew for each line. With
  // no variable set, or no file opened, the line goes to standard error.
  HANDLE file = GetEnvironmentVariableW(L"TOLVAREN_WEBVIEW2_REPORT", path, MAX_PATH * 2)
                    ? CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)
                    : INVALID_HANDLE_VALUE;
  if (file == INVALID_HANDLE_VALUE) file = GetStdHandle(STD_ERROR_HANDLE);
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  // The standard error handle belongs to the process and must stay open.
  if (file != GetStdHandle(STD_ERROR_HANDLE)) CloseHandle(file);
}

HRESULT notImplemented(const char* method) {
  fault(std::string("not implemented in the stand-in: ") + method);
  return E_NOTIMPL;
}

void objectBorn(const char* kind) {
  std::lock_guard hold(reportLock());
  ++live()[kind];
}

void objectDied(const char* kind) {
  std::lock_guard hold(reportLock());
  // Dropping a kind at zero keeps liveObjects empty when nothing is left.
  if (--live()[kind] == 0) live().erase(kind);
}

std::string liveObjects() {
  std::lock_guard hold(reportLock());
  std::string text;
  for (const auto& [kind, count] : live())
    text += (text.empty() ? "" : ", ") + kind + " x" + std::to_string(count);
  return text;
}

void setWindowThread(DWORD thread) {
  windowThread = thread;
}

bool onWindowThread(const char* method) {
  if (GetCurrentThreadId() == windowThread) return true;
  fault(std::string(method) + " called on another thread than the window's");
  return false;
}

std::string narrow(const wchar_t* text) {
  if (!text || !*text) return {};
  // A length of -1 makes the count include the closing null, which the resize below takes off
  // again.
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  out.resize(static_cast<size_t>(n) - 1);
  return out;
}

std::wstring wide(const std::string& text) {
  if (text.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

LPWSTR coTaskText(const std::wstring& text) {
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (out) {
    text.copy(out, text.size());
    out[text.size()] = L'\0';
  }
  return out;
}

HRESULT giveText(const std::wstring& text, LPWSTR* out) {
  if (!out) return E_POINTER;
  *out = coTaskText(text);
  return *out ? S_OK : E_OUTOFMEMORY;
}

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

std::string base64Encode(const std::string& bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t v = static_cast<uint8_t>(bytes[i]) << 16 |
                       static_cast<uint8_t>(bytes[i + 1]) << 8 | static_cast<uint8_t>(bytes[i + 2]);
    for (int shift : {18, 12, 6, 0}) out += kAlphabet[(v >> shift) & 63];
  }
  // One or two bytes are left over: "M" becomes "TQ==" and "Ma" becomes "TWE=".
  if (i < bytes.size()) {
    uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string base64Decode(const std::string& text) {
  std::string out;
  uint32_t v = 0;
  int bits = 0;
  for (char c : text) {
    const char* at = std::char_traits<char>::find(kAlphabet, 64, c);
    if (!at) continue;  // padding and line breaks
    v = v << 6 | static_cast<uint32_t>(at - kAlphabet);
    bits += 6;
    // For "TQ==", T and Q give 12 bits: the upper 8 are "M", and the last 4 are filler that is
    // never written.
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((v >> bits) & 0xff);
    }
  }
  return out;
}

}  // namespace standin
