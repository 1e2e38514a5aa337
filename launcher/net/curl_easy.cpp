#include "net/curl_easy.h"

#include "net/proxy.h"
#include "os/os.h"

namespace tolvaren::http {
namespace {

constexpr long kConnectTimeoutMs = 30'000;
constexpr long kIdleConnectionSeconds = 90;
constexpr long kMaxIdleConnections = 100;

}  // namespace

MultiHandle::~MultiHandle() {
  detach();
  if (multi_) curl_multi_cleanup(multi_);
}

void MultiHandle::attach() {
  if (!attached_) curl_multi_add_handle(multi_, easy_);
  attached_ = true;
}

void MultiHandle::detach() {
  if (attached_) curl_multi_remove_handle(multi_, easy_);
  attached_ = false;
}

std::optional<CURLcode> MultiHandle::perform() {
  int running = 0;
  curl_multi_perform(multi_, &running);
  std::optional<CURLcode> result;
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy_) result = msg->data.result;
  }
  return result;
}

void MultiHandle::wait(long ms) {
  curl_multi_poll(multi_, nullptr, 0, static_cast<int>(ms), nullptr);
}

void prepareRequest(CURL* easy, CURLSH* share, curl_slist* headers) {
  curl_easy_setopt(easy, CURLOPT_SHARE, share);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);  // followed by the caller's own rules
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, userAgent().c_str());
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip");
  // Bodies arrive as sent: gzip is decoded by GzipInflater at the reader's pace. libcurl's own
  // decoder would unpack a whole network read at once, and re-buffer it on every resume.
  curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
}

void prepareConnection(CURL* easy) {
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
  curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, kIdleConnectionSeconds);
  curl_easy_setopt(easy, CURLOPT_MAXCONNECTS, kMaxIdleConnections);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kBufferSize);
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "");  // NO_PROXY is applied by prepareProxy
}

bool prepareTls(CURL* easy, const ClientOptions& options) {
  // Windows' TLS (Schannel) also asks the certificate's revocation servers and, by default,
  // refuses the server when none answers (a proxy that blocks them, a CA without any): such a
  // failure to ask is let pass, a certificate known to be revoked is not. libcurl's own check
  // of a chain against the roots it is handed honours the same option. OpenSSL asks no
  // revocation server and ignores it.
  curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
  if (options.extraCAFile.empty()) return true;
  curl_easy_setopt(easy, CURLOPT_CAINFO, options.extraCAFile.c_str());
  return false;
}

// Where the platform hands libcurl the system's roots (Windows; see os::serverRootsPEM),
// libcurl checks chain and host name itself, as it does with a test CA. Reading them costs a
// moment once per process, which only https pays.
void trustSystemRoots(CURL* easy) {
  const std::optional<std::string>& roots = os::serverRootsPEM();
  if (!roots) return;
  // The text lives as long as the process; libcurl keeps a pointer to it.
  curl_blob blob{const_cast<char*>(roots->data()), roots->size(), CURL_BLOB_NOCOPY};
  curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
}

void prepareLeg(CURL* easy, const std::string& address, const std::string& referer,
                long timeoutMs) {
  curl_easy_setopt(easy, CURLOPT_URL, address.c_str());
  curl_easy_setopt(easy, CURLOPT_REFERER, referer.empty() ? nullptr : referer.c_str());
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, timeoutMs);
}

void prepareProxy(CURL* easy, const url::URL& target) {
  static const ProxyRules rules = ProxyRules::fromEnvironment();  // read once, at the first request
  const std::string proxy = rules.proxyFor(target);
  curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str());
}

Status prepareDownload(CURL* easy, const RequestOptions& request, const curl_slist* headers,
                       std::unique_ptr<curl_slist, void (*)(curl_slist*)>& own) {
  if (request.rangeFrom <= 0) return {};
  for (const char c : request.ifRange) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
      return Error("the validator for If-Range holds a control character");
  }
  const std::string range = std::to_string(request.rangeFrom) + "-";
  curl_easy_setopt(easy, CURLOPT_RANGE, range.c_str());  // copied by libcurl
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, nullptr);
  if (request.ifRange.empty()) return {};
  curl_slist* list = nullptr;
  for (const curl_slist* h = headers; h; h = h->next) list = curl_slist_append(list, h->data);
  list = curl_slist_append(list, ("If-Range: " + request.ifRange).c_str());
  if (!list) return Error("cannot set up the request's headers");
  own.reset(list);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);
  return {};
}

ErrorKind kindOf(CURLcode result) {
  switch (result) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return ErrorKind::ConnectionLost;
    default:
      return ErrorKind::General;
  }
}

long proxyRefusal(CURL* easy) {
  long code = 0;
  if (curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &code) != CURLE_OK) return 0;
  return code == 403 || code == 407 ? code : 0;
}

}  // namespace tolvaren::http
