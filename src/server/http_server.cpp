#include "server/http_server.h"

#include <dirent.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "base/log.h"
#include "server/workers.h"

namespace quarro::server {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using error_code = boost::system::error_code;

namespace {

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
  return true;
}

bool isLoopback(const net::ip::address& a) {
  if (a.is_v6() && a.to_v6().is_v4_mapped()) return net::ip::make_address_v4(net::ip::v4_mapped, a.to_v6()).is_loopback();
  return a.is_loopback();
}

// The peer a connection counts against: "" for loopback (never counted),
// an IPv4 address as itself (a mapped one too), an IPv6 address by its /64,
// since one device may pick any address of its network's prefix.
std::string peerKey(const net::ip::address& a) {
  if (isLoopback(a)) return {};
  if (a.is_v4()) return a.to_string();
  auto v6 = a.to_v6();
  if (v6.is_v4_mapped()) return net::ip::make_address_v4(net::ip::v4_mapped, v6).to_string();
  auto b = v6.to_bytes();
  std::fill(b.begin() + 8, b.end(), 0);
  return net::ip::address_v6(b).to_string() + "/64";
}

// Descriptors open in the process now.
int openDescriptors() {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (::readdir(d)) ++n;
    ::closedir(d);
    n -= 3;  // ".", ".." and the directory's own
  }
  return std::max(n, 0);
}

std::string endpointText(const tcp::endpoint& ep) {
  auto a = ep.address();
  if (a.is_v6()) return "[" + a.to_string() + "]:" + std::to_string(ep.port());
  return a.to_string() + ":" + std::to_string(ep.port());
}

void plainReply(Response& w, int status, std::string_view text) {
  w.header().set("Content-Type", "text/plain; charset=utf-8");
  w.header().set("X-Content-Type-Options", "nosniff");
  w.header().set("Cache-Control", "no-store");
  w.writeHeader(status);
  w.write(std::string(text) + "\n");
}

// What a request gets when routing or its handler failed unexpectedly.
void internalError(Response& w) { plainReply(w, 500, "internal server error"); }

bool bodyAllowed(int status) { return !(status / 100 == 1 || status == 204 || status == 304); }

void appendHead(std::string& out, int status, const Headers& h) {
  out += "HTTP/1.1 ";
  out += std::to_string(status);
  out += ' ';
  out += statusText(status);
  out += "\r\n";
  for (auto& [k, v] : h.all()) {
    out += k;
    out += ": ";
    // A value never carries a line break onto the wire.
    for (char c : v) out += (c == '\r' || c == '\n') ? ' ' : c;
    out += "\r\n";
  }
  out += "\r\n";
}

std::string chunk(std::string_view data) {
  if (data.empty()) return {};
  char size[24];
  int n = snprintf(size, sizeof size, "%zx\r\n", data.size());
  std::string out(size, size_t(n));
  out += data;
  out += "\r\n";
  return out;
}

// A worker waiting for an operation that runs on a connection's strand.
struct Wait {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  bool ok = false;
  size_t n = 0;
  error_code ec;
  void set(bool v, size_t bytes = 0, error_code e = {}) {
    {
      std::lock_guard lk(mu);
      done = true;
      ok = v;
      n = bytes;
      ec = e;
    }
    cv.notify_all();
  }
  void setIfPending(bool v) {
    {
      std::lock_guard lk(mu);
      if (done) return;
      done = true;
      ok = v;
    }
    cv.notify_all();
  }
  // Gives up when the server's threads have stopped and nothing will answer.
  bool get(const std::atomic<bool>& ioStopped) {
    std::unique_lock lk(mu);
    while (!cv.wait_for(lk, std::chrono::milliseconds(200), [&] { return done; }))
      if (ioStopped.load()) return false;
    return ok;
  }
};

// The strand's side of a Wait, carried by the operation that answers it.
// Should that operation be dropped without answering (an exception unwound
// it, or the threads stopped), the waiter hears of a failure at once instead
// of waiting on.
struct Answer {
  explicit Answer(std::shared_ptr<Wait> w) : wait(std::move(w)) {}
  ~Answer() { wait->setIfPending(false); }
  void set(bool v, size_t bytes = 0, error_code e = {}) { wait->set(v, bytes, e); }
  std::shared_ptr<Wait> wait;
};

// What a connection holds of its input at most. The parser waits for a
// chunked body's whole trailer before it takes a byte of it, so this bounds
// the trailer section (a larger one fails the body's read, which answers 400
// and closes); and no field, of the head or the trailer, can reach the
// parser's own size limit (64 KiB a field, past which it throws).
constexpr size_t kInputLimit = 65535;

// What one write of a fed reply gathers at most, so a client that has fallen
// far behind still gets its bytes in pieces the timeout can judge.
constexpr size_t kFeedBatch = 1 << 20;

}  // namespace

class Session;

struct HttpServer::Impl {
  // Declared first so that they outlive the sessions the context still holds.
  mutable std::mutex mu;
  std::condition_variable activeCv;
  std::map<Session*, std::weak_ptr<Session>> sessions;
  // What each remote peer holds now, against its shares (HttpOptions).
  struct Share {
    int open = 0;     // connections
    int pending = 0;  // of them, without a whole head yet
    int bodies = 0;   // requests whose bodies are still arriving
  };
  std::map<std::string, Share> peers;
  // The descriptor table: its size, and what was open before serving began
  // (the log, the data files), so the reserve is judged without a scan.
  int fdLimit = 0;
  int fdBaseline = 0;
  int active = 0;
  std::atomic<bool> stopping{false};
  std::atomic<bool> ioStopped{false};
  bool started = false;

  Service service;
  HttpOptions opts;
  // One context per connection thread, each connection on one of them: a
  // request's steps stay on its own thread instead of hopping between idle
  // ones, while a change that goes to many streams is written by all.
  std::vector<std::unique_ptr<net::io_context>> iocs;
  std::atomic<size_t> nextIoc{0};
  std::optional<tcp::acceptor> acceptor;
  std::optional<net::steady_timer> retry;
  // Keep the threads running while handlers still have replies to post.
  std::vector<net::executor_work_guard<net::io_context::executor_type>> work;
  std::vector<std::thread> threads;
  std::unique_ptr<Workers> workers;

  Impl(Service s, HttpOptions o) : service(std::move(s)), opts(std::move(o)) {
    for (int i = 0; i < std::max(1, opts.ioThreads); ++i) iocs.push_back(std::make_unique<net::io_context>(1));
    retry.emplace(*iocs[0]);
    workers = std::make_unique<Workers>(std::chrono::seconds(30),
                                        opts.handlerCeiling ? opts.handlerCeiling : defaultHandlerCeiling());
  }
  net::io_context& main() { return *iocs[0]; }
  void accept();
  // Counts a new connection of peer (with descriptor fd) against its
  // shares and the loopback reserve: false when it is one too many.
  // Loopback peers ("" here) are not counted.
  bool admit(const std::string& peer, int fd) {
    if (peer.empty()) return true;
    std::lock_guard lk(mu);
    // Descriptors are handed out lowest first, so every number below fd is
    // taken; the count of connections covers the ones above it.
    int room = fdLimit - opts.loopbackReserve;
    if (fd >= room || fdBaseline + int(sessions.size()) + 1 >= room) return false;
    auto& sh = peers[peer];
    if (sh.pending >= opts.pendingPerPeer || sh.open >= opts.connectionsPerPeer || sh.bodies >= opts.bodiesPerPeer) {
      if (sh.open == 0) peers.erase(peer);
      return false;
    }
    ++sh.open;
    ++sh.pending;
    return true;
  }
  // The peer's connection has sent a whole head.
  void settled(const std::string& peer) { change(peer, &Share::pending, -1); }
  void closed(const std::string& peer) { change(peer, &Share::open, -1); }
  // A request with a body begins: false when its peer already has all the
  // bodies it may have arriving at once.
  bool bodyBegins(const std::string& peer) {
    if (peer.empty()) return true;
    std::lock_guard lk(mu);
    auto& sh = peers[peer];
    if (sh.bodies >= opts.bodiesPerPeer) return false;
    ++sh.bodies;
    return true;
  }
  void bodyEnded(const std::string& peer) { change(peer, &Share::bodies, -1); }
  void change(const std::string& peer, int Share::*field, int by) {
    if (peer.empty()) return;
    std::lock_guard lk(mu);
    auto it = peers.find(peer);
    if (it == peers.end()) return;
    it->second.*field += by;
    if (it->second.open <= 0 && it->second.bodies <= 0) peers.erase(it);
  }
  // One I/O thread. An exception out of a connection's operation unwinds
  // that operation alone, which drops the connection's last hold and closes
  // it; the thread logs it and goes on serving the others.
  void run(net::io_context& ioc) {
    for (;;) {
      try {
        ioc.run();
        return;
      } catch (const std::exception& e) {
        base::log::printf("http: a connection ended on an error: {}", e.what());
      } catch (...) {
        base::log::printf("http: a connection ended on an exception that is not a std::exception");
      }
    }
  }
  // Closes the listening socket and the connections (only those waiting for
  // a next request when onlyIdle).
  void stopAccepting(const std::shared_ptr<Impl>& self, bool onlyIdle);
  void requestStarted() {
    std::lock_guard lk(mu);
    ++active;
  }
  // Fed replies with something new to write. A publisher's thread only adds
  // to this list; one task, on the thread of the first connection woken,
  // writes for the connections of its own thread and hands the others to
  // theirs, so a change that goes to hundreds of streams costs its publisher
  // little, spreads over the connection threads, and a single stream is
  // written without a second hand-off.
  void wake(std::shared_ptr<Session> s);
  void handOutWakes(size_t here);
  std::mutex wakeMu;
  std::vector<std::shared_ptr<Session>> wakes;
  bool wakesPosted = false;
  void requestEnded() {
    std::lock_guard lk(mu);
    --active;
    activeCv.notify_all();
  }
};

class Session : public std::enable_shared_from_this<Session>, public ResponseSink, public BodySource {
 public:
  friend struct HttpServer::Impl;
  // peer: the remote peer this connection counts against (its shares), ""
  // for a loopback one, which counts against none.
  Session(tcp::socket socket, HttpServer::Impl* srv, size_t context, std::string peer)
      : stream_(std::move(socket)), srv_(srv), context_(context), peerKey_(peer), pendingAddr_(std::move(peer)) {
    error_code ec;
    auto ep = stream_.socket().remote_endpoint(ec);
    peer_ = ec ? std::string() : endpointText(ep);
    stream_.socket().set_option(tcp::no_delay(true), ec);
  }
  ~Session() override {
    srv_->settled(pendingAddr_);
    endBodyShare();
    srv_->closed(peerKey_);
    std::lock_guard lk(srv_->mu);
    srv_->sessions.erase(this);
    srv_->activeCv.notify_all();
  }

  void start() {
    {
      std::lock_guard lk(srv_->mu);
      srv_->sessions.emplace(this, weak_from_this());
    }
    net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->readHeader(); });
  }

  // From any thread: closes the connection (a stop of the server).
  void closeFromOutside(bool onlyIdle) {
    net::post(stream_.get_executor(), [self = shared_from_this(), onlyIdle] {
      if (onlyIdle && !self->idle_ && !self->endless_.load() && !self->feeding_) return;
      self->gone();
      self->closeNow();
    });
  }

  // ResponseSink (worker thread).
  bool sendHead(int status, const Headers& h) override { return writeBlocking(streamHead(status, h)); }
  void endsOnlyWhenStopped() override {
    endless_ = true;
    // A stop that began before the reply said so must not miss it.
    if (srv_->stopping.load()) closeFromOutside(false);
    // Nor a client that half-closed before it did.
    net::post(stream_.get_executor(), [self = shared_from_this()] {
      if (self->peerDone_) self->probePeer();
    });
  }
  bool sendBody(std::string_view data) override {
    if (headOnly_ || data.empty()) return !clientGone_.load();
    return writeBlocking(chunked_ ? chunk(data) : std::string(data));
  }

  // BodySource (worker thread).
  base::Result<size_t> readSome(char* buf, size_t n, int64_t limit) override {
    if (limit < 0) limit = 0;
    if (bodyState_ == BodyState::Done || bodyState_ == BodyState::None) return size_t(0);
    if (bodyState_ != BodyState::Reading && bodyState_ != BodyState::Unread) return bodyError_;
    // A declared length over the limit is refused before a byte is read.
    if (contentLength_ > limit) return failBody(BodyState::Refused, base::Error::make(ErrBodyTooLarge));
    // Never read more than one byte past the limit.
    size_t room = size_t(limit - std::min<int64_t>(limit, bodyRead_)) + 1;
    n = std::min(n, room);
    bool known = contentLength_ >= 0;
    // A body of known length is read right here; only a 100 Continue still
    // goes out through the connection's thread, which owns the writes.
    if (known && (!expect100_ || sent100_)) return readKnownLength(buf, n);
    auto w = std::make_shared<Wait>();
    net::post(stream_.get_executor(), [self = shared_from_this(), buf, n, a = std::make_shared<Answer>(w)] {
      self->readBodyOnStrand(buf, n, a);
    });
    if (!w->get(srv_->ioStopped)) {
      if (w->ec == bhttp::error::body_limit) return failBody(BodyState::Refused, base::Error::make(ErrBodyTooLarge));
      return failBody(BodyState::Failed, base::Error::make(base::ErrIO, "reading the request body: " +
                                                                            (w->ec ? w->ec.message() : std::string("closed"))));
    }
    if (known) return readKnownLength(buf, n);
    bodyRead_ += int64_t(w->n);
    if (bodyRead_ > limit) return failBody(BodyState::Refused, base::Error::make(ErrBodyTooLarge));
    return w->n;
  }

 private:
  enum class BodyState { None, Unread, Reading, Done, Refused, Failed };

  // The request's way to its body. It holds the session weakly: the session
  // holds the request, and a strong reference back would keep both forever.
  class SessionBody final : public BodySource {
   public:
    explicit SessionBody(std::weak_ptr<Session> s) : s_(std::move(s)) {}
    base::Result<size_t> readSome(char* buf, size_t n, int64_t limit) override {
      auto s = s_.lock();
      if (!s) return base::Error::make(base::ErrIO, "reading the request body: connection closed");
      return s->readSome(buf, n, limit);
    }

   private:
    std::weak_ptr<Session> s_;
  };

  // The head of a reply whose length is not known up front, and how its
  // body will be framed.
  std::string streamHead(int status, const Headers& h) {
    Headers fields = h;
    if (fields.has("Content-Length")) {
      chunked_ = false;
    } else if (http11_) {
      chunked_ = true;
      fields.set("Transfer-Encoding", "chunked");
    } else {
      closeDelimited_ = true;
    }
    if (!keepAlive_ || closeDelimited_ || bodyUnreadNow()) fields.set("Connection", "close");
    std::string head;
    appendHead(head, status, fields);
    headOnly_ = isHead_ || !bodyAllowed(status);
    return head;
  }

  base::Error failBody(BodyState st, base::Error e) {
    bodyState_ = st;
    bodyError_ = e;
    endBodyShare();
    return e;
  }
  // The request's body no longer counts as arriving against its peer's share.
  void endBodyShare() {
    if (bodyCounted_.exchange(false)) srv_->bodyEnded(peerKey_);
  }
  bool bodyUnreadNow() const { return hasBody_ && bodyState_ != BodyState::Done; }

  void readHeader() {
    if (srv_->stopping.load()) return closeNow();
    idle_ = true;
    parser_.emplace();
    parser_->header_limit(uint32_t(srv_->opts.headerLimit));
    // The body limit is each route's own, checked when the body is read.
    parser_->body_limit(boost::none);
    bodyParser_.reset();
    stream_.expires_after(srv_->opts.idleTimeout);
    bhttp::async_read_header(stream_, buf_, *parser_,
                             [self = shared_from_this()](error_code ec, size_t) { self->onHeader(ec); });
  }

  void onHeader(error_code ec) {
    idle_ = false;
    if (ec) {
      if (ec == bhttp::error::header_limit) return replyAndClose(400, "request header too large");
      if (ec == bhttp::error::end_of_stream || ec == net::error::eof || ec == beast::error::timeout ||
          ec == net::error::operation_aborted || ec == net::error::connection_reset || buf_.size() == 0)
        return closeNow();
      return replyAndClose(400, "bad request");
    }
    stream_.expires_never();
    srv_->settled(std::exchange(pendingAddr_, std::string()));
    auto& h = parser_->get();
    headOut_ = false;
    // Framing HTTP/1.1 forbids: a last coding other than chunked leaves the
    // body's end unknown; two Host fields, or none in HTTP/1.1, leave unclear
    // whom the request is for.
    size_t hosts = h.count(bhttp::field::host);
    bool codingNotChunked = h.count(bhttp::field::transfer_encoding) > 0 && !parser_->chunked();
    if (codingNotChunked || hosts > 1 || (h.version() >= 11 && hosts == 0)) return replyAndClose(400, "bad request");
    req_ = std::make_shared<Request>();
    Request& r = *req_;
    r.method = std::string(h.method_string());
    r.target = std::string(h.target());
    size_t q = r.target.find('?');
    r.path = r.target.substr(0, q);
    if (q != std::string::npos) r.rawQuery = r.target.substr(q + 1);
    for (auto& f : h) r.headers.add(std::string(f.name_string()), std::string(f.value()));
    r.remoteAddr = peer_;
    http11_ = h.version() >= 11;
    r.http11 = http11_;
    keepAlive_ = h.keep_alive();
    isHead_ = h.method() == bhttp::verb::head;
    auto cl = parser_->content_length();
    bool chunkedIn = parser_->chunked();
    hasBody_ = chunkedIn || (cl && *cl > 0);
    contentLength_ = cl ? int64_t(std::min<uint64_t>(*cl, uint64_t(INT64_MAX))) : (chunkedIn ? -1 : 0);
    expect100_ = iequals(std::string(h[bhttp::field::expect]), "100-continue");
    sent100_ = false;
    bodyState_ = hasBody_ ? BodyState::Unread : BodyState::None;
    bodyRead_ = 0;
    bodyTimedOut_ = false;
    if (hasBody_) {
      // One peer's slow bodies must not take every handler thread.
      if (!srv_->bodyBegins(peerKey_)) return replyAndClose(503, "server busy");
      bodyCounted_ = true;
    }
    chunked_ = closeDelimited_ = headOnly_ = false;
    clientGone_ = false;
    endless_ = false;
    auto [ctx, cancel] = base::Context::cancellable();
    cancel_ = std::move(cancel);
    r.setContext(std::move(ctx));
    r.setBody(std::make_shared<SessionBody>(weak_from_this()), hasBody_, contentLength_);

    Target t;
    try {
      t = srv_->service(r);
    } catch (const std::exception& e) {
      base::log::printf("http: routing {}: {}", redactURL(r.target), e.what());
    }
    srv_->requestStarted();
    if (!t.handler) {
      res_ = std::make_unique<Response>();
      internalError(*res_);
      return finish();
    }
    if (t.run == Run::Inline) {
      // An inline handler must not wait for the body on its own thread.
      r.setBody(nullptr, hasBody_, contentLength_);
      res_ = std::make_unique<Response>();
      runHandler(t.handler);
      return finish();
    }
    res_ = std::make_unique<Response>(static_cast<ResponseSink*>(this));
    if (!hasBody_) startWatch();
    srv_->workers->submit(
        [self = shared_from_this(), h = std::move(t.handler)] {
          self->runHandler(h);
          net::post(self->stream_.get_executor(), [self] { self->finish(); });
        },
        peerKey_.empty() ? Workers::Lane::Loopback : Workers::Lane::Remote);
  }

  void runHandler(const Handler& h) {
    try {
      h(*req_, *res_);
    } catch (const std::exception& e) {
      base::log::printf("http: panic serving {}: {}", redactURL(req_->target), e.what());
      replaceWithInternalError();
    } catch (...) {
      base::log::printf("http: panic serving {}: an exception that is not a std::exception", redactURL(req_->target));
      replaceWithInternalError();
    }
  }
  void replaceWithInternalError() {
    if (!res_->streamed()) {
      auto sink = res_->canFlush();
      res_ = sink ? std::make_unique<Response>(static_cast<ResponseSink*>(this)) : std::make_unique<Response>();
      internalError(*res_);
    }
  }

  // Notices a client that goes away while its handler runs (an event stream,
  // a long poll), without consuming bytes a pipelined request may carry.
  void startWatch() {
    if (watching_) return;
    watching_ = true;
    uint64_t gen = ++watchGen_;
    stream_.socket().async_wait(tcp::socket::wait_read,
                                [self = shared_from_this(), gen](error_code ec) { self->onReadable(ec, gen); });
  }
  void stopWatch() {
    if (!watching_) return;
    watching_ = false;
    ++watchGen_;
    error_code ec;
    stream_.socket().cancel(ec);
  }
  void onReadable(error_code ec, uint64_t gen) {
    if (gen != watchGen_ || !watching_) return;
    watching_ = false;
    if (ec) {
      if (ec != net::error::operation_aborted) gone();
      return;
    }
    char c;
    ssize_t r = ::recv(stream_.socket().native_handle(), &c, 1, MSG_PEEK | MSG_DONTWAIT);
    if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return gone();
    if (r < 0) return startWatch();
    if (r == 0) return peerFinished();
    // Bytes of a next request: leave them for after this reply.
  }

  // The client has sent all it will (a half-close): its request is still
  // answered, and the connection closes after that. Only a failed write or
  // a reset means nobody reads the answer; a reply that never ends by itself
  // finds out by sending what its client must ignore.
  void peerFinished() {
    peerDone_ = true;
    if (feeding_ && !headOnly_) {
      pingDue_ = true;
      pumpFeed();
      return watchErrors();
    }
    // A handler's own stream: nothing can be slipped between its pieces.
    if (feeding_ || headOut_) return gone();
    if (endless_) probePeer();
    watchErrors();
  }
  // An interim reply, which an HTTP/1.1 client skips before the final one; a
  // client that closed for good answers it with a reset.
  void probePeer() {
    if (probed_ || headOut_ || feeding_ || writeInFlight_ || !stream_.socket().is_open()) return;
    probed_ = true;
    if (!http11_) return gone();
    static constexpr char kProbe[] = "HTTP/1.1 100 Continue\r\n\r\n";
    // Nothing is being written, so the socket's buffer takes these few bytes
    // at once or not at all.
    ssize_t n = ::send(stream_.socket().native_handle(), kProbe, sizeof kProbe - 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n != ssize_t(sizeof kProbe - 1)) return gone();
    sent100_ = true;
  }
  // Waits for a reset (or the stop) on a connection whose client half-closed.
  void watchErrors() {
    uint64_t gen = watchGen_;
    stream_.socket().async_wait(tcp::socket::wait_error, [self = shared_from_this(), gen](error_code ec) {
      if (ec == net::error::operation_aborted || gen != self->watchGen_) return;
      bool wasFeeding = self->feeding_;
      self->gone();
      if (wasFeeding) self->closeNow();
    });
  }

  void gone() {
    clientGone_ = true;
    if (cancel_) cancel_();
    endFeed();
  }

  // Reads up to n body bytes into buf; done counts what this call already
  // gathered. While the socket holds more, reading goes on here instead of
  // returning to the handler's thread for every small piece: a large upload
  // would otherwise cost a thread round trip per socket read.
  void readBodyOnStrand(char* buf, size_t n, std::shared_ptr<Answer> w, size_t done = 0) {
    if (!stream_.socket().is_open()) return w->set(false);
    if (expect100_ && !sent100_) {
      sent100_ = true;
      static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      stream_.expires_after(srv_->opts.writeTimeout);
      net::async_write(stream_, net::buffer(kContinue), [self = shared_from_this(), buf, n, w](error_code ec, size_t) {
        self->stream_.expires_never();
        if (ec) return w->set(false, 0, ec);
        self->readBodyOnStrand(buf, n, w);
      });
      return;
    }
    if (contentLength_ >= 0) return w->set(true, 0);  // the 100 Continue alone
    if (!bodyParser_) {
      bodyParser_.emplace(std::move(*parser_));
      bodyParser_->body_limit(boost::none);
      bodyState_ = BodyState::Reading;
    }
    bodyParser_->get().body().data = buf + done;
    bodyParser_->get().body().size = n - done;
    bodyParser_->get().body().more = true;
    // The parser reads no more than the buffer's free room at a time.
    buf_.reserve(std::min(buf_.size() + 65536, kInputLimit));
    // A timer of its own, not the stream's: the stream's closes the socket
    // when it fires, and a body that stopped arriving still gets its 408.
    if (!bodyTimer_) bodyTimer_.emplace(stream_.get_executor());
    bodyTimer_->expires_after(srv_->opts.bodyTimeout);
    bodyTimer_->async_wait([weak = weak_from_this()](error_code ec) {
      auto self = weak.lock();
      if (ec || !self) return;
      self->bodyTimedOut_ = true;
      error_code cec;
      self->stream_.socket().cancel(cec);
    });
    bhttp::async_read_some(stream_, buf_, *bodyParser_, [self = shared_from_this(), buf, n, w, done](error_code ec, size_t) {
      self->bodyTimer_->cancel();
      if (ec == bhttp::error::need_buffer) ec = {};
      if (self->bodyTimedOut_) ec = beast::error::timeout;
      if (ec) return w->set(false, 0, ec);
      size_t got = n - self->bodyParser_->get().body().size;
      if (self->bodyParser_->is_done()) {
        self->bodyState_ = BodyState::Done;
        self->endBodyShare();
        self->startWatch();
        return w->set(true, got);
      }
      if (got == 0) return self->readBodyOnStrand(buf, n, w);  // only framing so far
      error_code aec;
      if (got < n && self->stream_.socket().available(aec) > 0 && !aec) return self->readBodyOnStrand(buf, n, w, got);
      w->set(true, got);
    });
  }

  // A body of known length, read on the handler's thread straight from the
  // socket into the reader's buffer: no parser and no thread hand-off in
  // between, and as much per call as the socket holds, up to what was asked.
  // While the handler reads, nothing on the connection's thread touches the
  // input (no read, no watch), so the buffered rest of the head is its own.
  base::Result<size_t> readKnownLength(char* buf, size_t n) {
    bodyState_ = BodyState::Reading;
    size_t want = size_t(std::min<int64_t>(int64_t(n), contentLength_ - bodyRead_));
    size_t got = std::min(want, buf_.size());
    if (got > 0) {
      net::buffer_copy(net::buffer(buf, got), buf_.data());
      buf_.consume(got);
    }
    if (got < want) {
      auto more = receive(buf + got, want - got, got > 0);
      if (!more) return failBody(BodyState::Failed, more.error());
      got += *more;
    }
    bodyRead_ += int64_t(got);
    if (bodyRead_ >= contentLength_) {
      bodyState_ = BodyState::Done;
      endBodyShare();
      net::post(stream_.get_executor(), [self = shared_from_this()] { self->startWatch(); });
    }
    return got;
  }

  // Reads what the socket holds, up to n bytes; waits (up to the body's
  // timeout) only while it has nothing yet.
  base::Result<size_t> receive(char* p, size_t n, bool haveSome) {
    int fd;
    {
      std::lock_guard lk(fdMu_);
      if (fdClosed_) return base::Error::make(base::ErrIO, "reading the request body: connection closed");
      fdBusy_ = true;
      fd = stream_.socket().native_handle();
    }
    size_t got = 0;
    std::string failure;
    auto deadline = std::chrono::steady_clock::now() + srv_->opts.bodyTimeout;
    while (got < n) {
      ssize_t r = ::recv(fd, p + got, n - got, MSG_DONTWAIT);
      if (r > 0) {
        got += size_t(r);
        continue;
      }
      if (r == 0) {
        if (got == 0 && !haveSome) failure = "the client closed the connection";
        break;
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        failure = std::strerror(errno);
        break;
      }
      if (got > 0 || haveSome) break;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        failure = "timed out";
        bodyTimedOut_ = true;
        break;
      }
      pollfd pfd{fd, POLLIN, 0};
      ::poll(&pfd, 1, int(std::min<int64_t>(left.count(), INT32_MAX)));
    }
    {
      std::lock_guard lk(fdMu_);
      fdBusy_ = false;
      // A close asked for meanwhile waited for this read to end.
      if (closeWanted_) net::post(stream_.get_executor(), [self = shared_from_this()] { self->closeNow(); });
    }
    if (!failure.empty()) return base::Error::make(base::ErrIO, "reading the request body: " + failure);
    return got;
  }

  bool writeBlocking(std::string data) {
    if (clientGone_.load()) return false;
    auto wait = std::make_shared<Wait>();
    auto buf = std::make_shared<std::string>(std::move(data));
    net::post(stream_.get_executor(), [self = shared_from_this(), buf, w = std::make_shared<Answer>(wait)] {
      if (!self->stream_.socket().is_open()) return w->set(false);
      self->headOut_ = true;
      self->writeInFlight_ = true;
      self->stream_.expires_after(self->srv_->opts.writeTimeout);
      net::async_write(self->stream_, net::buffer(*buf), [self, buf, w](error_code ec, size_t) {
        self->stream_.expires_never();
        self->writeInFlight_ = false;
        if (ec) self->gone();
        w->set(!ec);
      });
    });
    return wait->get(srv_->ioStopped);
  }

  void finish() {
    stopWatch();
    srv_->requestEnded();
    endBodyShare();
    // A body that stopped arriving is the client's fault, whatever the
    // route made of the failed read.
    if (bodyTimedOut_ && !res_->streamed() && !res_->fed()) {
      res_ = std::make_unique<Response>();
      plainReply(*res_, 408, "request timeout");
    }
    Response& res = *res_;
    if (clientGone_ || res.failed() || !stream_.socket().is_open()) {
      gone();
      // The request holds the session (as its body source): let go of it,
      // or a client that went away mid-stream keeps its session for good.
      req_.reset();
      res_.reset();
      return closeNow();
    }
    if (res.fed()) return startFeed();
    bool unread = bodyUnreadNow();
    bool close = !keepAlive_ || unread || peerDone_ || srv_->stopping.load();
    auto out = std::make_shared<std::string>();
    if (res.streamed()) {
      std::string rest = res.takePending();
      if (!headOnly_) *out = chunked_ ? chunk(rest) + "0\r\n\r\n" : rest;
      close = close || closeDelimited_;
    } else {
      int status = res.status() ? res.status() : 200;
      Headers& h = res.header();
      std::string_view fixed = res.staticBody();
      std::string& owned = res.ownedBody();
      size_t size = fixed.size() + owned.size();
      if (bodyAllowed(status)) {
        // A reply to HEAD keeps the length its handler announced.
        if (!isHead_ || !h.has("Content-Length")) h.set("Content-Length", std::to_string(size));
      } else {
        h.remove("Content-Length");
      }
      if (close) {
        h.set("Connection", "close");
      } else if (!http11_) {
        h.set("Connection", "keep-alive");
      }
      out->reserve(256 + (fixed.empty() ? owned.size() : 0));
      appendHead(*out, status, h);
      if (!isHead_ && bodyAllowed(status)) {
        if (fixed.empty()) {
          *out += owned;
        } else if (owned.empty()) {
          // Head and the borrowed bytes go out together, without a copy.
          cancel_();
          std::array<net::const_buffer, 2> bufs{net::buffer(*out), net::buffer(fixed.data(), fixed.size())};
          stream_.expires_after(srv_->opts.writeTimeout);
          net::async_write(stream_, bufs, [self = shared_from_this(), out, close, unread](error_code ec, size_t) {
            self->replyWritten(ec, close, unread);
          });
          return;
        } else {
          *out += fixed;
          *out += owned;
        }
      }
    }
    cancel_();
    if (out->empty()) return afterReply(close, unread);
    stream_.expires_after(srv_->opts.writeTimeout);
    net::async_write(stream_, net::buffer(*out), [self = shared_from_this(), out, close, unread](error_code ec, size_t) {
      self->replyWritten(ec, close, unread);
    });
  }

  // A reply's last write has ended; a failed one ends the connection.
  void replyWritten(error_code ec, bool close, bool drain) {
    stream_.expires_never();
    if (ec) {
      req_.reset();
      res_.reset();
      return closeNow();
    }
    afterReply(close, drain);
  }

  void afterReply(bool close, bool drain) {
    req_.reset();
    res_.reset();
    if (!close) return readHeader();
    if (drain) return startDrain();
    error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    closeNow();
  }

  void replyAndClose(int status, std::string_view text) {
    auto out = std::make_shared<std::string>();
    Headers h;
    h.set("Content-Type", "text/plain; charset=utf-8");
    h.set("X-Content-Type-Options", "nosniff");
    h.set("Cache-Control", "no-store");
    h.set("Connection", "close");
    std::string body = std::string(text) + "\n";
    h.set("Content-Length", std::to_string(body.size()));
    appendHead(*out, status, h);
    *out += body;
    stream_.expires_after(srv_->opts.writeTimeout);
    net::async_write(stream_, net::buffer(*out), [self = shared_from_this(), out](error_code ec, size_t) {
      self->stream_.expires_never();
      if (ec) return self->closeNow();
      self->startDrain();
    });
  }

  // Reads and drops what the client still sends (an unread body) for a
  // bounded time and amount after our FIN, so it reads the reply before the
  // connection goes away.
  void startDrain() {
    error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    drained_ = 0;
    stream_.expires_after(srv_->opts.drainTimeout);
    drainSome();
  }
  void drainSome() {
    if (!scratch_) scratch_ = std::make_unique<char[]>(kScratch);
    stream_.async_read_some(net::buffer(scratch_.get(), kScratch), [self = shared_from_this()](error_code ec, size_t n) {
      self->drained_ += n;
      if (ec || self->drained_ > self->srv_->opts.drainLimit) return self->closeNow();
      self->drainSome();
    });
  }

  void closeNow() {
    endFeed();
    {
      std::lock_guard lk(fdMu_);
      if (fdBusy_) {
        // The handler's thread is reading the socket: wake it, and close once
        // it is done, so the descriptor is never closed (and reused) under it.
        closeWanted_ = true;
        ::shutdown(stream_.socket().native_handle(), SHUT_RDWR);
        return;
      }
      fdClosed_ = true;
    }
    error_code ec;
    stream_.socket().close(ec);
  }

  // A fed reply (an event stream): from here on the connection writes it by
  // itself, one write in flight, and the handler's thread is free.
  void startFeed() {
    Response& res = *res_;
    feed_ = res.takeFeed();
    feedEvery_ = res.feedEvery();
    feedIdle_ = res.feedIdle();
    std::string first;
    if (!res.streamed()) first = streamHead(res.status() ? res.status() : 200, res.header());
    std::string rest = res.takePending();
    if (!headOnly_) first += chunked_ ? chunk(rest) : rest;
    cancel_();
    req_.reset();
    res_.reset();
    feeding_ = true;
    startWatch();
    if (feed_) {
      std::weak_ptr<Session> weak = weak_from_this();
      feed_->onArrival([weak] {
        auto self = weak.lock();
        // One wake-up on its way is enough: it takes everything waiting.
        if (!self || self->feedWake_.exchange(true)) return;
        self->srv_->wake(std::move(self));
      });
    }
    if (feedEvery_.count() > 0 && feedIdle_) {
      pingTimer_.emplace(stream_.get_executor());
      nextPing_ = std::chrono::steady_clock::now() + feedEvery_;
      armPing();
    }
    auto out = std::make_shared<std::string>(std::move(first));
    feedWriting_ = true;
    stream_.expires_after(srv_->opts.writeTimeout);
    net::async_write(stream_, net::buffer(*out),
                     [self = shared_from_this(), out](error_code ec, size_t) { self->feedWritten(ec); });
  }

  // After a wake-up, on the thread of context `here`: at once when that is
  // this connection's own (its context has that one thread only), or handed
  // to its own.
  void woken(size_t here) {
    if (here == context_) {
      feedWake_ = false;
      return pumpFeed();
    }
    net::post(stream_.get_executor(), [self = shared_from_this()] {
      self->feedWake_ = false;
      self->pumpFeed();
    });
  }

  void armPing() {
    pingTimer_->expires_at(nextPing_);
    pingTimer_->async_wait([self = shared_from_this()](error_code ec) {
      if (ec || !self->feeding_) return;
      // A ticker: the next tick stays on the grid of the first one.
      auto now = std::chrono::steady_clock::now();
      while (self->nextPing_ <= now) self->nextPing_ += self->feedEvery_;
      self->pingDue_ = true;
      self->pumpFeed();
      self->armPing();
    });
  }

  // Writes everything waiting, as one write.
  void pumpFeed() {
    if (!feeding_ || feedWriting_) return;
    feedOut_.clear();
    size_t bytes = 0;
    while (feed_ && bytes < kFeedBatch) {
      auto piece = feed_->next();
      if (!piece) break;
      if (!*piece || (*piece)->empty()) continue;
      bytes += (*piece)->size();
      feedOut_.push_back(std::move(*piece));
    }
    if (pingDue_) {
      pingDue_ = false;
      bytes += feedIdle_->size();
      feedOut_.push_back(feedIdle_);
    }
    if (feedOut_.empty() || headOnly_) return feedOut_.clear();
    feedBufs_.clear();
    if (chunked_) {
      char size[24];
      int k = snprintf(size, sizeof size, "%zx\r\n", bytes);
      feedChunkHead_.assign(size, size_t(k));
      feedBufs_.push_back(net::buffer(feedChunkHead_));
    }
    for (auto& p : feedOut_) feedBufs_.push_back(net::buffer(*p));
    static constexpr char kCRLF[] = "\r\n";
    if (chunked_) feedBufs_.push_back(net::buffer(kCRLF, 2));
    feedWriting_ = true;
    stream_.expires_after(srv_->opts.writeTimeout);
    net::async_write(stream_, feedBufs_, [self = shared_from_this()](error_code ec, size_t) { self->feedWritten(ec); });
  }

  void feedWritten(error_code ec) {
    stream_.expires_never();
    feedWriting_ = false;
    feedOut_.clear();
    if (ec || !stream_.socket().is_open()) {
      gone();
      return closeNow();
    }
    pumpFeed();
  }

  // Lets go of the feed (and so of its subscriptions) the moment the stream
  // ends.
  void endFeed() {
    if (!feeding_) return;
    feeding_ = false;
    if (feed_) feed_->onArrival(nullptr);
    feed_.reset();
    if (pingTimer_) pingTimer_->cancel();
  }

  beast::tcp_stream stream_;
  HttpServer::Impl* srv_;
  // The context, and so the one thread, every step of this connection runs on.
  const size_t context_;
  beast::flat_buffer buf_{kInputLimit};
  std::string peer_;
  const std::string peerKey_;
  std::string pendingAddr_;
  // The request's body counts against its peer's share of bodies arriving
  // (cleared by whichever thread sees the body end first).
  std::atomic<bool> bodyCounted_{false};
  std::atomic<bool> bodyTimedOut_{false};
  std::optional<net::steady_timer> bodyTimer_;
  // Strand only: the client half-closed; an interim reply went out to learn
  // whether it still reads; bytes of the current reply went out; a
  // handler's write is on its way.
  bool peerDone_ = false;
  bool probed_ = false;
  bool headOut_ = false;
  bool writeInFlight_ = false;
  // The current reply ends only with the stop (set from the handler's thread).
  std::atomic<bool> endless_{false};
  std::optional<bhttp::request_parser<bhttp::empty_body>> parser_;
  std::optional<bhttp::request_parser<bhttp::buffer_body>> bodyParser_;
  std::shared_ptr<Request> req_;
  std::unique_ptr<Response> res_;
  // Ends the current request's context.
  std::function<void()> cancel_;
  bool idle_ = false;
  bool http11_ = true;
  bool keepAlive_ = true;
  bool isHead_ = false;
  bool hasBody_ = false;
  int64_t contentLength_ = 0;
  bool expect100_ = false;
  bool sent100_ = false;
  BodyState bodyState_ = BodyState::None;
  base::Error bodyError_;
  int64_t bodyRead_ = 0;
  bool chunked_ = false;
  bool closeDelimited_ = false;
  bool headOnly_ = false;
  std::atomic<bool> clientGone_{false};
  bool watching_ = false;
  uint64_t watchGen_ = 0;
  size_t drained_ = 0;
  // A handler's thread reading the body straight from the socket (see
  // receive), and what the connection's thread does meanwhile.
  std::mutex fdMu_;
  bool fdBusy_ = false;
  bool fdClosed_ = false;
  bool closeWanted_ = false;
  // Only a connection that drains has one: an open stream costs no more
  // memory than it must.
  static constexpr size_t kScratch = 16384;
  std::unique_ptr<char[]> scratch_;
  // A fed reply (strand only, but for the wake-up flag).
  std::shared_ptr<Feed> feed_;
  bool feeding_ = false;
  bool feedWriting_ = false;
  std::atomic<bool> feedWake_{false};
  bool pingDue_ = false;
  std::chrono::milliseconds feedEvery_{0};
  SharedBytes feedIdle_;
  std::optional<net::steady_timer> pingTimer_;
  std::chrono::steady_clock::time_point nextPing_;
  std::vector<SharedBytes> feedOut_;
  std::vector<net::const_buffer> feedBufs_;
  std::string feedChunkHead_;
};

void HttpServer::Impl::wake(std::shared_ptr<Session> s) {
  bool post;
  {
    std::lock_guard lk(wakeMu);
    wakes.push_back(s);
    post = !std::exchange(wakesPosted, true);
  }
  size_t c = s->context_;
  if (post) net::post(*iocs[c], [this, c] { handOutWakes(c); });
}

void HttpServer::Impl::handOutWakes(size_t here) {
  std::vector<std::shared_ptr<Session>> list;
  {
    std::lock_guard lk(wakeMu);
    list.swap(wakes);
    wakesPosted = false;
  }
  // The other threads' first, so they write while this one does its own.
  for (auto& s : list)
    if (s->context_ != here) s->woken(here);
  for (auto& s : list)
    if (s->context_ == here) s->woken(here);
}

void HttpServer::Impl::accept() {
  // Connections take the contexts in turn.
  size_t c = nextIoc.fetch_add(1) % iocs.size();
  acceptor->async_accept(net::make_strand(*iocs[c]), [this, c](error_code ec, tcp::socket socket) {
    if (stopping.load() || !acceptor->is_open()) return;
    if (!ec) {
      error_code aec;
      auto ep = socket.remote_endpoint(aec);
      std::string addr;
      if (!aec) addr = peerKey(ep.address());
      // One more connection than its peer may hold, or one that would eat
      // into loopback's descriptors: closed at once, before it costs a session.
      if (!admit(addr, socket.native_handle())) {
        socket.close(aec);
      } else {
        std::make_shared<Session>(std::move(socket), this, c, std::move(addr))->start();
      }
    } else if (ec == net::error::no_descriptors) {
      // Out of file descriptors: try again shortly instead of spinning.
      base::log::printf("http: accept: {}", ec.message());
      retry->expires_after(std::chrono::milliseconds(50));
      retry->async_wait([this](error_code) {
        if (!stopping.load()) accept();
      });
      return;
    }
    accept();
  });
}

void HttpServer::Impl::stopAccepting(const std::shared_ptr<Impl>& self, bool onlyIdle) {
  stopping = true;
  net::post(main(), [self] {
    error_code ec;
    if (self->acceptor) self->acceptor->close(ec);
  });
  std::vector<std::shared_ptr<Session>> live;
  {
    std::lock_guard lk(mu);
    for (auto& [p, w] : sessions)
      if (auto s = w.lock()) live.push_back(s);
  }
  for (auto& s : live) s->closeFromOutside(onlyIdle);
}

int defaultIOThreads() { return int(std::clamp(std::thread::hardware_concurrency(), 2u, 8u)); }

HttpServer::HttpServer(Service service, HttpOptions opts)
    : impl_(std::make_shared<Impl>(std::move(service), std::move(opts))) {}

HttpServer::~HttpServer() { Stop(); }

base::Status HttpServer::Listen() {
  auto& o = impl_->opts;
  std::string where = "listen tcp " + (o.address.find(':') != std::string::npos ? "[" + o.address + "]" : o.address) +
                      ":" + o.port;
  unsigned long portNum = 0;
  try {
    size_t used = 0;
    portNum = std::stoul(o.port, &used);
    if (used != o.port.size() || portNum > 65535) throw std::out_of_range("port");
  } catch (const std::exception&) {
    return base::Error::plain(base::ErrIO, where + ": invalid port");
  }
  const char* step = "";
  auto tryListen = [&](const net::ip::address& addr, bool dualStack) -> error_code {
    error_code e;
    tcp::acceptor a(impl_->main());
    tcp::endpoint ep(addr, (unsigned short)portNum);
    step = "socket";
    a.open(ep.protocol(), e);
    if (e) return e;
    if (dualStack) a.set_option(net::ip::v6_only(false), e);
    a.set_option(net::socket_base::reuse_address(true), e);
    step = "bind";
    a.bind(ep, e);
    if (e) return e;
    step = "listen";
    a.listen(net::socket_base::max_listen_connections, e);
    if (e) return e;
    impl_->acceptor.emplace(std::move(a));
    return {};
  };
  error_code ec;
  if (o.address.empty()) {
    ec = tryListen(net::ip::address_v6::any(), true);
    // A machine without IPv6 listens on IPv4 alone.
    if (ec == net::error::address_family_not_supported || ec == boost::system::errc::address_not_available)
      ec = tryListen(net::ip::address_v4::any(), false);
  } else {
    auto addr = net::ip::make_address(o.address, ec);
    if (ec) return base::Error::plain(base::ErrIO, where + ": not an IP address");
    ec = tryListen(addr, false);
  }
  if (ec) return base::Error::plain(base::ErrIO, where + ": " + step + ": " + ec.message());
  return {};
}

int HttpServer::port() const {
  if (!impl_->acceptor) return 0;
  error_code ec;
  auto ep = impl_->acceptor->local_endpoint(ec);
  return ec ? 0 : ep.port();
}

void HttpServer::Start() {
  if (impl_->started || !impl_->acceptor) return;
  impl_->started = true;
  rlimit rl{};
  int limit = ::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY ? int(std::min<rlim_t>(rl.rlim_cur, INT32_MAX))
                                                                                    : INT32_MAX;
  impl_->fdLimit = impl_->opts.descriptorLimit > 0 ? impl_->opts.descriptorLimit : limit;
  impl_->fdBaseline = openDescriptors();
  for (auto& c : impl_->iocs) impl_->work.push_back(net::make_work_guard(*c));
  impl_->accept();
  for (auto& c : impl_->iocs) impl_->threads.emplace_back([impl = impl_, ctx = c.get()] { impl->run(*ctx); });
}

size_t HttpServer::connections() const {
  std::lock_guard lk(impl_->mu);
  return impl_->sessions.size();
}

void HttpServer::Shutdown(std::chrono::milliseconds grace) {
  auto& m = *impl_;
  if (m.ioStopped.load()) return;
  m.stopAccepting(impl_, true);
  std::unique_lock lk(m.mu);
  m.activeCv.wait_for(lk, grace, [&] { return m.active == 0; });
  lk.unlock();
  Stop();
}

void HttpServer::Stop() {
  auto& m = *impl_;
  if (m.ioStopped.load()) return;
  m.stopAccepting(impl_, false);
  if (m.started) {
    // Handlers see their connection closed; give them a moment to return
    // while the connection threads still carry their last writes, and let
    // those threads close the connections side by side (an open stream lets
    // go of its subscriptions as it closes) rather than one after another
    // once they are stopped.
    std::unique_lock lk(m.mu);
    m.activeCv.wait_for(lk, std::chrono::seconds(5), [&] { return m.active == 0 && m.sessions.empty(); });
  }
  m.ioStopped = true;
  m.work.clear();
  for (auto& c : m.iocs) c->stop();
  for (auto& t : m.threads) t.join();
  m.threads.clear();
  m.workers.reset();
  {
    std::lock_guard lk(m.mu);
    m.sessions.clear();
  }
  {
    std::lock_guard lk(m.wakeMu);
    m.wakes.clear();
  }
  // Drop the sessions still queued on the stopped contexts.
  for (auto& c : m.iocs) {
    c->restart();
    c->poll();
  }
  m.acceptor.reset();
}

}  // namespace quarro::server
