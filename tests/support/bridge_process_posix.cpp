/*
 * Starts programs with fork and exec, and talks to the driver over two pipes, one to its standard
 * input and one from its standard output. The constructor keeps the parent's ends in Child; send()
 * writes to one, and readMore() polls the other and appends what it reads to buffered_. wait()
 * reaps the process once and keeps the status for later calls, and the destructor kills and reaps
 * a driver nobody waited for.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "bridge_process.h"

namespace tolvaren::testing {

struct BridgeProcess::Child {
  pid_t pid = -1;
  int in = -1, out = -1;
  bool reaped = false;
  int status = 0;
};

int runProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
               const std::filesystem::path& workDir, const std::filesystem::path& out,
               const std::filesystem::path& err) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // A child that cannot be set up leaves through _exit, which neither runs the test's exit
    // handlers nor flushes its copied stdio buffers.
    if (in < 0 || o < 0 || e < 0 || ::dup2(in, 0) < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0 ||
        ::chdir(workDir.c_str()) != 0)
      ::_exit(127);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

BridgeProcess::BridgeProcess(const std::filesystem::path& dir, std::vector<std::string> args,
                             std::vector<std::string> extraEnv)
    : child_(std::make_unique<Child>()), exe_(copyDriver(dir)) {
  int toChild[2], fromChild[2];
  // dup2 clears close-on-exec on the copies at 0 and 1, so the driver keeps just those. If it
  // inherited the write end of its own input, closeInput() would not bring it the end of that
  // input.
  if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  child_->pid = ::fork();
  if (child_->pid == 0) {
    ::dup2(toChild[0], 0);
    ::dup2(fromChild[1], 1);
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    // putenv keeps the pointer it is given, and extraEnv stays in place until the exec.
    for (const auto& e : extraEnv) ::putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> argv{const_cast<char*>(exe_.c_str())};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(exe_.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(toChild[0]);
  ::close(fromChild[1]);
  child_->in = toChild[1];
  child_->out = fromChild[0];
}

BridgeProcess::~BridgeProcess() {
  if (!child_->reaped) {
    ::kill(child_->pid, SIGKILL);
    wait();
  }
  if (child_->in >= 0) ::close(child_->in);
  if (child_->out >= 0) ::close(child_->out);
}

void BridgeProcess::send(const std::string& line) {
  std::string data = line + "\n";
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    // write may take part of a long line; the loop sends the rest.
    const ssize_t n = ::write(child_->in, p, left);
    if (n <= 0) return;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

void BridgeProcess::closeInput() {
  if (child_->in >= 0) ::close(child_->in);
  // With -1 here, the destructor does not close a descriptor number that may since belong to
  // something else.
  child_->in = -1;
}

bool BridgeProcess::readMore(std::chrono::milliseconds timeout) {
  pollfd p{child_->out, POLLIN, 0};
  const int ready = ::poll(&p, 1, static_cast<int>(timeout.count()));
  if (ready < 0) return errno == EINTR;  // the caller asks again with the time left
  if (ready == 0) return false;
  char buf[65536];
  // poll also returns when the driver's end closes; read then gives 0, the end of the output.
  const ssize_t n = ::read(child_->out, buf, sizeof buf);
  if (n <= 0) return false;
  buffered_.append(buf, static_cast<size_t>(n));
  return true;
}

int BridgeProcess::wait() {
  if (!child_->reaped) {
    ::waitpid(child_->pid, &child_->status, 0);
    child_->reaped = true;
  }
  // A driver ended by SIGKILL fails WIFEXITED and gives -1.
  return WIFEXITED(child_->status) ? WEXITSTATUS(child_->status) : -1;
}

void BridgeProcess::kill() {
  ::kill(child_->pid, SIGKILL);
}

}  // namespace tolvaren::testing
