#include "server/request_body.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quarro::server {

namespace {

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
  return true;
}

}  // namespace

bool Wait::get(const std::atomic<bool>& ioStopped) {
  std::unique_lock lk(mu);
  while (!cv.wait_for(lk, std::chrono::milliseconds(200), [&] { return done; }))
    if (ioStopped.load()) return false;
  return ok;
}

void RequestBody::begin(bhttp::request_parser<bhttp::empty_body>& head) {
  head_ = &head;
  parser_.reset();
  auto cl = head.content_length();
  bool chunkedIn = head.chunked();
  hasBody_ = chunkedIn || (cl && *cl > 0);
  contentLength_ = cl ? int64_t(std::min<uint64_t>(*cl, uint64_t(INT64_MAX))) : (chunkedIn ? -1 : 0);
  expect100_ = iequals(std::string(head.get()[bhttp::field::expect]), "100-continue");
  sent100_ = false;
  state_ = hasBody_ ? State::Unread : State::None;
  read_ = 0;
  timedOut_ = false;
}

base::Error RequestBody::fail(State st, base::Error e) {
  state_ = st;
  error_ = e;
  owner_.bodyEnded();
  return e;
}

base::Result<size_t> RequestBody::readSome(char* buf, size_t n, int64_t limit) {
  if (limit < 0) limit = 0;
  if (state_ == State::Done || state_ == State::None) return size_t(0);
  if (state_ != State::Reading && state_ != State::Unread) return error_;
  // A declared length over the limit is refused before a byte is read.
  if (contentLength_ > limit) return fail(State::Refused, base::Error::make(ErrBodyTooLarge));
  // Never read more than one byte past the limit.
  size_t room = size_t(limit - std::min<int64_t>(limit, read_)) + 1;
  n = std::min(n, room);
  bool known = contentLength_ >= 0;
  // A body of known length is read right here; only a 100 Continue still
  // goes out through the connection's thread, which owns the writes.
  if (known && (!expect100_ || sent100_)) return readKnownLength(buf, n);
  auto w = std::make_shared<Wait>();
  owner_.post([this, buf, n, a = std::make_shared<Answer>(w)] { readOnStrand(buf, n, a); });
  if (!w->get(ioStopped_)) {
    if (w->ec == bhttp::error::body_limit) return fail(State::Refused, base::Error::make(ErrBodyTooLarge));
    return fail(State::Failed, base::Error::make(base::ErrIO, "reading the request body: " +
                                                                   (w->ec ? w->ec.message() : std::string("closed"))));
  }
  if (known) return readKnownLength(buf, n);
  read_ += int64_t(w->n);
  if (read_ > limit) return fail(State::Refused, base::Error::make(ErrBodyTooLarge));
  return w->n;
}

// Reads up to n body bytes into buf; done counts what this call already
// gathered. While the socket holds more, reading goes on here instead of
// returning to the handler's thread for every small piece: a large upload
// would otherwise cost a thread round trip per socket read.
void RequestBody::readOnStrand(char* buf, size_t n, std::shared_ptr<Answer> w, size_t done) {
  if (!stream_.socket().is_open()) return w->set(false);
  if (expect100_ && !sent100_) {
    sent100_ = true;
    static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    stream_.expires_after(opts_.writeTimeout);
    net::async_write(stream_, net::buffer(kContinue), [this, keep = owner_.hold(), buf, n, w](error_code ec, size_t) {
      stream_.expires_never();
      if (ec) return w->set(false, 0, ec);
      readOnStrand(buf, n, w);
    });
    return;
  }
  if (contentLength_ >= 0) return w->set(true, 0);  // the 100 Continue alone
  if (!parser_) {
    parser_.emplace(std::move(*head_));
    parser_->body_limit(boost::none);
    state_ = State::Reading;
  }
  parser_->get().body().data = buf + done;
  parser_->get().body().size = n - done;
  parser_->get().body().more = true;
  // The parser reads no more than the buffer's free room at a time.
  buf_.reserve(std::min(buf_.size() + 65536, kInputLimit));
  // A timer of its own, not the stream's: the stream's closes the socket
  // when it fires, and a body that stopped arriving still gets its 408.
  if (!timer_) timer_.emplace(stream_.get_executor());
  timer_->expires_after(opts_.bodyTimeout);
  timer_->async_wait([this, keep = owner_.hold()](error_code ec) {
    if (ec) return;
    timedOut_ = true;
    error_code cec;
    stream_.socket().cancel(cec);
  });
  bhttp::async_read_some(stream_, buf_, *parser_, [this, keep = owner_.hold(), buf, n, w, done](error_code ec, size_t) {
    timer_->cancel();
    if (ec == bhttp::error::need_buffer) ec = {};
    if (timedOut_) ec = beast::error::timeout;
    if (ec) return w->set(false, 0, ec);
    size_t got = n - parser_->get().body().size;
    if (parser_->is_done()) {
      state_ = State::Done;
      owner_.bodyComplete();
      return w->set(true, got);
    }
    if (got == 0) return readOnStrand(buf, n, w);  // only framing so far
    error_code aec;
    if (got < n && stream_.socket().available(aec) > 0 && !aec) return readOnStrand(buf, n, w, got);
    w->set(true, got);
  });
}

// A body of known length, read on the handler's thread straight from the
// socket into the reader's buffer: no parser and no thread hand-off in
// between, and as much per call as the socket holds, up to what was asked.
// While the handler reads, nothing on the connection's thread touches the
// input (no read, no watch), so the buffered rest of the head is its own.
base::Result<size_t> RequestBody::readKnownLength(char* buf, size_t n) {
  state_ = State::Reading;
  size_t want = size_t(std::min<int64_t>(int64_t(n), contentLength_ - read_));
  size_t got = std::min(want, buf_.size());
  if (got > 0) {
    net::buffer_copy(net::buffer(buf, got), buf_.data());
    buf_.consume(got);
  }
  if (got < want) {
    auto more = receive(buf + got, want - got, got > 0);
    if (!more) return fail(State::Failed, more.error());
    got += *more;
  }
  read_ += int64_t(got);
  if (read_ >= contentLength_) {
    state_ = State::Done;
    owner_.bodyEnded();
    owner_.post([this] { owner_.bodyComplete(); });
  }
  return got;
}

// Reads n bytes (all part of the declared body, so the client owes them)
// with plain blocking reads, as the least reader would: each returns what
// has come, and waits, up to the body's timeout, only while nothing has.
// The socket is the handler's alone meanwhile (the connection's thread has
// no operation on it), so it is made blocking for the time of the read and
// given back as the connection's thread left it.
base::Result<size_t> RequestBody::receive(char* p, size_t n, bool haveSome) {
  int fd;
  {
    std::lock_guard lk(fdMu_);
    if (fdClosed_) return base::Error::make(base::ErrIO, "reading the request body: connection closed");
    fdBusy_ = true;
    fd = stream_.socket().native_handle();
  }
  const int flags = ::fcntl(fd, F_GETFL);
  auto ms = std::max<int64_t>(1, opts_.bodyTimeout.count());
  timeval tv{time_t(ms / 1000), suseconds_t((ms % 1000) * 1000)};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  size_t got = 0;
  std::string failure;
  while (got < n) {
    ssize_t r = ::recv(fd, p + got, n - got, 0);
    if (r > 0) {
      got += size_t(r);
      continue;
    }
    if (r == 0) {
      if (got == 0 && !haveSome) failure = "the client closed the connection";
      break;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      failure = "timed out";
      timedOut_ = true;
    } else {
      failure = std::strerror(errno);
    }
    break;
  }
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags);
  timeval none{};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &none, sizeof none);
  {
    std::lock_guard lk(fdMu_);
    fdBusy_ = false;
    // A close asked for meanwhile waited for this read to end.
    if (closeWanted_) owner_.post([this] { owner_.closeNow(); });
  }
  if (!failure.empty()) return base::Error::make(base::ErrIO, "reading the request body: " + failure);
  return got;
}

bool RequestBody::mayClose() {
  std::lock_guard lk(fdMu_);
  if (fdBusy_) {
    // The handler's thread is reading the socket: wake it, and close once it
    // is done, so the descriptor is never closed (and reused) under it.
    closeWanted_ = true;
    ::shutdown(stream_.socket().native_handle(), SHUT_RDWR);
    return false;
  }
  fdClosed_ = true;
  return true;
}

}  // namespace quarro::server
