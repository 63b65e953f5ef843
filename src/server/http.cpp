/*
 * Implements the request and response objects that handlers work with, apart from any socket. A
 * Request reads its body through a BodySource, either a connection's or the in-memory one that
 * Request::make installs, and decodes query values on demand. A Response collects status, headers
 * and body, and flush pushes them to a sink, the head once and before any body bytes. Signal is a
 * one-shot event that threads can wait on or attach callbacks to. The URL helpers at the end serve
 * query parsing and the removal of tokens from URLs.
 */
#include "server/http.h"

#include <algorithm>
#include <cstring>

namespace quarro::server {

namespace {

// Folds ASCII letters by hand, so the result does not depend on the locale and bytes outside A-Z
// must match exactly.
bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

int hexVal(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Calls fn(rawKey, rawValue) for every "k=v" pair of a query.
template <class F>
void eachPair(std::string_view q, F&& fn) {
  // Splits before any decoding, so an encoded "&" or "=" stays inside its key or value. Empty
  // pairs, as in "a=1&&b=2", are skipped, a pair without "=" has an empty value, and "a=b=c"
  // splits at the first "=" into "a" and "b=c". fn also gets the raw pair and returns false to
  // stop.
  while (!q.empty()) {
    size_t amp = q.find('&');
    std::string_view pair = q.substr(0, amp);
    q = amp == std::string_view::npos ? std::string_view{} : q.substr(amp + 1);
    if (pair.empty()) continue;
    size_t eq = pair.find('=');
    std::string_view k = pair.substr(0, eq);
    std::string_view v = eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1);
    if (!fn(k, v, pair)) return;
  }
}

class StringBody final : public BodySource {
 public:
  explicit StringBody(std::string data) : data_(std::move(data)) {}
  base::Result<size_t> readSome(char* buf, size_t n, int64_t limit) override {
    if (limit < 0) limit = 0;
    size_t left = data_.size() - pos_;
    size_t take = std::min(n, left);
    // Tests the bytes this read would reach, not the whole body. With a limit of 10 and a body of
    // 12, one large read fails at once, while reads of 5 succeed twice and the third fails.
    // Nothing is consumed on failure. At the end of the data take is 0, which tells the reader to
    // stop.
    if (pos_ + take > size_t(limit)) return base::Error::make(ErrBodyTooLarge);
    std::memcpy(buf, data_.data() + pos_, take);
    pos_ += take;
    return take;
  }

 private:
  std::string data_;
  size_t pos_ = 0;
};

}  // namespace

// Only the first call has an effect. The callbacks are moved out under the lock and run after it
// is released, in the order of their ids, so a callback may use this signal again without a
// deadlock.
void Signal::fire() {
  std::map<uint64_t, std::function<void()>> cbs;
  {
    std::lock_guard lk(mu_);
    if (fired_) return;
    fired_ = true;
    cbs.swap(callbacks_);
  }
  cv_.notify_all();
  for (auto& [id, fn] : cbs) fn();
}

bool Signal::fired() const {
  std::lock_guard lk(mu_);
  return fired_;
}

bool Signal::waitFor(std::chrono::milliseconds d) const {
  return waitUntil(std::chrono::steady_clock::now() + d);
}

// Returns whether the signal has fired, so false means the time ran out. Testing fired_ under the
// lock covers a signal that fired before the wait began as well as spurious wake-ups, and a fixed
// deadline keeps those wake-ups from stretching the wait.
bool Signal::waitUntil(std::chrono::steady_clock::time_point t) const {
  std::unique_lock lk(mu_);
  return cv_.wait_until(lk, t, [&] { return fired_; });
}

void Signal::wait() const {
  std::unique_lock lk(mu_);
  cv_.wait(lk, [&] { return fired_; });
}

// If the signal has already fired, fn runs here on the caller's thread, before the return, and the
// 0 says that nothing was registered. The test and the insertion share one lock, so a concurrent
// fire either finds fn in the map or is seen here; fn is not lost.
uint64_t Signal::onFire(std::function<void()> fn) {
  {
    std::lock_guard lk(mu_);
    if (!fired_) {
      uint64_t id = ++next_;
      callbacks_.emplace(id, std::move(fn));
      return id;
    }
  }
  fn();
  return 0;
}

// An id that is no longer in the map is ignored, so calling this after the signal has fired does
// no harm.
void Signal::removeOnFire(uint64_t id) {
  std::lock_guard lk(mu_);
  callbacks_.erase(id);
}

// The first field of that name wins. A missing field and an empty one both give an empty string;
// has tells them apart.
std::string Headers::get(std::string_view name) const {
  for (auto& [k, v] : fields_)
    if (sameName(k, name)) return v;
  return {};
}

bool Headers::has(std::string_view name) const {
  return std::any_of(fields_.begin(), fields_.end(), [&](auto& f) { return sameName(f.first, name); });
}

// Removes every field of that name, whatever its case, so exactly one remains, at the end of the
// list. add keeps the earlier ones.
void Headers::set(std::string_view name, std::string_view value) {
  remove(name);
  fields_.emplace_back(std::string(name), std::string(value));
}

void Headers::add(std::string_view name, std::string_view value) {
  fields_.emplace_back(std::string(name), std::string(value));
}

void Headers::remove(std::string_view name) {
  std::erase_if(fields_, [&](auto& f) { return sameName(f.first, name); });
}

// Builds a request without a connection, for calls made inside the program. The target is split at
// the first "?", and Host is set to a loopback address as a local client would send it.
Request Request::make(std::string method, std::string target, std::string body, std::string remoteAddr) {
  Request r;
  r.method = std::move(method);
  r.target = std::move(target);
  size_t q = r.target.find('?');
  r.path = r.target.substr(0, q);
  if (q != std::string::npos) r.rawQuery = r.target.substr(q + 1);
  r.remoteAddr = std::move(remoteAddr);
  r.headers.set("Host", "127.0.0.1");
  // The size is taken before the body is moved into its source. An empty body counts as no body.
  int64_t n = int64_t(body.size());
  r.setBody(std::make_shared<StringBody>(std::move(body)), n > 0, n);
  return r;
}

// The first pair whose decoded key matches decides, even if its value cannot be decoded; the
// result is then empty. The clear is needed because unescape leaves what it had decoded so far in
// out.
std::string Request::query(std::string_view name) const {
  std::string out;
  eachPair(rawQuery, [&](std::string_view k, std::string_view v, std::string_view) {
    std::string key;
    if (!unescape(k, key, true) || key != name) return true;
    if (!unescape(v, out, true)) out.clear();
    return false;
  });
  return out;
}

// Tells "?x" from a missing x, which query cannot do because it returns an empty string for both.
bool Request::hasQuery(std::string_view name) const {
  bool found = false;
  eachPair(rawQuery, [&](std::string_view k, std::string_view, std::string_view) {
    std::string key;
    if (unescape(k, key, true) && key == name) found = true;
    return !found;
  });
  return found;
}

std::string Request::pathValue(std::string_view name) const {
  for (auto& [k, v] : pathValues_)
    if (k == name) return v;
  return {};
}

// Replaces an existing value, so each name occurs once and pathValue can return the first match.
void Request::setPathValue(std::string name, std::string value) {
  for (auto& [k, v] : pathValues_)
    if (k == name) {
      v = std::move(value);
      return;
    }
  pathValues_.emplace_back(std::move(name), std::move(value));
}

void Request::setBody(std::shared_ptr<BodySource> src, bool hasBody, int64_t contentLength) {
  body_ = std::move(src);
  hasBody_ = hasBody;
  contentLength_ = contentLength;
}

// Marks the body as touched even when there is none. A request without a body reads as an
// immediate end, while one that has a body but no source is an error, so the handler does not
// mistake it for empty.
base::Result<size_t> Request::readSome(char* buf, size_t n, int64_t limit) {
  bodyTouched_ = true;
  if (!hasBody_) return size_t(0);
  if (!body_) return base::Error::make(base::ErrIO, "request body not available here");
  return body_->readSome(buf, n, limit);
}

// Collects reads until one returns 0. The source enforces the limit; if a read fails, the part
// already collected is dropped and only the error is returned.
base::Result<std::string> Request::readBody(int64_t limit) {
  if (limit < 0) limit = 0;
  std::string out;
  char buf[16384];
  for (;;) {
    auto n = readSome(buf, sizeof buf, limit);
    if (!n.ok()) return n.error();
    if (*n == 0) return out;
    out.append(buf, *n);
  }
}

// The first status wins. Later calls are ignored, as are calls after write or flush has settled on
// 200.
void Response::writeHeader(int status) {
  if (status_ == 0 && !headSent_) status_ = status;
}

bool Response::write(std::string_view data) {
  if (failed_) return false;
  if (status_ == 0) status_ = 200;
  // Static data came first, so it moves to the front of body_ before the new data is appended;
  // otherwise the two would be sent in the wrong order.
  if (!static_.empty()) body_.insert(0, std::exchange(static_, {}));
  body_.append(data);
  return true;
}

void Response::writeStatic(std::string_view data) {
  if (status_ == 0) status_ = 200;
  // Only content that stands alone is held in static_. Once anything else is pending, it takes the
  // normal path through write, which keeps the order.
  if (body_.empty() && static_.empty()) {
    static_ = data;
  } else {
    write(data);
  }
}

std::string Response::body() const {
  if (static_.empty()) return body_;
  return std::string(static_) + body_;
}

// Returns false without a sink, and after one failed send all later flushes and writes fail too.
// headSent_ is set before the send, so the head is not tried twice. With nothing pending, the call
// sends just the head, or nothing if that has gone out.
bool Response::flush() {
  if (!sink_ || failed_) return false;
  if (status_ == 0) status_ = 200;
  if (!headSent_) {
    headSent_ = true;
    if (!sink_->sendHead(status_, headers_)) {
      failed_ = true;
      return false;
    }
  }
  if (!body_.empty() || !static_.empty()) {
    std::string data = takePending();
    if (!sink_->sendBody(data)) {
      failed_ = true;
      return false;
    }
  }
  return true;
}

std::string_view statusText(int s) {
  switch (s) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 412: return "Precondition Failed";
    case 413: return "Request Entity Too Large";
    case 416: return "Requested Range Not Satisfiable";
    case 422: return "Unprocessable Entity";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "";
  }
}

// plus is for query text, where "+" means a space: "a%2Bb+c" becomes "a+b c", because a decoded
// "+" is not looked at again. A "%" without two hex digits after it, as in "%4", fails and leaves
// out partly filled.
bool unescape(std::string_view in, std::string& out, bool plus) {
  out.clear();
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '%') {
      if (i + 2 >= in.size()) return false;
      int hi = hexVal(in[i + 1]), lo = hexVal(in[i + 2]);
      if (hi < 0 || lo < 0) return false;
      out.push_back(char(hi * 16 + lo));
      i += 2;
    } else if (plus && c == '+') {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return true;
}

std::string redactURL(std::string_view target) {
  size_t q = target.find('?');
  if (q == std::string_view::npos) return std::string(target);
  std::string out(target.substr(0, q));
  std::string kept;
  eachPair(target.substr(q + 1), [&](std::string_view k, std::string_view, std::string_view pair) {
    std::string key;
    // The key is compared after decoding, so "%74oken" is dropped as well. The pairs that stay
    // keep their raw spelling: "/a?x=1&token=t&y=2" becomes "/a?x=1&y=2", and "/a?token=t" becomes
    // "/a" without the question mark.
    if (unescape(k, key, true) && key == "token") return true;
    if (!kept.empty()) kept += '&';
    kept += pair;
    return true;
  });
  if (!kept.empty()) out += "?" + kept;
  return out;
}

}  // namespace quarro::server
