/*
 * Runs nginx as a child process from a generated configuration, and makes test certificates with
 * the openssl command. The constructor writes the configuration, forks, and polls the port until
 * it accepts a connection, so a constructed server is ready for requests. The destructor ends the
 * child and waits for it.
 */
#include "nginx_server.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "socket.h"
#include "test_server.h"

namespace tolvaren::testing {

namespace {

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("command failed: " + command);
}

}  // namespace

NginxServer::NginxServer(const std::filesystem::path& workDir, const std::string& listenOptions,
                         const std::string& serverBlock, uint16_t port)
    : dir_(workDir / "nginx"), port_(port ? port : freePort()) {
  // nginx creates the last level of its temp paths itself but not the parent, so tmp has to exist
  // before it starts.
  std::filesystem::create_directories(dir_ / "tmp");
  const std::string d = dir_.string();
  std::ofstream conf(dir_ / "nginx.conf");
  // Without a daemon or a master process, nginx stays in the forked child itself, so pid_ is the
  // process that serves and the one to signal.
  conf << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
       << (::geteuid() == 0 ? "user root;\n" : "") << "pid " << d << "/nginx.pid;\n"
       << "error_log " << d << "/error.log info;\n"
       << "events { worker_connections 256; }\n"
       << "http {\n"
       << "  log_format t '$request|$server_protocol|$status|$http_referer';\n"
       << "  access_log " << d << "/access.log t;\n"
       << "  client_body_temp_path " << d << "/tmp/body;\n"
       << "  proxy_temp_path " << d << "/tmp/proxy;\n"
       << "  fastcgi_temp_path " << d << "/tmp/fastcgi;\n"
       << "  uwsgi_temp_path " << d << "/tmp/uwsgi;\n"
       << "  scgi_temp_path " << d << "/tmp/scgi;\n"
       << "  types { text/html html; application/json json; application/octet-stream bin; }\n"
       << "  server {\n    listen 127.0.0.1:" << port_ << " " << listenOptions << ";\n"
       << serverBlock << "\n  }\n}\n";
  // Closing flushes the configuration, which the child is about to read.
  conf.close();
  pid_ = ::fork();
  // execlp returns only when it fails. _exit then ends the child without running exit handlers or
  // flushing stream buffers copied from the test, and the parent notices the exit in its polling
  // loop.
  if (pid_ == 0) {
    ::execlp("nginx", "nginx", "-p", d.c_str(), "-c", (d + "/nginx.conf").c_str(), nullptr);
    ::_exit(127);
  }
  // 200 tries with 50 ms between them wait about 10 seconds.
  for (int i = 0; i < 200; ++i) {
    if (net::canConnect(port_)) return;
    int status = 0;
    // WNOHANG gives 0 while the child runs. Its pid means that it has ended and been reaped, so
    // pid_ no longer names it.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      std::ifstream err(dir_ / "error.log");
      std::string log((std::istreambuf_iterator<char>(err)), {});
      throw std::runtime_error("nginx did not start: " + log);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  throw std::runtime_error("nginx did not start listening");
}

NginxServer::~NginxServer() {
  // The check matters because kill() with -1 would signal every process the user may signal.
  // Waiting afterwards makes sure nginx is gone when the destructor returns.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

void makeTestCertificates(const std::filesystem::path& dir) {
  const std::string d = dir.string();
  std::ofstream ext(dir / "server.ext");
  ext << "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
         "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n";
  // openssl reads this file from another process, so it has to be flushed first.
  ext.close();
  const std::string q = " 2>/dev/null";
  run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=Tolvaren Test CA' -keyout '" +
      d + "/ca.key' -out '" + d + "/ca.pem'" + q);
  run("openssl req -newkey rsa:2048 -nodes -subj '/CN=127.0.0.1' -keyout '" + d +
      "/server.key' -out '" + d + "/server.csr'" + q);
  // Signing comes last, as it needs the CA's certificate and key and the server's request from the
  // two commands above.
  run("openssl x509 -req -in '" + d + "/server.csr' -CA '" + d + "/ca.pem' -CAkey '" + d +
      "/ca.key' -CAcreateserial -days 2 -extfile '" + d + "/server.ext' -out '" + d +
      "/server.pem'" + q);
}

}  // namespace tolvaren::testing
