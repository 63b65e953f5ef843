#pragma once
// Server-sent event streams: the one stream writer every event route uses,
// the multiplexed streams' envelope queue fed by one relay per topic, and the
// channels that make a topic's frames once for every stream carrying it.
// Light header: no JSON library, so managers' adapters may include it.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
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
// An envelope: {"k": key, "d": payload}.
std::string envelopeJSON(std::string_view key, std::string_view encodedPayload);
// The event carrying an envelope, ready for the wire.
SharedBytes envelopeFrame(std::string_view key, std::string_view encodedPayload);
// The same under a key, a plain event without one.
SharedBytes topicFrame(std::string_view key, std::string_view encodedPayload);

// The stream writer. Sends the head and the first value as one event, then
// hands the stream to the connection: every piece of src (each a whole event
// frame; none when src is null) as it arrives, and a ping every `ping`
// counted from the first event. Returns at once; the connection keeps src
// until the client goes away or the server stops, then lets it go, and with
// it src's subscriptions.
void streamEvents(Response& w, std::string firstJSON, std::shared_ptr<Feed> src,
                  std::chrono::milliseconds ping = kPingEvery);

// The one thread that hands the channels' frames to their streams, so a
// publisher (a button press, a command) never waits while hundreds of
// streams are given a change. Tasks run in the order posted.
class Relay {
 public:
  Relay();
  ~Relay();  // drops what has not run; never waits on its own thread
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;
  void post(std::function<void()> task);
  // The relay every channel of the process shares, made when first asked
  // for and ended with its last channel.
  static std::shared_ptr<Relay> Shared();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// One topic carried by many streams: a single subscription to its manager,
// each value made into its frame once (an envelope under the channel's key;
// a plain event for a channel without one), as it is published (on the
// publisher's thread, under no lock but the channel's own), and handed to
// every stream that joined as the same shared bytes, by the relay's thread
// when there is one and more than a few streams. The manager's subscription
// lasts while any stream is joined.
class Channel : public std::enable_shared_from_this<Channel> {
 public:
  template <class T>
  static std::shared_ptr<Channel> Of(std::string key, std::function<base::Subscription<T>()> subscribe,
                                     std::function<T()> current, std::function<std::string(const T&)> encode,
                                     std::shared_ptr<Relay> relay = Relay::Shared()) {
    std::shared_ptr<Channel> c(new Channel(key, std::move(relay)));
    std::weak_ptr<Channel> weak = c;
    c->current_ = [key, current, encode] { return topicFrame(key, encode(current())); };
    c->start_ = [weak, key, subscribe, encode]() -> std::function<void()> {
      auto sub = subscribe();
      std::weak_ptr<base::Queue<T>> wq = sub.queue;
      sub.queue->setNotify([weak, wq, key, encode] {
        auto ch = weak.lock();
        auto q = wq.lock();
        if (!ch || !q) return;
        // In the order published, however many threads publish at once.
        std::lock_guard lk(ch->relayMu_);
        while (auto v = q->tryPop()) ch->handOnLocked(topicFrame(key, encode(*v)));
      });
      return [sub] {
        sub.queue->setNotify(nullptr);
        if (sub.cancel) sub.cancel();
      };
    };
    return c;
  }
  ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // A stream's subscription to the frames; the first one starts the relay,
  // the last one to go stops it.
  base::Subscription<SharedBytes> subscribe();
  // The frame of the manager's current value, made now.
  SharedBytes current() const { return current_(); }
  const std::string& key() const { return key_; }
  size_t streams() const { return frames_.count(); }

 private:
  Channel(std::string key, std::shared_ptr<Relay> relay) : key_(std::move(key)), relay_(std::move(relay)) {}
  // Caller holds relayMu_.
  void handOnLocked(SharedBytes frame);
  void flush();

  const std::string key_;
  const std::shared_ptr<Relay> relay_;
  std::deque<SharedBytes> pending_;
  bool scheduled_ = false;
  bool flushing_ = false;
  static constexpr size_t kInlineStreams = 8;
  std::function<SharedBytes()> current_;
  std::function<std::function<void()>()> start_;
  std::mutex mu_;
  size_t joined_ = 0;
  std::function<void()> stop_;
  std::mutex relayMu_;
  base::Publisher<SharedBytes> frames_{kEnvelopeQueue};
};

// A single-topic stream route: the channel's current value, then each of its
// frames; the stream's subscription goes with it.
void streamChannel(Response& w, Channel& c, std::chrono::milliseconds ping = kPingEvery);

// The envelope queue of one multiplexed stream request and the relays that
// feed it, one per topic. Relays never drop: while the envelope queue is full
// a topic's values wait in its subscription queue (where the manager, which
// never waits, drops the oldest), and they move on as the writer makes room.
// Relaying needs no thread of its own: a push into a subscription queue, or
// room made by the writer, moves what fits.
class Mux final : public Feed {
 public:
  static std::shared_ptr<Mux> New(size_t capacity = kEnvelopeQueue);
  ~Mux() override;

  // Attaches a channel's topic: subscribes, queues the frame of its current
  // value (skipped only if the queue were full), and only then starts
  // relaying, so a newer update can never reach the client before an older
  // current value that would overwrite it.
  void join(Channel& c);
  // Queues an envelope whose payload is fixed (the stand-in OBS status).
  void offer(const std::string& key, std::string encodedPayload) { offer(envelopeFrame(key, encodedPayload)); }

  // Ends every relay and removes every subscription (also done on destruction).
  void close();
  size_t topics() const;

  std::optional<SharedBytes> next() override;
  void onArrival(std::function<void()> wake) override;

 private:
  explicit Mux(size_t capacity) : cap_(capacity) {}
  void offer(SharedBytes frame);
  void attach(base::Subscription<SharedBytes> topic);
  // Moves what fits from the subscription queues into the envelope queue.
  // Returns whether anything moved. Caller holds mu_.
  bool pumpLocked();
  void pump();

  const size_t cap_;
  std::weak_ptr<Mux> self_;
  mutable std::mutex mu_;
  std::deque<SharedBytes> items_;
  std::vector<base::Subscription<SharedBytes>> topics_;
  size_t turn_ = 0;
  bool closed_ = false;
  std::function<void()> wake_;
};

}  // namespace quarro::server
