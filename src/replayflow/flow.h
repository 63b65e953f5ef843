#pragma once
// The one-touch replay: one press (a dock button, a hotkey, the phone or the
// console) asks OBS to save its replay buffer, waits for the file, has the
// replay library cut a clip from it and puts the clip on air; a second press
// cancels a press under way or takes a replay on air off again. It also
// keeps OBS's replay buffer running whenever the link to OBS is ready, and
// says what to do in OBS when it cannot.
//
// For readers elsewhere (the docks, the console): Status() is the state
// now; Subscribe() gives a queue of 8 that receives the status at every
// phase or buffer change, never waiting (a full queue drops its oldest).
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/clock.h"
#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "base/queue.h"
#include "obslink/link.h"
#include "replay/manager.h"
#include "replayflow/phase.h"

namespace quarro::obs {
class Client;
}

namespace quarro::replayflow {

struct Status {
  Phase phase = Phase::Idle;
  std::string message;
  Buffer buffer = Buffer::Unknown;
  std::string bufferMessage;
  int64_t updatedAt = 0;
  friend bool operator==(const Status&, const Status&) = default;
};
base::Json toJSON(const Status& s);

struct Options {
  std::chrono::milliseconds SaveTimeout{0};    // 8 s
  std::chrono::milliseconds RenderTimeout{0};  // 90 s
  std::chrono::milliseconds PollEvery{0};      // 150 ms
  int BufferSeconds = 0;                       // 30
  std::chrono::milliseconds FailedFor{0};      // 10 s
  std::function<void(std::string_view line)> Logf;  // none: no log
  base::ClockFn now;                                // none: the wall clock
};

// OBS as the flow borrows it: the link's Do, which gives
// obslink::ErrNotConnected without a connection.
class OBS {
 public:
  using Fn = std::function<base::Status(const base::Context&, obs::Client&)>;
  virtual ~OBS() = default;
  virtual base::Status Do(const base::Context& ctx, const Fn& fn) = 0;
  // How long one request may wait for OBS's answer (the link's call limit).
  virtual std::chrono::milliseconds CallLimit() const { return std::chrono::seconds(20); }
  // OBS's events about its outputs while connected; no queue: none come.
  virtual base::Subscription<obs::Event> SubscribeOutputs() { return {}; }
};

// The replay library as the flow drives it.
class Replays {
 public:
  virtual ~Replays() = default;
  virtual base::Status Cue() = 0;
  virtual base::Status Play(const std::string& id, int64_t repeat) = 0;
  virtual base::Result<std::string> Render(const replay::RenderRequest& req) = 0;
  virtual base::Status SetSettings(const replay::Settings& s) = 0;
  virtual replay::Snapshot Snapshot() = 0;
  virtual base::Status Stop() = 0;
};

// The program's link and library behind the two interfaces.
std::unique_ptr<OBS> linkOBS(obslink::Link& link);
std::unique_ptr<Replays> libraryReplays(replay::Manager& m);

class Flow {
 public:
  // Phase idle, buffer unknown; nothing is started.
  static std::unique_ptr<Flow> New(OBS* obs, Replays* rp, Options opt = {});
  ~Flow();  // Close
  Flow(const Flow&) = delete;
  Flow& operator=(const Flow&) = delete;

  // Starts a press, cancels the one under way, or takes the replay on air
  // off. Two presses at once are taken one after the other.
  replayflow::Status Press();
  // Playing reads idle once the clip has left the air.
  replayflow::Status Status();
  base::Subscription<replayflow::Status> Subscribe();
  // Checks the buffer each time the link becomes ready, and follows OBS's
  // own starts and stops of it; until ctx ends or the queue is closed.
  void WatchOBS(const base::Context& ctx, std::shared_ptr<base::Queue<obslink::Snapshot>> q,
                const obslink::Snapshot& first);
  // Checks OBS's replay buffer and starts it.
  void Prepare(const base::Context& ctx);
  // Cancels the press under way and waits for it; a pending return from
  // failed to idle is dropped.
  void Close();

 private:
  Flow(OBS* obs, Replays* rp, Options opt);
  void run(const base::Context& ctx, int64_t gen);
  base::Result<std::string> save(const base::Context& ctx);
  base::Result<bool> bufferRunning(const base::Context& ctx, obs::Client& c) const;
  // A request's own context: the caller's, bounded by the link's call limit.
  base::Context callCtx(const base::Context& ctx) const;
  // A request that ran out of callCtx's time while ctx itself goes on reads
  // as OBS not answering that request.
  base::Error unanswered(const base::Context& ctx, const base::Error& e, std::string_view request) const;
  base::Status startBuffer(const base::Context& ctx, obs::Client& c);
  base::Result<std::string> queue(const base::Context& ctx, const std::string& file);
  base::Status waitClip(const base::Context& ctx, const std::string& id);
  void fail(int64_t gen, const std::string& text);
  void set(Phase phase, const std::string& message);
  void setLocked(Phase phase, const std::string& message);
  void setBuffer(Buffer buffer, const std::string& message);
  void log(const std::string& line) const;
  void followOutput(const obs::Event& e);
  void timerLoop();

  OBS* obs_;
  Replays* rp_;
  Options opt_;
  std::mutex pressMu_;  // taken before mu_: one Press at a time
  std::mutex mu_;
  replayflow::Status st_;
  std::function<void()> cancel_;
  int64_t gen_ = 0;
  base::Publisher<replayflow::Status> subs_{8};
  std::thread task_;
  // The one-shot return from failed to idle.
  std::condition_variable timerCv_;
  std::optional<std::chrono::steady_clock::time_point> failedUntil_;
  int64_t failedGen_ = 0;
  bool closing_ = false;
  std::thread timer_;
};

// The first line of an error text, at most 160 bytes (cut at a character's
// start, then "…"); "không rõ nguyên nhân" when nothing is left.
std::string firstLine(std::string_view text);

}  // namespace quarro::replayflow
