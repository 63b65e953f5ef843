#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <optional>
#include <utility>

#include "base/log.h"
#include "server/request_body.h"

// The HTTP session: reads a connection's request heads, runs their handlers
// (on the connection's thread or the handler pool), reads bodies when a
// handler asks, and writes the replies, one request at a time. An event
// stream's connection is handed to a stream session once its handler returns.
namespace quarro::server {

namespace {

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

}  // namespace

class Session : public Connection,
                public std::enable_shared_from_this<Session>,
                public ResponseSink,
                public RequestBody::Owner {
 public:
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
    // A stream session counts against the peer from the hand-over on.
    if (state_ != State::HandedOver) srv_->closed(peerKey_);
    srv_->leave(this);
  }

  void start() {
    srv_->enroll(this, weak_from_this());
    net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->readHeader(); });
  }

  void closeFromOutside(bool onlyIdle) override {
    net::post(stream_.get_executor(), [self = shared_from_this(), onlyIdle] {
      if (onlyIdle && self->state_ != State::ReadingHead && !self->endless_.load()) return;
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


 private:
  // Where the connection is; each step below moves it on.
  enum class State {
    ReadingHead,  // waiting for the next request's head (the idle timeout runs)
    Handling,     // a request's handler runs, or its reply is being written
    Draining,     // the reply is out; reading what the client still sends, then closing
    HandedOver,   // an event stream: the socket belongs to a stream session
    Closed,
  };

  // The request's way to its body. It holds the session weakly: the session
  // holds the request, and a strong reference back would keep both forever.
  class SessionBody final : public BodySource {
   public:
    explicit SessionBody(std::weak_ptr<Session> s) : s_(std::move(s)) {}
    base::Result<size_t> readSome(char* buf, size_t n, int64_t limit) override {
      auto s = s_.lock();
      if (!s) return base::Error::make(base::ErrIO, "reading the request body: connection closed");
      return s->body_.readSome(buf, n, limit);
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

  // The request's body no longer counts as arriving against its peer's share.
  void endBodyShare() {
    if (bodyCounted_.exchange(false)) srv_->bodyEnded(peerKey_);
  }
  bool bodyUnreadNow() const { return body_.unread(); }

  void readHeader() {
    if (srv_->stopping.load()) return closeNow();
    state_ = State::ReadingHead;
    parser_.emplace();
    parser_->header_limit(uint32_t(srv_->opts.headerLimit));
    // The body limit is each route's own, checked when the body is read.
    parser_->body_limit(boost::none);
    stream_.expires_after(srv_->opts.idleTimeout);
    bhttp::async_read_header(stream_, buf_, *parser_,
                             [self = shared_from_this()](error_code ec, size_t) { self->onHeader(ec); });
  }

  void onHeader(error_code ec) {
    state_ = State::Handling;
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
    body_.begin(*parser_);
    const bool hasBody = body_.announced();
    if (hasBody) {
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
    r.setBody(std::make_shared<SessionBody>(weak_from_this()), hasBody, body_.length());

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
      r.setBody(nullptr, hasBody, body_.length());
      res_ = std::make_unique<Response>();
      runHandler(t.handler);
      return finish();
    }
    res_ = std::make_unique<Response>(static_cast<ResponseSink*>(this));
    if (!hasBody) startWatch();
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
    // A handler's own stream: nothing can be slipped between its pieces.
    if (headOut_) return gone();
    if (endless_) probePeer();
    watchErrors();
  }
  // An interim reply, which an HTTP/1.1 client skips before the final one; a
  // client that closed for good answers it with a reset.
  void probePeer() {
    if (probed_ || headOut_ || writeInFlight_ || !stream_.socket().is_open()) return;
    probed_ = true;
    if (!http11_) return gone();
    static constexpr char kProbe[] = "HTTP/1.1 100 Continue\r\n\r\n";
    // Nothing is being written, so the socket's buffer takes these few bytes
    // at once or not at all.
    ssize_t n = ::send(stream_.socket().native_handle(), kProbe, sizeof kProbe - 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n != ssize_t(sizeof kProbe - 1)) return gone();
    body_.continueSent();
  }
  // Waits for a reset (or the stop) on a connection whose client half-closed.
  void watchErrors() {
    uint64_t gen = watchGen_;
    stream_.socket().async_wait(tcp::socket::wait_error, [self = shared_from_this(), gen](error_code ec) {
      if (ec == net::error::operation_aborted || gen != self->watchGen_) return;
      self->gone();
    });
  }

  void gone() {
    clientGone_ = true;
    if (cancel_) cancel_();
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
    if (body_.timedOut() && !res_->streamed() && !res_->fed()) {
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
    state_ = State::Draining;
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

  // RequestBody::Owner
  void post(std::function<void()> fn) override {
    net::post(stream_.get_executor(), [self = shared_from_this(), fn = std::move(fn)] { fn(); });
  }
  std::shared_ptr<void> hold() override { return shared_from_this(); }
  void bodyComplete() override {
    endBodyShare();
    startWatch();
  }
  void bodyEnded() override { endBodyShare(); }

  void closeNow() override {
    if (state_ == State::HandedOver) return;
    state_ = State::Closed;
    if (!body_.mayClose()) return;
    error_code ec;
    stream_.socket().close(ec);
  }

  // A fed reply (an event stream): the connection goes to a stream session,
  // which writes it by itself, and the handler's thread is free.
  void startFeed() {
    Response& res = *res_;
    StreamStart st;
    st.feed = res.takeFeed();
    st.every = res.feedEvery();
    st.idle = res.feedIdle();
    if (!res.streamed()) st.first = streamHead(res.status() ? res.status() : 200, res.header());
    std::string rest = res.takePending();
    if (!headOnly_) st.first += chunked_ ? chunk(rest) : rest;
    st.chunked = chunked_;
    st.headOnly = headOnly_;
    st.peerDone = peerDone_;
    cancel_();
    req_.reset();
    res_.reset();
    state_ = State::HandedOver;
    startStreamSession(stream_.release_socket(), srv_, context_, peerKey_, std::move(st));
  }

  beast::tcp_stream stream_;
  HttpServer::Impl* srv_;
  // The context, and so the one thread, every step of this connection runs on.
  const size_t context_;
  beast::flat_buffer buf_{kInputLimit};
  RequestBody body_{*this, stream_, buf_, srv_->opts, srv_->ioStopped};
  std::string peer_;
  const std::string peerKey_;
  std::string pendingAddr_;
  // The request's body counts against its peer's share of bodies arriving
  // (cleared by whichever thread sees the body end first).
  std::atomic<bool> bodyCounted_{false};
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
  std::shared_ptr<Request> req_;
  std::unique_ptr<Response> res_;
  // Ends the current request's context.
  std::function<void()> cancel_;
  State state_ = State::ReadingHead;
  bool http11_ = true;
  bool keepAlive_ = true;
  bool isHead_ = false;
  bool chunked_ = false;
  bool closeDelimited_ = false;
  bool headOnly_ = false;
  std::atomic<bool> clientGone_{false};
  bool watching_ = false;
  uint64_t watchGen_ = 0;
  size_t drained_ = 0;
  // Only a connection that drains has one: an open stream costs no more
  // memory than it must.
  static constexpr size_t kScratch = 16384;
  std::unique_ptr<char[]> scratch_;
};

void startHttpSession(tcp::socket socket, HttpServer::Impl* srv, size_t context, std::string peer) {
  std::make_shared<Session>(std::move(socket), srv, context, std::move(peer))->start();
}

}  // namespace quarro::server
