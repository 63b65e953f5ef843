#pragma once
// The body reader of an HTTP session: reads a request's body only when its
// handler asks, on the handler's thread straight from the socket when its
// length is known, through the parser on the connection's thread when it
// comes in chunks, counted against the route's limit, and timed so that a
// body that stops arriving is told apart from every other failure.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "server/http_impl.h"

namespace quarro::server {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;

// What a connection holds of its input at most. The parser waits for a
// chunked body's whole trailer before it takes a byte of it, so this bounds
// the trailer section (a larger one fails the body's read, which answers 400
// and closes); and no field, of the head or the trailer, can reach the
// parser's own size limit (64 KiB a field, past which it throws).
constexpr size_t kInputLimit = 65535;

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
  bool get(const std::atomic<bool>& ioStopped);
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

class RequestBody {
 public:
  // What the body needs of its connection.
  class Owner {
   public:
    // Runs fn on the connection's thread, holding the connection meanwhile.
    virtual void post(std::function<void()> fn) = 0;
    // A hold on the connection for an operation in flight.
    virtual std::shared_ptr<void> hold() = 0;
    // On the connection's thread: the whole body is in.
    virtual void bodyComplete() = 0;
    // On any thread: the body no longer counts as arriving.
    virtual void bodyEnded() = 0;
    // On the connection's thread: a close waited for a read to end.
    virtual void closeNow() = 0;

   protected:
    ~Owner() = default;
  };

  RequestBody(Owner& owner, beast::tcp_stream& stream, beast::flat_buffer& buf, const HttpOptions& opts,
              const std::atomic<bool>& ioStopped)
      : owner_(owner), stream_(stream), buf_(buf), opts_(opts), ioStopped_(ioStopped) {}

  // A new request's head has been read (connection's thread); a chunked body
  // is read on by the head's parser.
  void begin(bhttp::request_parser<bhttp::empty_body>& head);
  // Whether the client announced a body, and its length (-1: chunked).
  bool announced() const { return hasBody_; }
  int64_t length() const { return contentLength_; }
  bool unread() const { return hasBody_ && state_ != State::Done; }
  // The body stopped arriving for longer than its timeout.
  bool timedOut() const { return timedOut_.load(); }
  // An interim 100 Continue went out for another reason: none is due any more.
  void continueSent() { sent100_ = true; }

  // Up to n bytes into buf (handler's thread), at most limit in all.
  base::Result<size_t> readSome(char* buf, size_t n, int64_t limit);

  // Before the connection's thread closes the socket: false while a
  // handler's thread reads it; the socket is then shut down, which wakes the
  // read, and the owner's closeNow comes once it has ended.
  bool mayClose();

 private:
  enum class State { None, Unread, Reading, Done, Refused, Failed };

  base::Error fail(State st, base::Error e);
  void readOnStrand(char* buf, size_t n, std::shared_ptr<Answer> w, size_t done = 0);
  base::Result<size_t> readKnownLength(char* buf, size_t n);
  base::Result<size_t> receive(char* p, size_t n, bool haveSome);

  Owner& owner_;
  beast::tcp_stream& stream_;
  beast::flat_buffer& buf_;
  const HttpOptions& opts_;
  const std::atomic<bool>& ioStopped_;
  bhttp::request_parser<bhttp::empty_body>* head_ = nullptr;
  std::optional<bhttp::request_parser<bhttp::buffer_body>> parser_;
  bool hasBody_ = false;
  int64_t contentLength_ = 0;
  bool expect100_ = false;
  bool sent100_ = false;
  State state_ = State::None;
  base::Error error_;
  int64_t read_ = 0;
  std::atomic<bool> timedOut_{false};
  std::optional<net::steady_timer> timer_;
  // A handler's thread reading straight from the socket (see receive), and
  // what the connection's thread does meanwhile.
  std::mutex fdMu_;
  bool fdBusy_ = false;
  bool fdClosed_ = false;
  bool closeWanted_ = false;
};

}  // namespace quarro::server
