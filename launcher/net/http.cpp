#include "net/http.h"

#include <curl/curl.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/strformat.h"
#include "base/utf8.h"
#include "net/proxy.h"
#include "net/url.h"
#include "os/os.h"

namespace tolvaren::http {
namespace {

constexpr long kConnectTimeoutMs = 30'000;
constexpr auto kTLSHandshakeTimeout = std::chrono::seconds(10);
constexpr long kIdleConnectionSeconds = 90;
constexpr long kMaxIdleConnections = 100;
constexpr long kBufferSize = 65536;
constexpr int kMaxRequestsPerChain = 10;
// What is read of a redirect's body to keep its connection; a longer one costs the connection.
constexpr size_t kRedirectBodyLimit = 64 * 1024;
// The most of an address a stall's error shows: a manifest may name addresses of any length.
constexpr size_t kShownAddressLimit = 200;
constexpr long kPollMs = 1000;

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return std::string(s);
}

void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool isFollowedRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// A gzip body decoded on the reader's side: each read inflates at most what the reader asked
// for, so memory stays flat and time linear whatever a small compressed body unpacks to.
// Members that follow one another are read one after another, as gzip readers do.
class Inflater {
 public:
  Inflater() { ok_ = inflateInit2(&z_, 16 + MAX_WBITS) == Z_OK; }
  ~Inflater() {
    if (ok_) inflateEnd(&z_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Inflates from `in` into `out`; returns the bytes written and sets `used` to the bytes
  // taken from `in`. Zero bytes written with nothing used means more input is needed.
  Result<size_t> step(std::string_view in, char* out, size_t outSize, size_t& used) {
    if (!ok_) return Error("gzip: cannot initialise the decoder");
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    const uInt inSize = static_cast<uInt>(std::min<size_t>(in.size(), UINT_MAX));
    const uInt room = static_cast<uInt>(std::min<size_t>(outSize, UINT_MAX));
    z_.avail_in = inSize;
    z_.next_out = reinterpret_cast<Bytef*>(out);
    z_.avail_out = room;
    const int ret = inflate(&z_, Z_NO_FLUSH);
    used = inSize - z_.avail_in;
    const size_t written = room - z_.avail_out;
    if (used > 0) inMember_ = true;
    if (ret == Z_STREAM_END) {
      inMember_ = false;
      inflateReset(&z_);
    } else if (ret != Z_OK && ret != Z_BUF_ERROR) {
      return Error(std::string("gzip: ") + (z_.msg ? z_.msg : "invalid data"));
    }
    return written;
  }
  // Whether the body ended inside a member.
  bool truncated() const { return inMember_; }

 private:
  z_stream z_{};
  bool ok_ = false;
  bool inMember_ = false;
};

}  // namespace

// ---- the shared client ----------------------------------------------------------------------

struct Client::Shared {
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
  curl_slist* headers = nullptr;

  Shared() {
    globalInit();
    share = curl_share_init();
    if (!share) return;  // every request then fails with a clear error
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Shared::lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    // Only Host, User-Agent, Accept-Encoding (and Referer on redirects) go out.
    headers = curl_slist_append(headers, "Accept:");
    headers = curl_slist_append(headers, "Proxy-Connection:");
  }
  ~Shared() {
    if (share) curl_share_cleanup(share);
    curl_slist_free_all(headers);
  }
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<Shared*>(self)->locks[static_cast<size_t>(data) % CURL_LOCK_DATA_LAST].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<Shared*>(self)->locks[static_cast<size_t>(data) % CURL_LOCK_DATA_LAST].unlock();
  }
};

// ---- one request in flight ------------------------------------------------------------------

// The easy and multi handle of one transfer, made together and checked; the easy handle leaves
// its multi handle before both go.
class CurlHandles {
 public:
  // Null when libcurl cannot make them (out of memory).
  static std::unique_ptr<CurlHandles> make() {
    std::unique_ptr<CurlHandles> h(new CurlHandles());
    if (!h->easy || !h->multi) return nullptr;
    return h;
  }
  ~CurlHandles() {
    detach();
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
  }
  CurlHandles(const CurlHandles&) = delete;
  CurlHandles& operator=(const CurlHandles&) = delete;

  void attach() {
    if (!attached_) curl_multi_add_handle(multi, easy);
    attached_ = true;
  }
  void detach() {
    if (attached_) curl_multi_remove_handle(multi, easy);
    attached_ = false;
  }

  CURL* const easy = curl_easy_init();
  CURLM* const multi = curl_multi_init();

 private:
  CurlHandles() = default;
  bool attached_ = false;
};

class Transfer {
 public:
  Transfer(std::unique_ptr<CurlHandles> handles, Client::Shared& shared,
           const ClientOptions& options)
      : handles_(std::move(handles)), easy_(handles_->easy), multi_(handles_->multi) {
    pending_.reserve(kBufferSize);
    errbuf_[0] = '\0';
    curl_easy_setopt(easy_, CURLOPT_SHARE, shared.share);
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, shared.headers);
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);  // followed here, by our own rules
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(easy_, CURLOPT_USERAGENT, userAgent().c_str());
    curl_easy_setopt(easy_, CURLOPT_ACCEPT_ENCODING, "gzip");
    // Bodies arrive as sent: gzip is decoded by Inflater at the reader's pace. libcurl's own
    // decoder would unpack a whole network read at once, and re-buffer it on every resume.
    curl_easy_setopt(easy_, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    curl_easy_setopt(easy_, CURLOPT_MAXAGE_CONN, kIdleConnectionSeconds);
    curl_easy_setopt(easy_, CURLOPT_MAXCONNECTS, kMaxIdleConnections);
    curl_easy_setopt(easy_, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, kBufferSize);
    curl_easy_setopt(easy_, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy_, CURLOPT_NOPROXY, "");  // NO_PROXY is applied here, not by libcurl
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errbuf_);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Transfer::onWrite);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy_, CURLOPT_SOCKOPTFUNCTION, &Transfer::onSocket);
    curl_easy_setopt(easy_, CURLOPT_SOCKOPTDATA, this);
    // The roots a server's chain must lead to: a test's CA, else the system's, handed over at
    // the first https leg where the platform hands them (see trustSystemRoots).
    if (!options.extraCAFile.empty())
      curl_easy_setopt(easy_, CURLOPT_CAINFO, options.extraCAFile.c_str());
    else
      systemRootsPending_ = true;
    // Windows' TLS (Schannel) also asks the certificate's revocation servers and, by default,
    // refuses the server when none answers (a proxy that blocks them, a CA without any): such a
    // failure to ask is let pass, a certificate known to be revoked is not. libcurl's own check
    // of a chain against the roots it is handed honours the same option. OpenSSL asks no
    // revocation server and ignores it.
    curl_easy_setopt(easy_, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
  }

  // Where the platform hands libcurl the system's roots (Windows; see os::serverRootsPEM),
  // libcurl checks chain and host name itself, as it does with a test CA. Reading them costs a
  // moment once per process, which only https pays.
  void trustSystemRoots() {
    systemRootsPending_ = false;
    const std::optional<std::string>& roots = os::serverRootsPEM();
    if (!roots) return;
    // The text lives as long as the process; libcurl keeps a pointer to it.
    curl_blob blob{const_cast<char*>(roots->data()), roots->size(), CURL_BLOB_NOCOPY};
    curl_easy_setopt(easy_, CURLOPT_CAINFO_BLOB, &blob);
  }

  // Sends one GET; returns once the response's head has arrived, or with the client's error.
  Status start(const url::URL& target, const std::string& referer, long timeoutMs,
               long stallTimeoutMs) {
    handles_->detach();
    stallLimit_ = std::chrono::milliseconds(stallTimeoutMs);
    heard();
    url_ = target.requestURL();
    https_ = target.scheme == "https";
    if (https_ && systemRootsPending_) trustSystemRoots();
    status_ = 0;
    headers_.clear();
    headComplete_ = done_ = paused_ = discard_ = false;
    discarded_ = 0;
    inflater_.reset();
    result_ = CURLE_OK;
    pending_.clear();
    pendingPos_ = 0;
    errbuf_[0] = '\0';
    socket_ = CURL_SOCKET_BAD;
    tcpConnectedAt_.reset();
    curl_easy_setopt(easy_, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(easy_, CURLOPT_REFERER, referer.empty() ? nullptr : referer.c_str());
    curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, timeoutMs);
    static const ProxyRules rules =
        ProxyRules::fromEnvironment();  // read once, at the first request
    const std::string proxy = rules.proxyFor(target);
    curl_easy_setopt(easy_, CURLOPT_PROXY, proxy.c_str());
    handles_->attach();
    while (!headComplete_ && !done_) {
      if (Status s = pump(); !s) return s;
    }
    // Once the head is in, a failure belongs to the body: its reads report it.
    if (done_ && result_ != CURLE_OK && !headComplete_) return Error(cause());
    if (!headComplete_) takeHead();
    return {};
  }

  // Reads away the rest of a body that nobody wants (a redirect's), keeping the connection;
  // past kRedirectBodyLimit the transfer is left unfinished, which closes its connection.
  void drain() {
    discard_ = true;
    heard();
    if (paused_) resume();
    while (!done_ && discarded_ <= kRedirectBodyLimit) {
      if (!pump()) return;
    }
  }

  // The body, gzip decoded where it was sent so.
  Result<size_t> read(char* buf, size_t size) {
    // The server's silence is counted from here: the time the reader took since its last read
    // is its own.
    heard();
    for (;;) {
      if (pendingPos_ < pending_.size()) {
        const std::string_view in = std::string_view(pending_).substr(pendingPos_);
        if (!inflater_) {
          const size_t n = std::min(size, in.size());
          std::memcpy(buf, in.data(), n);
          consumed(n);
          return n;
        }
        size_t used = 0;
        auto n = inflater_->step(in, buf, size, used);
        if (!n) return n;
        consumed(used);
        if (*n > 0) return n;
        if (used == 0) return Error("gzip: decoder made no progress");
        continue;
      }
      if (paused_) {
        resume();
        continue;
      }
      if (done_) {
        if (result_ != CURLE_OK) return Error(cause());
        if (inflater_ && inflater_->truncated()) return Error("gzip: unexpected EOF");
        return size_t{0};
      }
      if (Status s = pump(); !s) return s.error();
    }
  }

  int status() const { return status_; }
  const std::string& url() const { return url_; }
  std::vector<std::pair<std::string, std::string>>& headers() { return headers_; }
  int64_t contentLength() const { return contentLength_; }
  // The absolute address a redirect points to, resolved as libcurl resolves it.
  std::string redirectURL() {
    char* target = nullptr;
    if (done_) {
      curl_easy_getinfo(easy_, CURLINFO_REDIRECT_URL, &target);
      return target ? target : "";
    }
    // libcurl resolves a Location only once its transfer ends; a body left unread (drain()
    // gave up on it) has its Location resolved here the same way.
    const auto location = std::find_if(headers_.begin(), headers_.end(),
                                       [](const auto& h) { return iequals(h.first, "Location"); });
    if (location == headers_.end()) return {};
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> resolver(curl_url(), &curl_url_cleanup);
    if (!resolver ||
        curl_url_set(resolver.get(), CURLUPART_URL, url_.c_str(), CURLU_NON_SUPPORT_SCHEME) ||
        curl_url_set(resolver.get(), CURLUPART_URL, location->second.c_str(),
                     CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE) ||
        curl_url_get(resolver.get(), CURLUPART_URL, &target, 0))
      return {};
    std::string out = target;
    curl_free(target);
    return out;
  }
  bool hasLocation() const {
    return std::any_of(headers_.begin(), headers_.end(),
                       [](const auto& h) { return iequals(h.first, "Location"); });
  }

 private:
  static size_t onWrite(char* data, size_t, size_t size, void* self) {
    auto* t = static_cast<Transfer*>(self);
    t->heard();
    if (t->discard_) {
      t->discarded_ += size;
      return size;
    }
    // libcurl hands over at most 16 KiB per call, several calls for one socket read. They are
    // gathered up to the buffer size so that one read of the body gets what one socket read
    // brought; beyond that libcurl keeps the rest until we resume.
    const size_t unread = t->pending_.size() - t->pendingPos_;
    if (unread > 0 && unread + size > static_cast<size_t>(kBufferSize)) {
      t->paused_ = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    if (t->pendingPos_ > 0) {
      t->pending_.erase(0, t->pendingPos_);
      t->pendingPos_ = 0;
    }
    t->pending_.append(data, size);
    return size;
  }

  static size_t onHeader(char* data, size_t, size_t size, void* self) {
    auto* t = static_cast<Transfer*>(self);
    t->heard();
    std::string_view line(data, size);
    if (line.rfind("HTTP/", 0) == 0) {  // a new response head (informational ones come first)
      t->headers_.clear();
      t->headComplete_ = false;
      return size;
    }
    if (line == "\r\n" || line == "\n") {
      long code = 0;
      curl_easy_getinfo(t->easy_, CURLINFO_RESPONSE_CODE, &code);
      if (code >= 200) t->takeHead();
      return size;
    }
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos)
      t->headers_.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    return size;
  }

  void takeHead() {
    long code = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
    status_ = static_cast<int>(code);
    curl_off_t length = -1;
    curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    contentLength_ = length;
    const auto encoding = std::find_if(headers_.begin(), headers_.end(), [](const auto& h) {
      return iequals(h.first, "Content-Encoding");
    });
    if (encoding != headers_.end() && iequals(encoding->second, "gzip")) {
      // The caller gets the decoded body: its length is unknown and the encoding is gone.
      inflater_ = std::make_unique<Inflater>();
      contentLength_ = -1;
      std::erase_if(headers_, [](const auto& h) {
        return iequals(h.first, "Content-Encoding") || iequals(h.first, "Content-Length");
      });
    }
    headComplete_ = true;
  }

  // Marks `n` bytes of pending_ as taken, and lets libcurl go on once all of it is.
  void consumed(size_t n) {
    pendingPos_ += n;
    if (pendingPos_ == pending_.size()) {
      pending_.clear();
      pendingPos_ = 0;
      if (paused_) resume();
    }
  }

  void resume() {
    paused_ = false;
    curl_easy_pause(easy_, CURLPAUSE_CONT);
  }

  // One step of the transfer: let libcurl work, then wait up to a second for the socket.
  Status pump() {
    int running = 0;
    curl_multi_perform(multi_, &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy_) {
        done_ = true;
        result_ = msg->data.result;
      }
    }
    if (done_ || (headComplete_ && pendingPos_ < pending_.size())) return {};
    if (https_ && !headComplete_ && handshakeTooSlow())
      return Error("net/http: TLS handshake timeout");
    long waitMs = kPollMs;
    if (stallLimit_.count() > 0) {
      const auto silent = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - lastHeard_);
      if (silent >= stallLimit_) return stalled();
      waitMs = std::min<long>(waitMs, static_cast<long>((stallLimit_ - silent).count()) + 1);
    }
    curl_multi_poll(multi_, nullptr, 0, static_cast<int>(waitMs), nullptr);
    return {};
  }

  void heard() { lastHeard_ = std::chrono::steady_clock::now(); }

  // Whole, since a body's reader has no address of its own to add.
  Error stalled() const {
    const long ms = static_cast<long>(stallLimit_.count());
    const std::string limit =
        ms % 1000 == 0 ? strformat("%ld s", ms / 1000) : strformat("%ld ms", ms);
    std::string text = "Get ";
    text += url::quote(quotedPrefix(url_, kShownAddressLimit));
    text += headComplete_ ? ": the server sent nothing more of its reply for "
                          : ": the server sent no reply for ";
    text += limit;
    return Error(std::move(text), ErrorKind::Stalled);
  }

  // Called for each new socket of this transfer; a reused connection makes none.
  static int onSocket(void* self, curl_socket_t fd, curlsocktype) {
    static_cast<Transfer*>(self)->socket_ = fd;
    return CURL_SOCKOPT_OK;
  }

  // A new connection whose TCP part is up but whose TLS handshake has run for more than its
  // limit. libcurl reports the connect time only once TLS is done, so the socket tells.
  bool handshakeTooSlow() {
    if (socket_ == CURL_SOCKET_BAD) return false;
    curl_off_t connected = 0;
    curl_easy_getinfo(easy_, CURLINFO_CONNECT_TIME_T, &connected);
    if (connected > 0) return false;
    if (!os::peerConnected(static_cast<std::intptr_t>(socket_))) return false;
    const auto now = std::chrono::steady_clock::now();
    if (!tcpConnectedAt_) tcpConnectedAt_ = now;
    return now - *tcpConnectedAt_ > kTLSHandshakeTimeout;
  }

  std::string cause() const {
    return errbuf_[0] != '\0' ? std::string(errbuf_) : curl_easy_strerror(result_);
  }

  std::unique_ptr<CurlHandles> handles_;
  CURL* const easy_;
  CURLM* const multi_;
  bool https_ = false;
  bool systemRootsPending_ = false;  // no test CA given, and no https leg yet
  std::string url_;
  int status_ = 0;
  int64_t contentLength_ = -1;
  std::vector<std::pair<std::string, std::string>> headers_;
  bool headComplete_ = false, done_ = false, paused_ = false, discard_ = false;
  size_t discarded_ = 0;
  std::unique_ptr<Inflater> inflater_;  // set for a gzip body
  CURLcode result_ = CURLE_OK;
  std::string pending_;  // what libcurl delivered and no read has taken yet (<= kBufferSize)
  size_t pendingPos_ = 0;
  char errbuf_[CURL_ERROR_SIZE];
  curl_socket_t socket_ = CURL_SOCKET_BAD;
  std::optional<std::chrono::steady_clock::time_point> tcpConnectedAt_;
  std::chrono::milliseconds stallLimit_{0};          // 0: none
  std::chrono::steady_clock::time_point lastHeard_;  // the last bytes from the server
};

// ---- Body, Response ----------------------------------------------------------------------------

Body::Body(std::unique_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}
Body::Body(Body&&) noexcept = default;
Body& Body::operator=(Body&&) noexcept = default;
Body::~Body() = default;

Result<size_t> Body::read(char* buf, size_t size) {
  if (!transfer_) return size_t{0};
  return transfer_->read(buf, size);
}

Status Body::readAll(std::string& out) {
  return readAll(out, SIZE_MAX, "reply");
}

Status Body::readAll(std::string& out, size_t limit, std::string_view what) {
  std::vector<char> buf(kBufferSize);
  for (;;) {
    auto n = read(buf.data(), buf.size());
    if (!n.ok()) return n.error();
    if (*n == 0) return {};
    if (*n > limit - std::min(limit, out.size())) {
      out.append(buf.data(), limit - std::min(limit, out.size()));
      return tooLarge(what, limit);
    }
    out.append(buf.data(), *n);
  }
}

Error tooLarge(std::string_view what, size_t limit) {
  std::string size = limit % (1 << 20) == 0   ? std::to_string(limit >> 20) + " MiB"
                     : limit % (1 << 10) == 0 ? std::to_string(limit >> 10) + " KiB"
                                              : std::to_string(limit) + " bytes";
  return Error(strformat("the %.*s is larger than %s, the most the launcher reads",
                         static_cast<int>(what.size()), what.data(), size.c_str()));
}

void Body::close() {
  transfer_.reset();
}

std::string Response::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (iequals(key, name)) return value;
  return {};
}

BodyStreamBuf::int_type BodyStreamBuf::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  if (error_) return traits_type::eof();
  // Bytes past the limit are an error only once the reader asks for them.
  if (over_) {
    error_ = tooLarge(what_, limit_);
    return traits_type::eof();
  }
  auto n = body_.read(buf_.data(), buf_.size());
  if (!n.ok()) {
    error_ = n.error();
    return traits_type::eof();
  }
  if (*n == 0) return traits_type::eof();
  const size_t use = std::min(*n, limit_ - taken_);
  over_ = use < *n;
  taken_ += use;
  if (use == 0) return underflow();
  setg(buf_.data(), buf_.data(), buf_.data() + use);
  return traits_type::to_int_type(*gptr());
}

// ---- Client -------------------------------------------------------------------------------------

Client::Client(ClientOptions options)
    : shared_(std::make_unique<Shared>()), options_(std::move(options)) {}
Client::~Client() = default;

Result<Response> Client::get(const std::string& address, const RequestOptions& request) {
  auto parsed = url::parse(address);
  if (!parsed.ok()) return Error("parse " + url::quote(address) + ": " + parsed.error().text());
  url::URL target = std::move(parsed.value());
  std::string shown = address;  // the address that errors name
  std::string referer;
  auto handles = CurlHandles::make();
  if (!handles || !shared_->share)
    return Error("Get " + url::quote(address) + ": cannot set up the transfer");
  auto transfer = std::make_unique<Transfer>(std::move(handles), *shared_, options_);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(request.timeoutMs);
  for (int hop = 1;; ++hop) {
    if (target.scheme != "http" && target.scheme != "https")
      return Error("Get " + url::quote(shown) + ": unsupported protocol scheme " +
                   url::quote(target.scheme));
    if (target.host.empty())
      return Error("Get " + url::quote(shown) + ": http: no Host in request URL");
    long timeoutMs = 0;  // what is left of the request's time, for this leg and its body
    if (request.timeoutMs > 0) {
      timeoutMs = std::max<long>(1, std::chrono::duration_cast<std::chrono::milliseconds>(
                                        deadline - std::chrono::steady_clock::now())
                                        .count());
    }
    if (Status s = transfer->start(target, referer, timeoutMs, request.stallTimeoutMs); !s) {
      if (s.error().kind() == ErrorKind::Stalled) return s.error();
      return Error("Get " + url::quote(shown) + ": " + s.error().text());
    }
    if (!isFollowedRedirect(transfer->status()) || !transfer->hasLocation()) break;

    transfer->drain();
    const std::string next = transfer->redirectURL();
    auto nextParsed = url::parse(next);
    if (next.empty() || !nextParsed.ok())
      return Error("Get " + url::quote(shown) + ": failed to parse Location header");
    if (hop == kMaxRequestsPerChain)
      return Error("Get " + url::quote(next) + ": stopped after 10 redirects");
    if (request.redirects == Redirects::KeepHttps && target.scheme == "https" &&
        nextParsed->scheme == "http")
      return Error("Get " + url::quote(next) + ": redirected from https to http, which is refused");
    // The Referer names the page we came from, but never leaks an https address to http.
    referer = (target.scheme == "https" && nextParsed->scheme == "http") ? "" : transfer->url();
    if (const size_t at = referer.find('@'); at != std::string::npos && !target.userinfo.empty())
      referer = target.scheme + "://" + referer.substr(at + 1);
    target = std::move(nextParsed.value());
    shown = next;
  }
  Response response;
  response.status = transfer->status();
  response.headers = std::move(transfer->headers());
  response.contentLength = transfer->contentLength();
  response.body = Body(std::move(transfer));
  return response;
}

Client& sharedClient() {
  static Client* client = new Client();  // lives until the process ends
  return *client;
}

std::string userAgent() {
  globalInit();
  return std::string("libcurl/") + curl_version_info(CURLVERSION_NOW)->version;
}

}  // namespace tolvaren::http
