#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "server/http_impl.h"

// The stream session: an event stream's connection once its handler has
// returned. It writes the feed's pieces as they come, on its own connection
// thread, with one write in flight: first straight into the socket, which
// takes a frame at once while the client keeps up, and through an
// asynchronous write only for what the socket could not take. One timer
// keeps the pings' beat and judges a write that does not end.
namespace quarro::server {

namespace {

// What one write gathers at most, so a client that has fallen far behind
// still gets its bytes in pieces the write timeout can judge.
constexpr size_t kBatch = 1 << 20;
// Pieces one direct send takes; more wait for the next.
constexpr size_t kIov = 64;

}  // namespace

class StreamSession final : public Connection, public std::enable_shared_from_this<StreamSession> {
 public:
  StreamSession(tcp::socket socket, HttpServer::Impl* srv, size_t context, std::string peer, StreamStart s)
      : socket_(std::move(socket)),
        srv_(srv),
        context_(context),
        peerKey_(std::move(peer)),
        feed_(std::move(s.feed)),
        every_(s.every),
        idle_(std::move(s.idle)),
        chunked_(s.chunked),
        headOnly_(s.headOnly),
        peerDone_(s.peerDone),
        timer_(socket_.get_executor()) {}
  ~StreamSession() override {
    srv_->closed(peerKey_);
    srv_->leave(this);
  }

  void start(std::string first) {
    srv_->enroll(this, weak_from_this());
    // A stop that began meanwhile must not miss this stream.
    if (srv_->stopping.load()) return closeNow();
    if (feed_) {
      std::weak_ptr<StreamSession> weak = weak_from_this();
      feed_->onArrival([weak] {
        auto self = weak.lock();
        // One wake-up on its way is enough: it takes everything waiting.
        if (!self || self->queued_.exchange(true)) return;
        self->srv_->wake(std::move(self));
      });
    }
    if (every_.count() > 0 && idle_) nextPing_ = std::chrono::steady_clock::now() + every_;
    armTimer();
    if (!first.empty()) {
      tail_ = std::move(first);
      sendTail();
    }
    if (peerDone_) return clientFinished();
    watch();
    pump();
  }

  void closeFromOutside(bool) override {
    net::post(socket_.get_executor(), [self = shared_from_this()] { self->closeNow(); });
  }

  size_t context() const { return context_; }

  // On this stream's thread, after a wake-up.
  void woken() {
    queued_ = false;
    pump();
  }

 private:
  enum class State {
    Idle,     // everything handed so far is in the socket
    Writing,  // an asynchronous write of tail_ is in flight
    Closed,
  };

  // Writes everything waiting: straight into the socket while it takes it.
  void pump() {
    while (state_ == State::Idle) {
      std::vector<SharedBytes>& pieces = scratch();
      pieces.clear();
      size_t bytes = 0;
      while (feed_ && bytes < kBatch && pieces.size() < kIov - 2) {
        auto piece = feed_->next();
        if (!piece) break;
        if (!*piece || (*piece)->empty()) continue;
        bytes += (*piece)->size();
        pieces.push_back(std::move(*piece));
      }
      if (pingDue_) {
        pingDue_ = false;
        bytes += idle_->size();
        pieces.push_back(idle_);
      }
      if (pieces.empty()) return;
      if (headOnly_) continue;
      char head[24];
      size_t headLen = chunked_ ? size_t(snprintf(head, sizeof head, "%zx\r\n", bytes)) : 0;
      static constexpr char kCRLF[] = "\r\n";
      iovec iov[kIov];
      size_t n = 0;
      if (headLen) iov[n++] = {head, headLen};
      for (auto& p : pieces) iov[n++] = {const_cast<char*>(p->data()), p->size()};
      if (chunked_) iov[n++] = {const_cast<char*>(kCRLF), 2};
      size_t total = bytes + headLen + (chunked_ ? 2 : 0);
      size_t sent = sendSome(iov, n, total);
      if (state_ == State::Closed) return;
      if (sent == total) continue;
      // The socket is full: the rest goes out asynchronously, as one copy.
      tail_.clear();
      tail_.reserve(total - sent);
      size_t skip = sent;
      for (size_t i = 0; i < n; ++i) {
        size_t len = iov[i].iov_len;
        if (skip >= len) {
          skip -= len;
          continue;
        }
        tail_.append(static_cast<const char*>(iov[i].iov_base) + skip, len - skip);
        skip = 0;
      }
      pieces.clear();
      writeAsync();
    }
  }

  // One non-blocking send of the buffers; what it took. A failure closes.
  size_t sendSome(iovec* iov, size_t n, size_t total) {
    msghdr msg{};
    msg.msg_iov = iov;
    msg.msg_iovlen = n;
    for (;;) {
      ssize_t r = ::sendmsg(socket_.native_handle(), &msg, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (r >= 0) return size_t(r);
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
      closeNow();
      return total;
    }
  }

  // The head and first bytes, or a rest the socket did not take.
  void sendTail() {
    iovec iov{tail_.data(), tail_.size()};
    size_t sent = sendSome(&iov, 1, tail_.size());
    if (state_ == State::Closed) return;
    if (sent == tail_.size()) return tail_.clear();
    tail_.erase(0, sent);
    writeAsync();
  }

  void writeAsync() {
    state_ = State::Writing;
    writeSince_ = std::chrono::steady_clock::now();
    if (timerAt_ == std::chrono::steady_clock::time_point{} || writeSince_ + srv_->opts.writeTimeout < timerAt_)
      armTimer();
    net::async_write(socket_, net::buffer(tail_), [self = shared_from_this()](error_code ec, size_t) {
      if (self->state_ == State::Closed) return;
      if (ec) return self->closeNow();
      self->tail_.clear();
      self->tail_.shrink_to_fit();
      self->state_ = State::Idle;
      self->pump();
    });
  }

  // The one timer: the next ping, or the end of a write's time if sooner.
  void armTimer() {
    using Clock = std::chrono::steady_clock;
    Clock::time_point at = Clock::time_point::max();
    if (nextPing_ != Clock::time_point{}) at = nextPing_;
    if (state_ == State::Writing) at = std::min(at, writeSince_ + srv_->opts.writeTimeout);
    if (at == Clock::time_point::max() || at == timerAt_) return;
    timerAt_ = at;
    timer_.expires_at(at);
    timer_.async_wait([self = shared_from_this(), at](error_code ec) {
      if (ec || self->state_ == State::Closed || at != self->timerAt_) return;
      self->onTimer();
    });
  }

  void onTimer() {
    auto now = std::chrono::steady_clock::now();
    timerAt_ = {};
    // A client that stopped reading.
    if (state_ == State::Writing && now - writeSince_ >= srv_->opts.writeTimeout) return closeNow();
    if (nextPing_ != std::chrono::steady_clock::time_point{} && nextPing_ <= now) {
      // A ticker: the next tick stays on the grid of the first one.
      while (nextPing_ <= now) nextPing_ += every_;
      pingDue_ = true;
      pump();
    }
    if (state_ != State::Closed) armTimer();
  }

  // Notices a client that goes away. What it sends on a stream means
  // nothing and is dropped.
  void watch() {
    socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this()](error_code ec) {
      if (ec || self->state_ == State::Closed) return;
      char buf[512];
      for (;;) {
        ssize_t r = ::recv(self->socket_.native_handle(), buf, sizeof buf, MSG_DONTWAIT);
        if (r > 0) continue;
        if (r == 0) return self->clientFinished();
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return self->watch();
        return self->closeNow();
      }
    });
  }

  // The client has sent all it will. A half-closed client may still read
  // the stream: a ping finds out, since a client that closed for good
  // answers it with a reset.
  void clientFinished() {
    if (headOnly_ || !idle_) return closeNow();
    pingDue_ = true;
    pump();
    if (state_ == State::Closed) return;
    socket_.async_wait(tcp::socket::wait_error, [self = shared_from_this()](error_code ec) {
      if (ec == net::error::operation_aborted) return;
      self->closeNow();
    });
  }

  // Lets go of the feed (and so of its subscriptions) the moment the stream
  // ends.
  void closeNow() {
    if (state_ == State::Closed) return;
    state_ = State::Closed;
    if (feed_) feed_->onArrival(nullptr);
    feed_.reset();
    error_code ec;
    timer_.cancel();
    socket_.close(ec);
  }

  // The gathering list of this connection thread: streams own no buffers
  // while they wait, only what a full socket left them.
  static std::vector<SharedBytes>& scratch() {
    thread_local std::vector<SharedBytes> pieces;
    return pieces;
  }

  tcp::socket socket_;
  HttpServer::Impl* srv_;
  const size_t context_;
  const std::string peerKey_;
  std::shared_ptr<Feed> feed_;
  const std::chrono::milliseconds every_;
  const SharedBytes idle_;
  const bool chunked_;
  const bool headOnly_;
  bool peerDone_;
  State state_ = State::Idle;
  std::atomic<bool> queued_{false};
  bool pingDue_ = false;
  std::string tail_;
  net::steady_timer timer_;
  std::chrono::steady_clock::time_point timerAt_;
  std::chrono::steady_clock::time_point nextPing_;
  std::chrono::steady_clock::time_point writeSince_;
};

void startStreamSession(tcp::socket socket, HttpServer::Impl* srv, size_t context, std::string peer, StreamStart s) {
  std::string first = std::move(s.first);
  auto session = std::make_shared<StreamSession>(std::move(socket), srv, context, std::move(peer), std::move(s));
  session->start(std::move(first));
}

namespace {

// The wake-ups a WakeBatch holds back on this thread: which server's
// connection thread has a list to write.
thread_local int tlsBatches = 0;
thread_local std::vector<std::pair<std::weak_ptr<HttpServer::Impl>, size_t>> tlsHeld;

}  // namespace

WakeBatch::WakeBatch() { ++tlsBatches; }

WakeBatch::~WakeBatch() {
  if (--tlsBatches > 0) return;
  auto held = std::move(tlsHeld);
  tlsHeld.clear();
  for (auto& [weak, c] : held) {
    auto srv = weak.lock();
    if (!srv) continue;
    // The task holds the server weakly: one left in a stopped context must
    // not keep the context's owner alive.
    net::post(*srv->iocs[c], [weak = weak, c = c] {
      if (auto s = weak.lock()) s->writeWoken(c);
    });
  }
}

void HttpServer::Impl::wake(std::shared_ptr<StreamSession> s) {
  size_t c = s->context();
  auto& w = *wakes[c];
  bool post;
  {
    std::lock_guard lk(w.mu);
    w.list.push_back(std::move(s));
    post = !std::exchange(w.posted, true);
  }
  if (!post) return;
  if (tlsBatches > 0) {
    tlsHeld.emplace_back(weak_from_this(), c);
    return;
  }
  net::post(*iocs[c], [this, c] { writeWoken(c); });
}

// Streams one task writes before it lets the thread's other work in: a
// request on a connection of this thread waits for a few sends, not for a
// whole fan-out.
constexpr size_t kStreamsATurn = 32;

// One turn on the connection thread of its list: the next few streams
// taken, then the thread's other work, then the next turn. Streams added
// while the turns go on join them without another wake-up of the thread;
// only a turn that finds nothing left lets the next addition wake it again.
void HttpServer::Impl::writeWoken(size_t context) {
  auto& w = *wakes[context];
  if (w.at >= w.taking.size()) {
    w.taking.clear();
    w.at = 0;
    std::lock_guard lk(w.mu);
    w.taking.swap(w.list);
    if (w.taking.empty()) {
      w.posted = false;
      return;
    }
  }
  size_t to = std::min(w.taking.size(), w.at + kStreamsATurn);
  for (; w.at < to; ++w.at) std::exchange(w.taking[w.at], nullptr)->woken();
  net::post(*iocs[context], [this, context] { writeWoken(context); });
}

}  // namespace quarro::server
