#include "net/http.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/strformat.h"
#include "base/utf8.h"
#include "net/curl_easy.h"
#include "net/gzip_inflater.h"
#include "net/redirects.h"
#include "net/url.h"
#include "os/os.h"

namespace tolvaren::http {
namespace {

constexpr auto kTLSHandshakeTimeout = std::chrono::seconds(10);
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

// ---- one request of a chain and its reply ---------------------------------------------------

// What one request of a chain and its reply have brought so far. Each request starts from a
// fresh one, so that nothing of a redirect's reply is left for the next.
struct Leg {
  using Headers = std::vector<std::pair<std::string, std::string>>;

  std::string url;  // as sent
  bool https = false;
  int status = 0;
  int64_t contentLength = -1;
  Headers headers;
  bool headComplete = false, done = false, paused = false, discard = false;
  bool redirect = false;  // the head is a redirect that the chain follows, not the reply
  size_t discarded = 0;
  std::unique_ptr<GzipInflater> inflater;  // set for a gzip body
  CURLcode result = CURLE_OK;
  std::string pending;  // what libcurl delivered and no read has taken yet (<= kBufferSize)
  size_t pendingPos = 0;
  std::array<char, CURL_ERROR_SIZE> errbuf{};  // libcurl's own words for a failure
  curl_socket_t socket = CURL_SOCKET_BAD;
  std::optional<std::chrono::steady_clock::time_point> tcpConnectedAt;

  // Takes what libcurl delivered; false when it must wait until reads have made room.
  bool accept(const char* data, size_t size) {
    if (discard) {
      discarded += size;
      return true;
    }
    // libcurl hands over at most 16 KiB per call, several calls for one socket read. They are
    // gathered up to the buffer size so that one read of the body gets what one socket read
    // brought; beyond that libcurl keeps the rest until we resume.
    const size_t untaken = pending.size() - pendingPos;
    if (untaken > 0 && untaken + size > static_cast<size_t>(kBufferSize)) {
      paused = true;
      return false;
    }
    if (pendingPos > 0) {
      pending.erase(0, pendingPos);
      pendingPos = 0;
    }
    pending.append(data, size);
    return true;
  }
  bool unread() const { return pendingPos < pending.size(); }
  // Marks `n` bytes of the pending data as taken; true when all of it is and libcurl waits.
  bool consume(size_t n) {
    pendingPos += n;
    if (pendingPos < pending.size()) return false;
    pending.clear();
    pendingPos = 0;
    return paused;
  }

  // One line of a response head; true for the blank line that ends it.
  bool headerLine(std::string_view line) {
    if (line.rfind("HTTP/", 0) == 0) {  // a new response head (informational ones come first)
      headers.clear();
      headComplete = false;
      return false;
    }
    if (line == "\r\n" || line == "\n") return true;
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos)
      headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    return false;
  }
  Headers::const_iterator findHeader(std::string_view name) const {
    return std::find_if(headers.begin(), headers.end(),
                        [name](const auto& h) { return iequals(h.first, name); });
  }
  // The final head is in: a gzip body is decoded for the caller, whose length is then unknown
  // and whose encoding is gone.
  void takeHead(int code, int64_t length) {
    status = code;
    contentLength = length;
    redirect = isFollowedRedirect(code) && findHeader("Location") != headers.end();
    const auto encoding = findHeader("Content-Encoding");
    if (encoding != headers.end() && iequals(encoding->second, "gzip")) {
      inflater = std::make_unique<GzipInflater>();
      contentLength = -1;
      std::erase_if(headers, [](const auto& h) {
        return iequals(h.first, "Content-Encoding") || iequals(h.first, "Content-Length");
      });
    }
    headComplete = true;
  }
};

// ---- one request in flight ------------------------------------------------------------------

class Transfer {
 public:
  // Null when libcurl cannot make its handles (out of memory).
  static std::unique_ptr<Transfer> make(const Client::Shared& shared,
                                        const ClientOptions& options) {
    EasyHandle easy(curl_easy_init());
    if (!easy) return nullptr;
    auto transfer = std::make_unique<Transfer>(std::move(easy), shared, options);
    if (!transfer->multi_.ok()) return nullptr;
    return transfer;
  }

  Transfer(EasyHandle handle, const Client::Shared& shared, const ClientOptions& options)
      : easy_(std::move(handle)), multi_(easy_.get()) {
    leg_.pending.reserve(kBufferSize);
    prepareRequest(easy(), shared.share, shared.headers);
    prepareConnection(easy());
    systemRootsPending_ = prepareTls(easy(), options);
    // The error buffer stays where it is for the transfer's life: each leg clears it in place.
    curl_easy_setopt(easy(), CURLOPT_ERRORBUFFER, leg_.errbuf.data());
    curl_easy_setopt(easy(), CURLOPT_WRITEFUNCTION, &Transfer::onWrite);
    curl_easy_setopt(easy(), CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy(), CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    curl_easy_setopt(easy(), CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy(), CURLOPT_SOCKOPTFUNCTION, &Transfer::onSocket);
    curl_easy_setopt(easy(), CURLOPT_SOCKOPTDATA, this);
  }
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Called once, as the request begins: the reply's head is waited for from here, however
  // many redirects come first, so that a chain of hops each just inside the limit cannot keep
  // a request silent for a multiple of it.
  void limitSilence(long stallTimeoutMs) {
    stallLimit_ = std::chrono::milliseconds(stallTimeoutMs);
    heard();
  }

  // Sends one GET; returns once the response's head has arrived, or with the client's error.
  Status start(const url::URL& target, const std::string& referer, long timeoutMs) {
    multi_.detach();
    leg_ = {};
    leg_.url = target.requestURL();
    leg_.https = target.scheme == "https";
    leg_.pending.reserve(kBufferSize);
    if (leg_.https && systemRootsPending_) {
      systemRootsPending_ = false;
      trustSystemRoots(easy());
    }
    prepareLeg(easy(), leg_.url, referer, timeoutMs);
    prepareProxy(easy(), target);
    multi_.attach();
    while (!leg_.headComplete && !leg_.done) {
      if (Status s = pump(); !s) return s;
    }
    // Once the head is in, a failure belongs to the body: its reads report it.
    if (leg_.done && leg_.result != CURLE_OK && !leg_.headComplete) {
      if (const long refused = proxyRefusal(easy()))
        return Error(strformat("the proxy refused the connection: %ld", refused));
      return Error(cause(), kindOf(leg_.result));
    }
    if (!leg_.headComplete) takeHead();
    return {};
  }

  // Reads away the rest of a body that nobody wants (a redirect's), keeping the connection;
  // past kRedirectBodyLimit the transfer is left unfinished, which closes its connection.
  void drain() {
    leg_.discard = true;
    if (leg_.paused) resume();
    while (!leg_.done && leg_.discarded <= kRedirectBodyLimit) {
      if (!pump()) return;
    }
  }

  // The body, gzip decoded where it was sent so.
  Result<size_t> read(char* buf, size_t size) {
    // The server's silence is counted from here: the time the reader took since its last read
    // is its own.
    heard();
    for (;;) {
      if (leg_.unread()) {
        const std::string_view in = std::string_view(leg_.pending).substr(leg_.pendingPos);
        if (!leg_.inflater) {
          const size_t n = std::min(size, in.size());
          std::memcpy(buf, in.data(), n);
          consumed(n);
          return n;
        }
        size_t used = 0;
        auto n = leg_.inflater->step(in, buf, size, used);
        if (!n) return n;
        consumed(used);
        if (*n > 0) return n;
        if (used == 0) return Error("gzip: decoder made no progress");
        continue;
      }
      if (leg_.paused) {
        resume();
        continue;
      }
      if (leg_.done) {
        if (leg_.result != CURLE_OK) return Error(cause(), kindOf(leg_.result));
        if (leg_.inflater && leg_.inflater->truncated()) return Error("gzip: unexpected EOF");
        return size_t{0};
      }
      if (Status s = pump(); !s) return s.error();
    }
  }

  Status prepareDownload(const RequestOptions& request, const curl_slist* headers) {
    return http::prepareDownload(easy(), request, headers, ownHeaders_);
  }

  int status() const { return leg_.status; }
  Leg::Headers& headers() { return leg_.headers; }
  int64_t contentLength() const { return leg_.contentLength; }
  bool redirected() const { return leg_.redirect; }
  // The absolute address a redirect points to, resolved as libcurl resolves it.
  std::string redirectURL() {
    char* target = nullptr;
    if (leg_.done) {
      curl_easy_getinfo(easy(), CURLINFO_REDIRECT_URL, &target);
      return target ? target : "";
    }
    // libcurl resolves a Location only once its transfer ends; a body left unread (drain()
    // gave up on it) has its Location resolved here the same way.
    const auto location = leg_.findHeader("Location");
    if (location == leg_.headers.end()) return {};
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> resolver(curl_url(), &curl_url_cleanup);
    if (!resolver ||
        curl_url_set(resolver.get(), CURLUPART_URL, leg_.url.c_str(), CURLU_NON_SUPPORT_SCHEME) ||
        curl_url_set(resolver.get(), CURLUPART_URL, location->second.c_str(),
                     CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE) ||
        curl_url_get(resolver.get(), CURLUPART_URL, &target, 0))
      return {};
    std::string out = target;
    curl_free(target);
    return out;
  }

 private:
  CURL* easy() const { return easy_.get(); }

  static size_t onWrite(char* data, size_t, size_t size, void* self) {
    auto* t = static_cast<Transfer*>(self);
    if (t->leg_.headComplete && !t->leg_.redirect) t->heard();
    return t->leg_.accept(data, size) ? size : CURL_WRITEFUNC_PAUSE;
  }

  static size_t onHeader(char* data, size_t, size_t size, void* self) {
    auto* t = static_cast<Transfer*>(self);
    if (t->leg_.headerLine(std::string_view(data, size))) {
      long code = 0;
      curl_easy_getinfo(t->easy(), CURLINFO_RESPONSE_CODE, &code);
      if (code >= 200) t->takeHead();
      if (t->leg_.headComplete && !t->leg_.redirect) t->heard();
    }
    return size;
  }

  // Called for each new socket of this transfer; a reused connection makes none.
  static int onSocket(void* self, curl_socket_t fd, curlsocktype) {
    static_cast<Transfer*>(self)->leg_.socket = fd;
    return CURL_SOCKOPT_OK;
  }

  void takeHead() {
    long code = 0;
    curl_easy_getinfo(easy(), CURLINFO_RESPONSE_CODE, &code);
    curl_off_t length = -1;
    curl_easy_getinfo(easy(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    leg_.takeHead(static_cast<int>(code), length);
  }

  // Lets libcurl go on once a read has taken all it delivered.
  void consumed(size_t n) {
    if (leg_.consume(n)) resume();
  }

  void resume() {
    leg_.paused = false;
    curl_easy_pause(easy(), CURLPAUSE_CONT);
  }

  // One step of the transfer: let libcurl work, then wait up to a second for the socket.
  Status pump() {
    if (const auto result = multi_.perform()) {
      leg_.done = true;
      leg_.result = *result;
    }
    if (leg_.done || (leg_.headComplete && leg_.unread())) return {};
    if (leg_.https && !leg_.headComplete && handshakeTooSlow())
      return Error("net/http: TLS handshake timeout", ErrorKind::ConnectionLost);
    long waitMs = kPollMs;
    if (stallLimit_.count() > 0) {
      const auto silent = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - lastHeard_);
      if (silent >= stallLimit_) return stalled();
      waitMs = std::min<long>(waitMs, static_cast<long>((stallLimit_ - silent).count()) + 1);
    }
    multi_.wait(waitMs);
    return {};
  }

  void heard() { lastHeard_ = std::chrono::steady_clock::now(); }

  // Whole, since a body's reader has no address of its own to add.
  Error stalled() const {
    const long ms = static_cast<long>(stallLimit_.count());
    const std::string limit =
        ms % 1000 == 0 ? strformat("%ld s", ms / 1000) : strformat("%ld ms", ms);
    std::string text = "Get ";
    text += url::quote(quotedPrefix(leg_.url, kShownAddressLimit));
    text += leg_.headComplete ? ": the server sent nothing more of its reply for "
                              : ": the server sent no reply for ";
    text += limit;
    return Error(std::move(text), ErrorKind::Stalled);
  }

  // A new connection whose TCP part is up but whose TLS handshake has run for more than its
  // limit. libcurl reports the connect time only once TLS is done, so the socket tells.
  bool handshakeTooSlow() {
    if (leg_.socket == CURL_SOCKET_BAD) return false;
    curl_off_t connected = 0;
    curl_easy_getinfo(easy(), CURLINFO_CONNECT_TIME_T, &connected);
    if (connected > 0) return false;
    if (!os::peerConnected(static_cast<std::intptr_t>(leg_.socket))) return false;
    const auto now = std::chrono::steady_clock::now();
    if (!leg_.tcpConnectedAt) leg_.tcpConnectedAt = now;
    return now - *leg_.tcpConnectedAt > kTLSHandshakeTimeout;
  }

  std::string cause() const {
    return leg_.errbuf[0] != '\0' ? std::string(leg_.errbuf.data())
                                  : curl_easy_strerror(leg_.result);
  }

  // A download's own header list (with If-Range): it outlives the handles that point to it.
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> ownHeaders_{nullptr, &curl_slist_free_all};
  EasyHandle easy_;
  MultiHandle multi_;  // after the easy handle: it goes first, and lets the easy one go
  bool systemRootsPending_ = false;          // no test CA given, and no https leg yet
  std::chrono::milliseconds stallLimit_{0};  // 0: none
  // What the server's silence is counted from: the request's start until the reply's head is
  // in (a redirect's reply is not the reply), then the reply's last bytes or the last read.
  std::chrono::steady_clock::time_point lastHeard_;
  Leg leg_;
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
  Hop hop{std::move(parsed.value()), address, {}};
  auto transfer = shared_->share ? Transfer::make(*shared_, options_) : nullptr;
  if (!transfer) return Error("Get " + url::quote(address) + ": cannot set up the transfer");
  if (Status s = checkHop(hop); !s) return s.error();
  if (Status s = transfer->prepareDownload(request, shared_->headers); !s)
    return Error("Get " + url::quote(address) + ": " + s.error().text());
  transfer->limitSilence(request.stallTimeoutMs);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(request.timeoutMs);
  for (int count = 1;; ++count) {
    long timeoutMs = 0;  // what is left of the request's time, for this leg and its body
    if (request.timeoutMs > 0) {
      timeoutMs = std::max<long>(1, std::chrono::duration_cast<std::chrono::milliseconds>(
                                        deadline - std::chrono::steady_clock::now())
                                        .count());
    }
    if (Status s = transfer->start(hop.target, hop.referer, timeoutMs); !s) {
      if (s.error().kind() == ErrorKind::Stalled) return s.error();
      return Error("Get " + url::quote(hop.address) + ": " + s.error().text(), s.error().kind());
    }
    if (!transfer->redirected()) break;
    transfer->drain();
    auto next = nextHop(hop, count, transfer->redirectURL(), request.redirects);
    if (!next) return next.error();
    hop = std::move(*next);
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
