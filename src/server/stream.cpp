/*
 * Turns encoded JSON into server-sent event frames and carries them from a publisher to the open
 * connections. A channel hands each frame to its subscribers' queues, directly or through the
 * relay's thread, and a connection drains its queue through a feed: a FrameSource for one channel,
 * a Mux for several. Frames are shared, immutable strings, so one encoding serves all subscribers.
 * Joining subscribes before it reads the current value, so an update in between may arrive twice
 * but is not missed. Wake-ups in the Mux are called after its lock is released, because a woken
 * reader may come straight back for the next frame.
 */
#include "server/stream.h"

#include "server/reply.h"

namespace quarro::server {

// The JSON must be on one line: in an event stream a line break ends the data field, and the blank
// line appended here ends the event.
std::string eventFrame(std::string_view encodedJSON) {
  std::string out = "data: ";
  out += base::escapeHTMLInJSON(encodedJSON);
  out += "\n\n";
  return out;
}

// The payload is pasted in unparsed and must already be valid JSON; only the key is quoted and
// escaped here. Key obs with an empty payload gives {"k":"obs","d":null}.
std::string envelopeJSON(std::string_view key, std::string_view encodedPayload) {
  std::string out = "{\"k\":";
  out += base::dumpJSON(base::Json(std::string(key)));
  out += ",\"d\":";
  out += encodedPayload.empty() ? std::string_view("null") : encodedPayload;
  out += '}';
  return out;
}

SharedBytes envelopeFrame(std::string_view key, std::string_view encodedPayload) {
  return std::make_shared<const std::string>(eventFrame(envelopeJSON(key, encodedPayload)));
}

// An empty key means a stream with a single topic, whose payload goes out bare. The replacement of
// an empty payload by null happens only in the envelope.
SharedBytes topicFrame(std::string_view key, std::string_view encodedPayload) {
  if (!key.empty()) return envelopeFrame(key, encodedPayload);
  return std::make_shared<const std::string>(eventFrame(encodedPayload));
}

namespace {

// Flushing is checked before anything is sent, while a 500 is still possible. The first frame is
// written before the feed is attached, so it precedes whatever is already queued.
void startStream(Response& w, std::string_view firstFrame, std::shared_ptr<Feed> src, std::chrono::milliseconds ping) {
  if (!w.canFlush()) return writeError(w, 500, "streaming unsupported");
  w.header().set("Content-Type", "text/event-stream");
  w.header().set("Connection", "keep-alive");
  w.endsOnlyWhenStopped();
  w.writeHeader(200);
  w.write(firstFrame);
  static const SharedBytes pingFrame = std::make_shared<const std::string>(kPing);
  w.feed(std::move(src), ping, pingFrame);
}

// A stream's subscription to a channel, its frames written as they are.
class FrameSource final : public Feed {
 public:
  explicit FrameSource(base::Subscription<SharedBytes> sub) : sub_(std::move(sub)) {}
  // The wake-up is removed before the subscription is cancelled, so the queue no longer holds a
  // callback into a connection that is ending.
  ~FrameSource() override {
    onArrival(nullptr);
    if (sub_.cancel) sub_.cancel();
  }
  std::optional<SharedBytes> next() override { return sub_.queue->tryPop(); }
  void onArrival(std::function<void()> wake) override { sub_.queue->setNotify(std::move(wake)); }

 private:
  base::Subscription<SharedBytes> sub_;
};

}  // namespace

void streamEvents(Response& w, std::string firstJSON, std::shared_ptr<Feed> src, std::chrono::milliseconds ping) {
  startStream(w, eventFrame(firstJSON), std::move(src), ping);
}

void streamChannel(Response& w, Channel& c, std::chrono::milliseconds ping) {
  // Subscribing first closes the gap: a value published before the next line is in the queue as
  // well as in the current frame. The reverse order could lose it.
  auto src = std::make_shared<FrameSource>(c.subscribe());
  SharedBytes first = c.current();
  startStream(w, *first, std::move(src), ping);
}

// The static pointer is weak, so the relay and its thread live only as long as somebody holds the
// result. A call after the last holder has gone starts a new one.
std::shared_ptr<Relay> Relay::Shared() {
  static std::mutex mu;
  static std::weak_ptr<Relay> shared;
  std::lock_guard lk(mu);
  auto r = shared.lock();
  if (!r) {
    r = std::make_shared<Relay>();
    shared = r;
  }
  return r;
}

struct Relay::State {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::function<void()>> tasks;
  bool stop = false;
};

Relay::Relay() : state_(std::make_shared<State>()) {
  // The thread holds the state itself: a task may drop the last owner of
  // the relay, on this very thread.
  std::thread t([st = state_] {
    std::unique_lock lk(st->mu);
    for (;;) {
      st->cv.wait(lk, [&] { return st->stop || !st->tasks.empty(); });
      if (st->stop) return;
      auto task = std::move(st->tasks.front());
      st->tasks.pop_front();
      lk.unlock();
      // Runs without the lock, so a task may post another one.
      task();
      // Destroys the task's captures before the lock is taken again. They may own the last
      // reference to the relay, whose destructor locks the same mutex.
      task = nullptr;
      lk.lock();
    }
  });
  t.detach();
}

// Tasks still waiting are discarded, not run; one already running finishes. Nothing waits for the
// thread, which is what allows this destructor to run on it.
Relay::~Relay() {
  {
    std::lock_guard lk(state_->mu);
    state_->stop = true;
    state_->tasks.clear();
  }
  state_->cv.notify_all();
}

void Relay::post(std::function<void()> task) {
  {
    std::lock_guard lk(state_->mu);
    if (state_->stop) return;
    state_->tasks.push_back(std::move(task));
  }
  state_->cv.notify_one();
}

// Expects relayMu_ to be held, the lock flush takes around the same fields. Without a relay the
// frame is published directly, however many streams there are.
void Channel::handOnLocked(SharedBytes frame) {
  // A few streams are given it at once, sparing them the relay's hand-off;
  // never past frames still on their way.
  bool inOrder = pending_.empty() && !scheduled_ && !flushing_;
  if (!relay_ || (inOrder && frames_.count() <= kInlineStreams)) return frames_.publish(frame);
  pending_.push_back(std::move(frame));
  // One task serves a whole burst: three frames queued before the relay gets to it cause one post,
  // and flush then takes all three.
  if (std::exchange(scheduled_, true)) return;
  std::weak_ptr<Channel> weak = weak_from_this();
  relay_->post([weak] {
    if (auto c = weak.lock()) c->flush();
  });
}

void Channel::flush() {
  std::deque<SharedBytes> frames;
  {
    std::lock_guard lk(relayMu_);
    frames.swap(pending_);
    // Cleared before publishing, so a frame that arrives meanwhile posts a new task. flushing_
    // keeps that frame from being published directly, ahead of those in hand.
    scheduled_ = false;
    flushing_ = true;
  }
  // Only this thread hands frames on, so they keep their order.
  {
    WakeBatch batch;
    for (auto& f : frames) frames_.publish(f);
  }
  std::lock_guard lk(relayMu_);
  flushing_ = false;
}

// Covers a channel destroyed while streams are still joined; otherwise the last one to leave has
// already taken stop_.
Channel::~Channel() {
  if (stop_) stop_();
}

base::Subscription<SharedBytes> Channel::subscribe() {
  std::lock_guard lk(mu_);
  // Subscribed before the relay starts, so nothing it relays is missed.
  auto sub = frames_.subscribe();
  // The first stream starts the source and the last one stops it. With two streams joined_ goes 1,
  // 2, 1, 0, and stop_ runs at 0; the next to join starts it afresh.
  if (joined_++ == 0) stop_ = start_();
  // Weak because a stream may cancel after the channel has gone; it then leaves the queue and
  // skips the count.
  std::weak_ptr<Channel> weak = weak_from_this();
  auto leave = [weak, cancel = std::move(sub.cancel)] {
    cancel();
    auto c = weak.lock();
    if (!c) return;
    std::lock_guard lk(c->mu_);
    if (--c->joined_ == 0 && c->stop_) std::exchange(c->stop_, nullptr)();
  };
  // Once, however often it is called.
  auto once = std::make_shared<std::once_flag>();
  sub.cancel = [once, leave] { std::call_once(*once, leave); };
  return sub;
}

void Mux::join(Channel& c) {
  // The current value is offered before the topic is attached, which puts it ahead of the updates
  // waiting in the topic's queue.
  auto sub = c.subscribe();
  offer(c.current());
  attach(std::move(sub));
}

std::shared_ptr<Mux> Mux::New(size_t capacity) {
  std::shared_ptr<Mux> m(new Mux(capacity));
  m->self_ = m;
  return m;
}

Mux::~Mux() { close(); }

// Does not wait for room: a frame offered to a closed or full Mux is dropped.
void Mux::offer(SharedBytes frame) {
  std::function<void()> wake;
  {
    std::lock_guard lk(mu_);
    if (closed_ || items_.size() >= cap_) return;
    items_.push_back(std::move(frame));
    wake = wake_;
  }
  if (wake) wake();
}

void Mux::attach(base::Subscription<SharedBytes> topic) {
  auto queue = topic.queue;
  {
    std::lock_guard lk(mu_);
    // A topic that comes too late is cancelled at once, so its channel does not go on counting a
    // stream that has ended.
    if (closed_) {
      if (topic.cancel) topic.cancel();
      return;
    }
    topics_.push_back(std::move(topic));
  }
  // A relay holds the request's queue weakly: a manager that publishes while
  // the request is ending finds nothing to feed.
  std::weak_ptr<Mux> weak = self_;
  queue->setNotify([weak] {
    if (auto m = weak.lock()) m->pump();
  });
  pump();  // what arrived between subscribing and attaching
}

// Takes one frame per topic and pass until the queue is full or a pass finds nothing. With room
// for 4, turn_ at 0, five frames in A and one in B, it takes A, B, A, A and leaves two in A. turn_
// is kept between calls, so the next one starts with B.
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
      if (auto p = t.queue->tryPop()) {
        items_.push_back(std::move(*p));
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

// An empty result means nothing is waiting now, not that the stream has ended. The refill gives no
// wake-up, as the reader is already here.
std::optional<SharedBytes> Mux::next() {
  std::lock_guard lk(mu_);
  if (items_.empty()) return std::nullopt;
  SharedBytes e = std::move(items_.front());
  items_.pop_front();
  // Room was made: a waiting relay moves on.
  pumpLocked();
  return e;
}

// Frames already waiting do not trigger the new callback, so the reader has to drain the queue
// itself after setting it.
void Mux::onArrival(std::function<void()> wake) {
  std::lock_guard lk(mu_);
  wake_ = std::move(wake);
}

void Mux::close() {
  std::vector<base::Subscription<SharedBytes>> topics;
  {
    std::lock_guard lk(mu_);
    if (closed_) return;
    closed_ = true;
    topics.swap(topics_);
    items_.clear();
    wake_ = nullptr;
  }
  // Done on the swapped-out list without mu_, since a queue's notification runs pump, which takes
  // that lock.
  for (auto& t : topics) {
    t.queue->setNotify(nullptr);
    if (t.cancel) t.cancel();
  }
}

size_t Mux::topics() const {
  std::lock_guard lk(mu_);
  return topics_.size();
}

}  // namespace quarro::server
