// A real nginx on 127.0.0.1, run without a daemon from a configuration written into a
// temporary folder: for tests that want a stock web server (TLS, HTTP/2, static files).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace tolvaren::testing {

class NginxServer {
 public:
  // `serverBlock` is placed inside http { server { ... } } after the listen line, which
  // listen on 127.0.0.1 with `listenOptions` (for example "ssl http2"). `root` is the folder
  // served. Throws when nginx does not come up.
  NginxServer(const std::filesystem::path& workDir, const std::string& listenOptions,
              const std::string& serverBlock, uint16_t port = 0);
  ~NginxServer();
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  uint16_t port() const { return port_; }
  std::filesystem::path accessLog() const { return dir_ / "access.log"; }

 private:
  std::filesystem::path dir_;
  uint16_t port_ = 0;
  pid_t pid_ = -1;
};

// Makes a certificate authority and a server certificate for 127.0.0.1 and localhost with the
// openssl command: ca.pem, server.pem, server.key in `dir`.
void makeTestCertificates(const std::filesystem::path& dir);

}  // namespace tolvaren::testing
