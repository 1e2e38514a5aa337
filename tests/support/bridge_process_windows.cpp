/*
 * Starts programs with CreateProcessW and talks to the driver over two anonymous pipes. start() is
 * the one place where a process is made: the callers prepare inheritable handles for it, and it
 * closes them whether or not the start succeeds. The driver's constructor keeps the parent's pipe
 * ends and the process handle in Child, which send(), readMore(), wait() and kill() then work on.
 * The helpers before it turn UTF-8 arguments and environment entries into the wide strings Windows
 * takes.
 */
#include <windows.h>

#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>

#include "base/command_line_quoting.h"
#include "bridge_process.h"

namespace tolvaren::testing {
namespace {

std::wstring wide(const std::string& utf8) {
  // MultiByteToWideChar fails on a length of 0, so empty text returns early. Otherwise a first
  // call counts the characters and a second fills them in: the two UTF-8 bytes of "é" become one.
  if (utf8.empty()) return {};
  const int n =
      ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::wstring commandLine(const std::filesystem::path& program,
                         const std::vector<std::string>& args) {
  // wide() expects UTF-8, which u8string() gives whatever the system's code page is.
  const std::u8string name = program.u8string();
  std::vector<std::string> all{std::string(name.begin(), name.end())};
  all.insert(all.end(), args.begin(), args.end());
  return wide(quoteCommandLine(all));
}

// The test's environment with `extra` ("NAME=value") set over it, as a Unicode block.
std::wstring environmentWith(const std::vector<std::string>& extra) {
  std::vector<std::wstring> vars;
  if (wchar_t* block = ::GetEnvironmentStringsW()) {
    // The block is a run of null-ended strings closed by an empty one, so each step skips a string
    // and its null.
    for (const wchar_t* p = block; *p; p += wcslen(p) + 1) vars.emplace_back(p);
    ::FreeEnvironmentStringsW(block);
  }
  for (const auto& e : extra) {
    const std::wstring var = wide(e);
    // The name keeps its '=' so that setting PATH=x removes "Path=..." (names ignore case) but
    // leaves "PATHEXT=..." alone.
    const std::wstring name = var.substr(0, var.find(L'=') + 1);
    std::erase_if(vars, [&](const std::wstring& v) {
      return v.size() >= name.size() && ::_wcsnicmp(v.c_str(), name.c_str(), name.size()) == 0;
    });
    vars.push_back(var);
  }
  std::wstring block;
  for (const auto& v : vars) block += v + L'\0';
  // The extra null after the last string's own marks the end of the block.
  return block + L'\0';
}

// Gives a second handle to the same object that a child can inherit, leaving h open and still the
// caller's. The result is null when h is no usable handle or cannot be duplicated.
HANDLE inheritable(HANDLE h) {
  HANDLE copy = nullptr;
  if (h == nullptr || h == INVALID_HANDLE_VALUE ||
      !::DuplicateHandle(::GetCurrentProcess(), h, ::GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS))
    return nullptr;
  return copy;
}

// A child started with the three standard handles given (inheritable, closed here after the
// start). Children are started one at a time, so that none inherits the handles meant for
// another.
PROCESS_INFORMATION start(const std::filesystem::path& program,
                          const std::vector<std::string>& args,
                          const std::filesystem::path& workDir, const std::wstring* environment,
                          HANDLE in, HANDLE out, HANDLE err) {
  static std::mutex starting;
  std::lock_guard lock(starting);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in;
  si.hStdOutput = out;
  si.hStdError = err;
  // CreateProcessW may write into its command line, so it gets a buffer of its own.
  std::wstring line = commandLine(program, args);
  PROCESS_INFORMATION pi{};
  const BOOL ok =
      ::CreateProcessW(program.wstring().c_str(), line.data(), nullptr, nullptr, TRUE,
                       CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT,
                       environment ? const_cast<wchar_t*>(environment->c_str()) : nullptr,
                       workDir.wstring().c_str(), &si, &pi);
  // Read before the CloseHandle calls, which could overwrite the last error.
  const DWORD error = ::GetLastError();
  // The parent must not keep the child's end of the output pipe: while a write handle stayed open
  // here, readMore() would not see the output end when the driver exits.
  for (HANDLE h : {in, out, err})
    if (h) ::CloseHandle(h);
  if (!ok)
    throw std::runtime_error("cannot start " + program.string() + ": error " +
                             std::to_string(error));
  ::CloseHandle(pi.hThread);
  return pi;
}

HANDLE nullDevice(DWORD access) {
  // TRUE makes the handle inheritable, so it can go to start() without a duplicate.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return ::CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0,
                       nullptr);
}

HANDLE newFile(const std::filesystem::path& path) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return ::CreateFileW(path.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

struct BridgeProcess::Child {
  HANDLE process = nullptr;
  HANDLE in = nullptr, out = nullptr;  // our ends of its standard input and output
  // TerminateProcess leaves an ordinary exit code, here 1, so killed is what tells a killed driver
  // from one that exited with 1.
  bool reaped = false, killed = false;
  DWORD status = 0;
};

int runProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
               const std::filesystem::path& workDir, const std::filesystem::path& out,
               const std::filesystem::path& err) {
  PROCESS_INFORMATION pi =
      start(program, args, workDir, nullptr, nullDevice(GENERIC_READ), newFile(out), newFile(err));
  ::WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD status = 0;
  ::GetExitCodeProcess(pi.hProcess, &status);
  ::CloseHandle(pi.hProcess);
  return static_cast<int>(status);
}

BridgeProcess::BridgeProcess(const std::filesystem::path& dir, std::vector<std::string> args,
                             std::vector<std::string> extraEnv)
    : child_(std::make_unique<Child>()), exe_(copyDriver(dir)) {
  HANDLE childIn = nullptr, childOut = nullptr;
  // With null attributes neither end of a pipe is inheritable; the child's ends get inheritable
  // duplicates further down, and the parent's ends stay out of the driver.
  if (!::CreatePipe(&childIn, &child_->in, nullptr, 0) ||
      !::CreatePipe(&child_->out, &childOut, nullptr, 0))
    throw std::runtime_error("pipe failed");
  // Only the child's ends are inherited; the standard error stays the test's.
  HANDLE err = inheritable(::GetStdHandle(STD_ERROR_HANDLE));
  // A test without a usable standard error still gives the driver a valid handle.
  if (!err) err = nullDevice(GENERIC_WRITE);
  const std::wstring environment = environmentWith(extraEnv);
  HANDLE in = inheritable(childIn), out = inheritable(childOut);
  ::CloseHandle(childIn);
  ::CloseHandle(childOut);
  child_->process = start(exe_, args, dir, &environment, in, out, err).hProcess;
}

BridgeProcess::~BridgeProcess() {
  if (!child_->reaped) {
    // kill() comes first, since wait() has no time limit and a running driver might not end by
    // itself.
    kill();
    wait();
  }
  if (child_->in) ::CloseHandle(child_->in);
  if (child_->out) ::CloseHandle(child_->out);
  ::CloseHandle(child_->process);
}

void BridgeProcess::send(const std::string& line) {
  std::string data = line + "\n";
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    DWORD n = 0;
    // A failed write, as when the driver has closed its input, drops the rest of the line without
    // an error.
    if (!::WriteFile(child_->in, p, static_cast<DWORD>(left), &n, nullptr) || n == 0) return;
    p += n;
    left -= n;
  }
}

void BridgeProcess::closeInput() {
  if (child_->in) ::CloseHandle(child_->in);
  child_->in = nullptr;
}

bool BridgeProcess::readMore(std::chrono::milliseconds timeout) {
  // Anonymous pipes cannot be waited on with a time limit: look, and look again shortly.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    DWORD available = 0;
    if (!::PeekNamedPipe(child_->out, nullptr, 0, nullptr, &available, nullptr))
      return false;  // the driver's end is closed: its output has ended
    if (available > 0) break;
    // The time is checked after the peek, so a timeout of zero still picks up output that is
    // already there.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  char buf[65536];
  DWORD n = 0;
  // ReadFile on a pipe returns with the bytes present instead of waiting to fill buf, so it does
  // not block after the peek found some.
  if (!::ReadFile(child_->out, buf, sizeof buf, &n, nullptr) || n == 0) return false;
  buffered_.append(buf, n);
  return true;
}

int BridgeProcess::wait() {
  if (!child_->reaped) {
    ::WaitForSingleObject(child_->process, INFINITE);
    ::GetExitCodeProcess(child_->process, &child_->status);
    child_->reaped = true;
  }
  return child_->killed ? -1 : static_cast<int>(child_->status);
}

void BridgeProcess::kill() {
  // Once wait() has stored a status, a later kill() leaves it as it is; killed is set only when
  // the termination was accepted.
  if (!child_->reaped && ::TerminateProcess(child_->process, 1)) child_->killed = true;
}

}  // namespace tolvaren::testing
