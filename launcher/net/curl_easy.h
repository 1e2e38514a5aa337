// The libcurl handles of one transfer, each in its own holder, and the options the request
// layer sets on the easy handle, step by step.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>

#include "net/http.h"
#include "net/url.h"

namespace tolvaren::http {

// The most libcurl hands over at once, and the most a read of a body gets.
inline constexpr long kBufferSize = 65536;

struct EasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;

// The multi handle that drives one easy handle: the easy one is in it while a request runs, and
// leaves it before either goes.
class MultiHandle {
 public:
  explicit MultiHandle(CURL* easy) : multi_(curl_multi_init()), easy_(easy) {}
  ~MultiHandle();
  MultiHandle(const MultiHandle&) = delete;
  MultiHandle& operator=(const MultiHandle&) = delete;

  bool ok() const { return multi_ != nullptr; }
  void attach();
  void detach();
  // Lets libcurl work; the easy handle's result once its request has ended.
  std::optional<CURLcode> perform();
  // Waits up to `ms` for the socket.
  void wait(long ms);

 private:
  CURLM* const multi_;
  CURL* const easy_;
  bool attached_ = false;
};

// A plain GET of the address as given, through `share`, with only the stock headers; redirects
// are left to the caller.
void prepareRequest(CURL* easy, CURLSH* share, curl_slist* headers);
// Connection limits, reuse and HTTP version.
void prepareConnection(CURL* easy);
// The roots a server's chain must lead to: a test's CA, else the system's, handed over by
// trustSystemRoots at the first https request. Returns whether they are still to be handed.
bool prepareTls(CURL* easy, const ClientOptions& options);
void trustSystemRoots(CURL* easy);
// One request of a chain: its address, the Referer it sends ("": none) and what is left of its
// time (0: none).
void prepareLeg(CURL* easy, const std::string& address, const std::string& referer, long timeoutMs);
// The proxy the environment names for `target`, or none.
void prepareProxy(CURL* easy, const url::URL& target);
// A download's range and its condition (RequestOptions), with `headers` (the stock
// ones) and the If-Range header in `own`, which must live as long as the transfer.
Status prepareDownload(CURL* easy, const RequestOptions& request, const curl_slist* headers,
                       std::unique_ptr<curl_slist, void (*)(curl_slist*)>& own);

// Whether a failure of libcurl's may pass with another try.
ErrorKind kindOf(CURLcode result);
// The proxy's answer when it refused to open a tunnel (403, 407), else 0. libcurl reports such
// a refusal as a failure to connect, but the proxy will answer the same to every try, unlike
// its 502, 503 or 504 for a server behind it that it could not reach.
long proxyRefusal(CURL* easy);

}  // namespace tolvaren::http
