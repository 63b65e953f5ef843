#pragma once
// Server-sent event streams: the one stream writer every event route uses,
// and the multiplexed streams' envelope queue fed by one relay per topic.
// Light header: no JSON library, so managers' adapters may include it.
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/queue.h"
#include "server/http.h"

namespace quarro::server {

inline constexpr std::chrono::milliseconds kPingEvery{15000};
// The comment line an idle stream sends: 8 bytes.
inline constexpr std::string_view kPing = ": ping\n\n";
inline constexpr size_t kEnvelopeQueue = 64;

// One event: "data: ", the value as compact JSON (HTML-sensitive characters
// escaped, as in every JSON reply) and a blank line.
std::string eventFrame(std::string_view encodedJSON);

// What a stream writes after its first value: values already encoded as
// compact JSON, handed over as they arrive.
class EventSource {
 public:
  virtual ~EventSource() = default;
  // The next value waiting, or none.
  virtual std::optional<std::string> next() = 0;
  // The function to call (from any thread, never waiting) when a value
  // arrives; an empty function removes it. After removal no new call starts.
  virtual void onArrival(std::function<void()> wake) = 0;
};

// The stream writer. Sends the head at once, the first value as one event,
// then every value of src (none when src is null) as its own event, each
// written and completed before the next, with a ping every `ping` counted
// from the first event. Returns when a write fails or the client goes away.
// It owns nothing it is given: the caller removes its subscription.
void streamEvents(Response& w, Request& r, std::string firstJSON, EventSource* src,
                  std::chrono::milliseconds ping = kPingEvery);

// A subscription queue seen as encoded values.
template <class T>
class QueueSource final : public EventSource {
 public:
  using Encode = std::function<std::string(const T&)>;
  QueueSource(std::shared_ptr<base::Queue<T>> q, Encode encode) : q_(std::move(q)), encode_(std::move(encode)) {}
  ~QueueSource() override { onArrival(nullptr); }
  std::optional<std::string> next() override {
    auto v = q_->tryPop();
    if (!v) return std::nullopt;
    return encode_(*v);
  }
  void onArrival(std::function<void()> wake) override { q_->setNotify(std::move(wake)); }

 private:
  std::shared_ptr<base::Queue<T>> q_;
  Encode encode_;
};

// The stream writer over a manager's subscription queue (may be null: the
// stream then carries its first value and pings only).
template <class T>
void stream(Response& w, Request& r, const T& current, std::shared_ptr<base::Queue<T>> queue,
            std::function<std::string(const T&)> encode, std::chrono::milliseconds ping = kPingEvery) {
  std::string first = encode(current);
  if (!queue) return streamEvents(w, r, std::move(first), nullptr, ping);
  QueueSource<T> src(std::move(queue), std::move(encode));
  streamEvents(w, r, std::move(first), &src, ping);
}

// The single-topic stream route's steps: subscribe first, then take the
// current value, stream, and remove the subscription when the stream ends.
template <class T>
void streamTopic(Response& w, Request& r, const std::function<base::Subscription<T>()>& subscribe,
                 const std::function<T()>& current, std::function<std::string(const T&)> encode,
                 std::chrono::milliseconds ping = kPingEvery) {
  auto sub = subscribe();
  struct Remove {
    std::function<void()> fn;
    ~Remove() {
      if (fn) fn();
    }
  } remove{sub.cancel};
  stream<T>(w, r, current(), sub.queue, std::move(encode), ping);
}

// The envelope queue of one multiplexed stream request and the relays that
// feed it, one per topic. Relays never drop: while the envelope queue is full
// a topic's values wait in its subscription queue (where the manager, which
// never waits, drops the oldest), and they move on as the writer makes room.
// Relaying needs no thread of its own: a push into a subscription queue, or
// room made by the writer, moves what fits.
class Mux final : public EventSource {
 public:
  static std::shared_ptr<Mux> New(size_t capacity = kEnvelopeQueue);
  ~Mux() override;

  // Attaches a topic: subscribes, takes the current value and queues its
  // envelope (skipped only if the queue were full), and only then starts
  // relaying, so a newer update can never reach the client before an older
  // current value that would overwrite it.
  template <class T>
  void forward(std::string key, const std::function<base::Subscription<T>()>& subscribe,
               const std::function<T()>& current, std::function<std::string(const T&)> encode) {
    auto sub = subscribe();
    auto topic = std::make_shared<TypedTopic<T>>(sub.queue, std::move(encode));
    topic->key = std::move(key);
    topic->cancel = std::move(sub.cancel);
    offer(topic->key, topic->encodeNow(current()));
    attach(topic);
  }
  // Queues an envelope whose payload is fixed (the stand-in OBS status).
  void offer(const std::string& key, std::string encodedPayload);

  // Ends every relay and removes every subscription (also done on destruction).
  void close();
  size_t topics() const;

  std::optional<std::string> next() override;
  void onArrival(std::function<void()> wake) override;

 private:
  struct Topic {
    virtual ~Topic() = default;
    // The next waiting value as an envelope payload producer, or none.
    virtual std::optional<std::function<std::string()>> take() = 0;
    virtual void setNotify(std::function<void()> fn) = 0;
    std::string key;
    std::function<void()> cancel;
  };
  template <class T>
  struct TypedTopic final : Topic {
    TypedTopic(std::shared_ptr<base::Queue<T>> q, std::function<std::string(const T&)> enc)
        : queue(std::move(q)), encode(std::move(enc)) {}
    std::string encodeNow(const T& v) { return encode(v); }
    std::optional<std::function<std::string()>> take() override {
      if (!queue) return std::nullopt;
      auto v = queue->tryPop();
      if (!v) return std::nullopt;
      // Encoded on the writer's thread, not on the publisher's.
      return std::function<std::string()>([enc = encode, val = std::move(*v)] { return enc(val); });
    }
    void setNotify(std::function<void()> fn) override {
      if (queue) queue->setNotify(std::move(fn));
    }
    std::shared_ptr<base::Queue<T>> queue;
    std::function<std::string(const T&)> encode;
  };
  struct Envelope {
    std::string key;
    std::function<std::string()> payload;
  };

  explicit Mux(size_t capacity) : cap_(capacity) {}
  void attach(std::shared_ptr<Topic> topic);
  // Moves what fits from the subscription queues into the envelope queue.
  // Returns whether anything moved. Caller holds mu_.
  bool pumpLocked();
  void pump();

  const size_t cap_;
  std::weak_ptr<Mux> self_;
  mutable std::mutex mu_;
  std::deque<Envelope> items_;
  std::vector<std::shared_ptr<Topic>> topics_;
  size_t turn_ = 0;
  bool closed_ = false;
  std::function<void()> wake_;
};

// An envelope: {"k": key, "d": payload}.
std::string envelopeJSON(std::string_view key, std::string_view encodedPayload);

}  // namespace quarro::server
