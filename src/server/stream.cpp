#include "server/stream.h"

#include <condition_variable>

#include "server/reply.h"

namespace quarro::server {

namespace {

// What the writer sleeps on: a value arrived or the client went away.
struct Wake {
  std::mutex mu;
  std::condition_variable cv;
  bool set = false;
  void fire() {
    {
      std::lock_guard lk(mu);
      set = true;
    }
    cv.notify_one();
  }
  // Waits until fired or the deadline; clears the flag.
  void waitUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lk(mu);
    cv.wait_until(lk, deadline, [&] { return set; });
    set = false;
  }
};

bool send(Response& w, std::string_view bytes) { return w.write(bytes) && w.flush(); }

}  // namespace

std::string eventFrame(std::string_view encodedJSON) {
  std::string out = "data: ";
  out += base::escapeHTMLInJSON(encodedJSON);
  out += "\n\n";
  return out;
}

std::string envelopeJSON(std::string_view key, std::string_view encodedPayload) {
  std::string out = "{\"k\":";
  out += base::dumpJSON(base::Json(std::string(key)));
  out += ",\"d\":";
  out += encodedPayload.empty() ? std::string_view("null") : encodedPayload;
  out += '}';
  return out;
}

void streamEvents(Response& w, Request& r, std::string firstJSON, EventSource* src, std::chrono::milliseconds ping) {
  if (!w.canFlush()) return writeError(w, 500, "streaming unsupported");
  w.header().set("Content-Type", "text/event-stream");
  w.header().set("Connection", "keep-alive");
  w.endsOnlyWhenStopped();
  w.writeHeader(200);
  // The head goes out at once, so a client knows the stream is open before
  // the first value is encoded.
  if (!w.flush()) return;
  if (!send(w, eventFrame(firstJSON))) return;

  auto wake = std::make_shared<Wake>();
  const base::Context& ctx = r.context();
  base::Context::Watch onGone = ctx.onCancel([wake] { wake->fire(); });
  if (src) src->onArrival([wake] { wake->fire(); });
  struct Detach {
    EventSource* src;
    ~Detach() {
      if (src) src->onArrival(nullptr);
    }
  } detach{src};

  auto nextPing = std::chrono::steady_clock::now() + ping;
  for (;;) {
    if (ctx.done()) return;
    while (src) {
      auto v = src->next();
      if (!v) break;
      if (!send(w, eventFrame(*v))) return;
      if (ctx.done()) return;
    }
    auto now = std::chrono::steady_clock::now();
    if (now >= nextPing) {
      if (!send(w, kPing)) return;
      // A ticker: the next tick stays on the grid of the first one.
      while (nextPing <= now) nextPing += ping;
      continue;
    }
    wake->waitUntil(nextPing);
  }
}

std::shared_ptr<Mux> Mux::New(size_t capacity) {
  std::shared_ptr<Mux> m(new Mux(capacity));
  m->self_ = m;
  return m;
}

Mux::~Mux() { close(); }

void Mux::offer(const std::string& key, std::string encodedPayload) {
  std::function<void()> wake;
  {
    std::lock_guard lk(mu_);
    if (closed_ || items_.size() >= cap_) return;
    items_.push_back({key, [p = std::move(encodedPayload)] { return p; }});
    wake = wake_;
  }
  if (wake) wake();
}

void Mux::attach(std::shared_ptr<Topic> topic) {
  {
    std::lock_guard lk(mu_);
    if (closed_) {
      if (topic->cancel) topic->cancel();
      return;
    }
    topics_.push_back(topic);
  }
  // A relay holds the request's queue weakly: a manager that publishes while
  // the request is ending finds nothing to feed.
  std::weak_ptr<Mux> weak = self_;
  topic->setNotify([weak] {
    if (auto m = weak.lock()) m->pump();
  });
  pump();  // what arrived between subscribing and attaching
}

bool Mux::pumpLocked() {
  bool moved = false;
  size_t n = topics_.size();
  if (n == 0) return false;
  // Round robin, so a busy topic cannot keep a quiet one out of a full queue.
  bool progress = true;
  while (items_.size() < cap_ && progress) {
    progress = false;
    for (size_t i = 0; i < n && items_.size() < cap_; ++i) {
      auto& t = topics_[(turn_ + i) % n];
      if (auto p = t->take()) {
        items_.push_back({t->key, std::move(*p)});
        moved = progress = true;
      }
    }
    turn_ = (turn_ + 1) % n;
  }
  return moved;
}

void Mux::pump() {
  std::function<void()> wake;
  {
    std::lock_guard lk(mu_);
    if (closed_ || !pumpLocked()) return;
    wake = wake_;
  }
  if (wake) wake();
}

std::optional<std::string> Mux::next() {
  Envelope e;
  {
    std::lock_guard lk(mu_);
    if (items_.empty()) return std::nullopt;
    e = std::move(items_.front());
    items_.pop_front();
    // Room was made: a waiting relay moves on.
    pumpLocked();
  }
  return envelopeJSON(e.key, e.payload());
}

void Mux::onArrival(std::function<void()> wake) {
  std::lock_guard lk(mu_);
  wake_ = std::move(wake);
}

void Mux::close() {
  std::vector<std::shared_ptr<Topic>> topics;
  {
    std::lock_guard lk(mu_);
    if (closed_) return;
    closed_ = true;
    topics.swap(topics_);
    items_.clear();
    wake_ = nullptr;
  }
  for (auto& t : topics) {
    t->setNotify(nullptr);
    if (t->cancel) t->cancel();
  }
}

size_t Mux::topics() const {
  std::lock_guard lk(mu_);
  return topics_.size();
}

}  // namespace quarro::server
