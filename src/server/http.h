#pragma once
// The server's own request and response types. Route handlers see only these:
// the socket, the parser and the wire format stay in the server's I/O files, so a
// handler and its test compile without the HTTP library.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace quarro::server {

// A one-shot broadcast: fired once, seen by every waiter and callback; the
// wake-up of the dock long polls. A request's life span is a base::Context.
class Signal {
 public:
  Signal() = default;
  Signal(const Signal&) = delete;
  Signal& operator=(const Signal&) = delete;

  void fire();
  bool fired() const;
  // True when fired before the time passed.
  bool waitFor(std::chrono::milliseconds d) const;
  bool waitUntil(std::chrono::steady_clock::time_point t) const;
  void wait() const;
  // Runs fn once the signal fires (at once, on this thread, if it already
  // has). The id removes a callback that is no longer wanted.
  uint64_t onFire(std::function<void()> fn);
  void removeOnFire(uint64_t id);

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool fired_ = false;
  uint64_t next_ = 0;
  std::map<uint64_t, std::function<void()>> callbacks_;
};

// Header fields in arrival order; names compare without regard to case.
class Headers {
 public:
  std::string get(std::string_view name) const;
  bool has(std::string_view name) const;
  void set(std::string_view name, std::string_view value);
  void add(std::string_view name, std::string_view value);
  void remove(std::string_view name);
  const std::vector<std::pair<std::string, std::string>>& all() const { return fields_; }

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

inline constexpr base::Kind ErrBodyTooLarge{"request body too large"};

// Where a request's body comes from. The connection reads it only when a
// handler asks, so a route can refuse a request before any body is sent.
class BodySource {
 public:
  virtual ~BodySource() = default;
  // Up to n bytes into buf; 0 at the end of the body. More than limit bytes
  // in all, counted over every call, is ErrBodyTooLarge.
  virtual base::Result<size_t> readSome(char* buf, size_t n, int64_t limit) = 0;
};

class Request {
 public:
  std::string method;      // "GET", "POST", ...
  std::string target;      // as sent: path and query, still escaped
  std::string path;        // escaped path, without the query
  std::string rawQuery;    // after "?", still escaped
  Headers headers;
  std::string remoteAddr;  // the socket's peer: "127.0.0.1:5000" or "[::1]:5000"
  bool http11 = true;

  // A request served inside the program (no socket): body given whole.
  static Request make(std::string method, std::string target, std::string body = {},
                      std::string remoteAddr = "127.0.0.1:0");

  std::string header(std::string_view name) const { return headers.get(name); }
  // The first value of a query parameter, unescaped ("" when absent).
  std::string query(std::string_view name) const;
  bool hasQuery(std::string_view name) const;
  // A value that the route pattern's {name} took from the path, unescaped.
  std::string pathValue(std::string_view name) const;
  void setPathValue(std::string name, std::string value);

  // Whether the client announced a body (a length above 0, or chunks).
  bool hasBody() const { return hasBody_; }
  // The declared length, -1 when unknown (chunked).
  int64_t contentLength() const { return contentLength_; }
  // The whole body, at most limit bytes (a negative limit counts as 0).
  base::Result<std::string> readBody(int64_t limit);
  base::Result<size_t> readSome(char* buf, size_t n, int64_t limit);
  // Whether reading began (a body that was never read makes the connection close).
  bool bodyTouched() const { return bodyTouched_; }

  // Ends when the client goes away or the request is over; hand it to
  // whatever the request waits on (OBS, a render, an install, a long poll).
  const base::Context& context() const { return ctx_; }

  // For the connection that builds the request.
  void setBody(std::shared_ptr<BodySource> src, bool hasBody, int64_t contentLength);
  void setContext(base::Context ctx) { ctx_ = std::move(ctx); }

 private:
  std::vector<std::pair<std::string, std::string>> pathValues_;
  std::shared_ptr<BodySource> body_;
  bool hasBody_ = false;
  bool bodyTouched_ = false;
  int64_t contentLength_ = 0;
  base::Context ctx_;
};

// Bytes several replies may send at once (one event frame goes to every
// client of a stream), kept alive until the last of them is written.
using SharedBytes = std::shared_ptr<const std::string>;

// A body the connection writes by itself once its handler has returned (see
// Response::feed): pieces that arrive from any thread, written from the
// connection's own threads with one write in flight, so a stream that waits
// holds no thread.
class Feed {
 public:
  virtual ~Feed() = default;
  // The next piece waiting, or none for now.
  virtual std::optional<SharedBytes> next() = 0;
  // The function to call (from any thread, never waiting) when a piece
  // arrives; an empty function removes it. After removal no new call starts.
  virtual void onArrival(std::function<void()> wake) = 0;
};

// While one lives on a thread, the feeds' wake-ups that thread makes are
// gathered, and each connection thread with streams to write hears of them
// once, when the last one on the thread ends: a change handed to a thousand
// streams wakes each connection thread once, not once a stream.
class WakeBatch {
 public:
  WakeBatch();
  ~WakeBatch();
  WakeBatch(const WakeBatch&) = delete;
  WakeBatch& operator=(const WakeBatch&) = delete;
};

// How a connection sends a streamed reply. Each call waits until the bytes
// are on the wire (or failed), so a slow client slows its own writer only.
class ResponseSink {
 public:
  virtual ~ResponseSink() = default;
  virtual bool sendHead(int status, const Headers& headers) = 0;
  virtual bool sendBody(std::string_view data) = 0;
  // The reply will not end by itself (an event stream, a long poll): a
  // graceful stop ends it at once instead of waiting for it.
  virtual void endsOnlyWhenStopped() {}
};

// A reply being built. Until flush() nothing is sent: the status, the headers
// and the body are kept and sent whole when the handler returns. flush() (only
// where canFlush() is true) sends what is there and makes the reply a stream.
class Response {
 public:
  Response() = default;
  explicit Response(ResponseSink* sink) : sink_(sink) {}

  Headers& header() { return headers_; }
  const Headers& header() const { return headers_; }
  // The status; only the first call counts, and not after the head went out.
  void writeHeader(int status);
  // Appends to the body; false once a streamed write has failed.
  bool write(std::string_view data);
  // The body is data, which outlives the reply (the built-in files): sent
  // without a copy. A later write() appends as usual.
  void writeStatic(std::string_view data);
  bool canFlush() const { return sink_ != nullptr; }
  // See ResponseSink::endsOnlyWhenStopped.
  void endsOnlyWhenStopped() {
    if (sink_) sink_->endsOnlyWhenStopped();
  }
  bool flush();
  // Hands the rest of the body to the connection (only where canFlush()):
  // once the handler returns, the head and what was written so far go out,
  // then every piece of src as it arrives (none when src is null), and
  // `idle` every `every` from then on, until the client goes away, a write
  // fails or the server stops. The connection keeps src until then and
  // releases it at once after.
  void feed(std::shared_ptr<Feed> src, std::chrono::milliseconds every, SharedBytes idle) {
    feed_ = std::move(src);
    fed_ = true;
    feedEvery_ = every;
    feedIdle_ = std::move(idle);
  }
  bool fed() const { return fed_; }
  std::shared_ptr<Feed> takeFeed() { return std::exchange(feed_, nullptr); }
  std::chrono::milliseconds feedEvery() const { return feedEvery_; }
  const SharedBytes& feedIdle() const { return feedIdle_; }

  int status() const { return status_; }
  std::string body() const;
  // What finish sends of an unstreamed reply: the borrowed part, then the owned one.
  std::string_view staticBody() const { return static_; }
  std::string& ownedBody() { return body_; }
  bool streamed() const { return headSent_; }
  bool failed() const { return failed_; }
  // Bytes written but not yet flushed (the connection sends them at the end).
  std::string takePending() {
    if (!static_.empty()) body_.insert(0, std::exchange(static_, {}));
    return std::exchange(body_, {});
  }

 private:
  ResponseSink* sink_ = nullptr;
  Headers headers_;
  int status_ = 0;
  std::string body_;
  std::string_view static_;
  bool headSent_ = false;
  bool failed_ = false;
  std::shared_ptr<Feed> feed_;
  bool fed_ = false;
  std::chrono::milliseconds feedEvery_{0};
  SharedBytes feedIdle_;
};

using Handler = std::function<void(Request&, Response&)>;

// Where a handler runs. Worker handlers may block (files, peers, streams,
// long polls) and run on a thread of their own, off the connection threads;
// Inline handlers answer from memory at once on the connection's thread and
// must never block, read a body or flush.
enum class Run { Worker, Inline };

struct Target {
  Handler handler;
  Run run = Run::Worker;
};

// What the HTTP server serves: picks the handler for a request (cheaply, on
// the connection's thread).
using Service = std::function<Target(Request&)>;

// The standard reason phrase of a status ("Not Found"); "" when unknown.
std::string_view statusText(int status);
// Decodes %XX escapes ('+' too when plus is true); false on a bad escape.
bool unescape(std::string_view in, std::string& out, bool plus);
// The URL with every "token" query parameter taken out, for log lines.
std::string redactURL(std::string_view target);

}  // namespace quarro::server
