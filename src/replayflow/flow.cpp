/*
 * Turns one press into a replay on air: OBS saves its buffer, the library renders the file and the
 * player shows the clip. Press starts run on a task thread, which goes through save, queue and
 * waitClip in turn; a press during that run cancels it, and a press while the player is busy
 * otherwise stops the player. A timer thread clears a failure from the status after a while.
 * WatchOBS works on its caller's thread and keeps the buffer state in step with OBS. mu_ guards
 * the shared status, and pressMu_ makes presses and Close take turns.
 */
#include "replayflow/flow.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/text.h"
#include "obs/client.h"

namespace quarro::replayflow {
namespace fs = std::filesystem;
using base::Error;
using base::Result;
using namespace std::chrono_literals;

namespace {

// The flow's own failures: texts for the operator, shown as they are.
constexpr base::Kind errFlow{"replay flow"};
Error flowError(std::string text) { return Error::plain(errFlow, std::move(text)); }
// OBS kept the connection but gave no answer within the call limit (a hung
// OBS, or one stopped in a debugger). Its message is the log's.
constexpr base::Kind errNoAnswer{"OBS did not answer"};

constexpr const char* kSaving = "Đang lưu cảnh quay…";
constexpr const char* kRendering = "Đang dựng replay…";
constexpr const char* kPlaying = "Đang phát replay";
constexpr const char* kNotEnabled = "Replay Buffer chưa bật. Trong OBS: Settings > Output > Replay Buffer.";
constexpr const char* kRestart = "Replay Buffer đã được bật trong OBS. Hãy khởi động lại OBS một lần.";
constexpr const char* kStopped =
    "Replay Buffer đang dừng trong OBS. Bấm REPLAY một lần để app bật lại, hoặc bấm Start Replay Buffer trong OBS.";
// How long a file still being written is asked for again.
constexpr auto kQueueFor = 8s;
constexpr auto kQueueRetry = 300ms;

// Ends a subscription with its scope.
struct Unsubscribe {
  // A reference to the subscription's own cancel, so this guard must be declared after the
  // subscription and be destroyed before it.
  std::function<void()>& cancel;
  ~Unsubscribe() {
    if (cancel) cancel();
  }
};

bool offAir(const replay::Snapshot& s) { return s.player.mode.empty() || s.player.mode == "off"; }

// Waits d unless ctx ends first; false when it did.
bool sleepFor(const base::Context& ctx, std::chrono::milliseconds d) {
  // The mutex and condition variable are local and nobody notifies them. The predicate stays
  // false, so the wait ends only with the derived context: after d, or sooner when ctx ends.
  std::mutex m;
  std::condition_variable cv;
  std::unique_lock lk(m);
  auto until = ctx.withTimeout(d);
  until.wait(lk, cv, [] { return false; });
  return !ctx.done();
}

// Passes calls straight to the link, which it does not own: the link must outlive this object.
class LinkOBS final : public OBS {
 public:
  explicit LinkOBS(obslink::Link& l) : link_(l) {}
  base::Status Do(const base::Context& ctx, const Fn& fn) override { return link_.Do(ctx, fn); }
  std::chrono::milliseconds CallLimit() const override { return link_.CallLimit(); }
  base::Subscription<obs::Event> SubscribeOutputs() override { return link_.SubscribeOutputs(); }

 private:
  obslink::Link& link_;
};

// Narrows the library to what a run needs. The snapshot that a successful change returns is
// dropped and only the status goes on; Render keeps just the new clip's id. The manager is
// borrowed and must outlive this object.
class LibraryReplays final : public Replays {
 public:
  explicit LibraryReplays(replay::Manager& m) : m_(m) {}
  base::Status Cue() override { return asStatus(m_.Cue()); }
  base::Status Play(const std::string& id, int64_t repeat) override { return asStatus(m_.Play(id, repeat)); }
  Result<std::string> Render(const replay::RenderRequest& req) override {
    auto r = m_.Render(req);
    if (!r) return r.error();
    return r->id;
  }
  base::Status SetSettings(const replay::Settings& s) override { return asStatus(m_.SetSettings(s)); }
  replay::Snapshot Snapshot() override { return m_.Snapshot(); }
  base::Status Stop() override { return asStatus(m_.Stop()); }

 private:
  static base::Status asStatus(const Result<replay::Snapshot>& r) { return r ? base::Status() : base::Status(r.error()); }
  replay::Manager& m_;
};

}  // namespace

std::unique_ptr<OBS> linkOBS(obslink::Link& link) { return std::make_unique<LinkOBS>(link); }
std::unique_ptr<Replays> libraryReplays(replay::Manager& m) { return std::make_unique<LibraryReplays>(m); }

base::Json toJSON(const replayflow::Status& s) {
  return base::Json{{"phase", text(s.phase)},
                    {"message", s.message},
                    {"buffer", text(s.buffer)},
                    {"bufferMessage", s.bufferMessage},
                    {"updatedAt", s.updatedAt}};
}

// Trims before it cuts, so leading blank lines do not hide the text. The limit is 160 bytes, not
// characters, and the ellipsis comes on top of it.
std::string firstLine(std::string_view text) {
  auto t = base::trimSpace(text);
  t = t.substr(0, t.find_first_of("\r\n"));
  std::string out(t);
  if (out.size() > 160) {
    // When a three-byte character fills bytes 159 to 161, byte 160 is a continuation byte, so cut
    // moves back to 159 and the whole character is dropped.
    size_t cut = 160;
    // Back to the start of a character, so the text stays UTF-8.
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out = out.substr(0, cut) + "…";
  }
  return out.empty() ? "không rõ nguyên nhân" : out;
}

Flow::Flow(OBS* obs, Replays* rp, Options opt) : obs_(obs), rp_(rp), opt_(std::move(opt)) {
  // Zero or negative options mean the default, so later code can rely on positive waits and
  // limits.
  if (opt_.SaveTimeout <= 0ms) opt_.SaveTimeout = 8s;
  if (opt_.RenderTimeout <= 0ms) opt_.RenderTimeout = 90s;
  if (opt_.PollEvery <= 0ms) opt_.PollEvery = 150ms;
  if (opt_.BufferSeconds <= 0) opt_.BufferSeconds = 30;
  if (opt_.FailedFor <= 0ms) opt_.FailedFor = 10s;
  if (!opt_.now) opt_.now = base::wallClock();
  st_.updatedAt = opt_.now();
}

std::unique_ptr<Flow> Flow::New(OBS* obs, Replays* rp, Options opt) {
  std::unique_ptr<Flow> f(new Flow(obs, rp, std::move(opt)));
  // The thread starts only after the constructor is done, so timerLoop finds every member built.
  f->timer_ = std::thread([p = f.get()] { p->timerLoop(); });
  return f;
}

Flow::~Flow() { Close(); }

// Sets closing_ and cancels the run first, then waits for both threads. The joinable checks let
// the destructor call this again after an explicit Close.
void Flow::Close() {
  std::function<void()> cancel;
  {
    std::lock_guard lk(mu_);
    cancel = cancel_;
    closing_ = true;
    failedUntil_.reset();
  }
  timerCv_.notify_all();
  if (cancel) cancel();
  // Keeps a Press from replacing task_ during the join. mu_ must not be held here: the task and
  // the timer both need it to finish.
  std::lock_guard press(pressMu_);
  if (task_.joinable()) task_.join();
  if (timer_.joinable()) timer_.join();
}

void Flow::log(const std::string& line) const {
  if (opt_.Logf) opt_.Logf(line);
}

replayflow::Status Flow::Status() {
  replayflow::Status s;
  {
    std::lock_guard lk(mu_);
    s = st_;
  }
  // No one tells the flow when a clip ends, so a stored Playing is checked against the player.
  // Only the returned copy becomes Idle; st_ stays as it is. The library is asked after mu_ is
  // released.
  if (s.phase == Phase::Playing && offAir(rp_->Snapshot())) {
    s.phase = Phase::Idle;
    s.message.clear();
  }
  return s;
}

base::Subscription<replayflow::Status> Flow::Subscribe() { return subs_.subscribe(); }

// The caller holds mu_. Publishing under it gives subscribers the statuses in the order they were
// set.
void Flow::setLocked(Phase phase, const std::string& message) {
  st_.phase = phase;
  st_.message = message;
  st_.updatedAt = opt_.now();
  subs_.publish(st_);
}

void Flow::set(Phase phase, const std::string& message) {
  std::lock_guard lk(mu_);
  setLocked(phase, message);
}

void Flow::setBuffer(Buffer buffer, const std::string& message) {
  std::lock_guard lk(mu_);
  // Repeated checks often find the same state; returning here spares subscribers a status that
  // says nothing new.
  if (st_.buffer == buffer && st_.bufferMessage == message) return;
  st_.buffer = buffer;
  st_.bufferMessage = message;
  st_.updatedAt = opt_.now();
  subs_.publish(st_);
}

replayflow::Status Flow::Press() {
  // Without its own lock two presses (a dock and a hotkey) could both find
  // nothing under way and start two runs.
  std::lock_guard press(pressMu_);
  {
    std::lock_guard lk(mu_);
    if (closing_) return st_;
    // A set cancel_ means a run is under way. The returned status still shows its old phase,
    // because the run itself sets Idle once it notices the cancel.
    if (cancel_) {
      cancel_();
      return st_;
    }
  }
  if (offAir(rp_->Snapshot())) {
    auto [ctx, cancel] = base::Context().withCancel();
    int64_t gen;
    {
      std::lock_guard lk(mu_);
      // Set before the thread starts. If a short run could end first, its cleanup would come too
      // early and leave a stale cancel_, and the next press would cancel nothing.
      cancel_ = cancel;
      gen = ++gen_;
      setLocked(Phase::Saving, kSaving);
    }
    // The last task has cleared its cancel and is on its way out.
    if (task_.joinable()) task_.join();
    task_ = std::thread([this, ctx = ctx, cancel = cancel, gen] {
      run(ctx, gen);
      cancel();
      std::lock_guard lk(mu_);
      // A task clears only the cancel of its own generation, not one that belongs to a later
      // press.
      if (gen_ == gen) cancel_ = nullptr;
    });
  } else {
    (void)rp_->Stop();
    set(Phase::Idle, "");
  }
  std::lock_guard lk(mu_);
  return st_;
}

// Runs on the task thread. After each step that can wait, cancelled is asked before the result is
// looked at, so a cancelled press ends Idle and not as a failure.
void Flow::run(const base::Context& ctx, int64_t gen) {
  auto cancelled = [&] {
    if (!ctx.done()) return false;
    (void)rp_->Stop();
    set(Phase::Idle, "");
    return true;
  };
  (void)rp_->Cue();
  auto saved = save(ctx);
  if (cancelled()) return;
  if (!saved) return fail(gen, saved.error().message());
  std::error_code ec;
  // With an error code, exists does not throw; a path that cannot be looked up counts as missing
  // and gets the same message.
  if (!fs::exists(*saved, ec)) {
    return fail(gen,
                "Không đọc được tệp replay mà OBS vừa lưu. Nếu OBS chạy ở máy khác, replay cần OBS và ứng dụng ở cùng "
                "một máy.");
  }
  // The render request below carries only a file name, so the library's folder must match OBS's
  // before it is queued. Both sides are cleaned first, so a trailing separator alone causes no
  // settings change.
  const std::string folder = replay::cleanPath(fs::path(*saved).parent_path().string());
  // Starts from the current settings, so storing the new folder leaves the operator's other
  // choices alone.
  replay::Settings settings = rp_->Snapshot().settings;
  if (replay::cleanPath(settings.dir) != folder) {
    settings.dir = folder;
    if (auto st = rp_->SetSettings(settings); !st) {
      return fail(gen, "Không dùng được thư mục lưu của OBS: " + st.error().message());
    }
  }
  set(Phase::Rendering, kRendering);
  auto id = queue(ctx, fs::path(*saved).filename().string());
  if (cancelled()) return;
  if (!id) return fail(gen, "Không dựng được replay: " + id.error().message());
  auto ready = waitClip(ctx, *id);
  if (cancelled()) return;
  if (!ready) return fail(gen, ready.error().message());
  // A repeat of 0 makes the library use the repeat count from its settings.
  if (auto st = rp_->Play(*id, 0); !st) return fail(gen, "Không phát được replay: " + st.error().message());
  set(Phase::Playing, kPlaying);
}

namespace {
// Rounds up and gives at least 1: 1500 ms gives (1500 + 999) / 1000 = 2, and 0 ms gives 1.
int64_t wholeSeconds(std::chrono::milliseconds d) { return std::max<int64_t>(1, (d.count() + 999) / 1000); }

// Puts a failed save into the operator's words. Texts made by flowError match none of the cases
// and come out unchanged at the end.
std::string explain(const Error& e, std::chrono::milliseconds limit) {
  if (e.is(obslink::ErrNotConnected)) return "OBS chưa kết nối. Hãy mở OBS rồi thử lại.";
  if (e.is(errNoAnswer)) {
    return "OBS không trả lời (đã chờ " + std::to_string(wholeSeconds(limit)) +
           " giây). Hãy kiểm tra OBS còn chạy bình thường (không bị treo) rồi thử lại.";
  }
  if (obs::AsRequestError(e)) return "OBS từ chối lệnh lưu replay. Hãy kiểm tra Replay Buffer đang chạy.";
  if (base::startsWith(e.message(), "obs:") && !e.is(base::ErrCanceled)) return "Mất kết nối với OBS khi lưu replay.";
  return e.message();
}
}  // namespace

// Finds the new file by comparing OBS's last replay path before and after the save request. On
// success path is set; a failure is logged in full and returned as a text for the operator.
Result<std::string> Flow::save(const base::Context& ctx) {
  std::string path;
  base::Status st = obs_->Do(ctx, [&](const base::Context& c, obs::Client& client) -> base::Status {
    auto running = bufferRunning(c, client);
    if (!running) return running.error();
    if (!*running) {
      if (auto started = startBuffer(c, client); !started) return started;
      // A buffer started a moment ago holds no footage yet, so this press ends here even though
      // the start worked.
      return flowError("Replay Buffer vừa được bật nên chưa có cảnh quay. Hãy thử lại sau vài giây.");
    }
    // Must be read before the save is asked for: read afterwards, a quick save would already be
    // the last replay and would never look new.
    auto before = client.LastReplay(callCtx(c));
    if (!before) return unanswered(c, before.error(), "GetLastReplayBufferReplay");
    // OBS tells when the file is written: the wait ends then rather than at
    // the next look.
    auto outputs = obs_->SubscribeOutputs();
    Unsubscribe unsubscribe{outputs.cancel};
    // The subscription already stands, so an event that arrives before this call returns waits in
    // the queue and is not missed.
    if (auto saved = client.SaveReplayBuffer(callCtx(c)); !saved) return unanswered(c, saved.error(), "SaveReplayBuffer");
    auto deadline = std::chrono::steady_clock::now() + opt_.SaveTimeout;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left <= 0ms) {
        return flowError("OBS không lưu được cảnh quay (hết thời gian chờ). Hãy kiểm tra Replay Buffer đang chạy.");
      }
      // With 40 ms left and a 150 ms interval this waits 40 ms, so the last wait does not run past
      // the deadline.
      auto wait = std::min(opt_.PollEvery, left);
      if (outputs.queue) {
        // Any event ends the wait early; a press cancelled meanwhile is seen
        // at the next look, at most one interval later.
        (void)outputs.queue->popFor(wait);
        if (auto st = c.err(); !st) return st;
      } else if (!sleepFor(c, wait)) {
        return c.err();
      }
      // Once the time is up OBS is not asked again; the next pass returns the timeout text.
      if (std::chrono::steady_clock::now() >= deadline) continue;
      auto now = client.LastReplay(callCtx(c));
      if (!now) return unanswered(c, now.error(), "GetLastReplayBufferReplay");
      // An empty path or the earlier one means OBS has not finished this save, so the loop goes
      // on.
      if (!now->empty() && *now != *before) {
        path = *now;
        return {};
      }
    }
  });
  if (st) return path;
  // The plain error will do here: run sees the same ended context and sets Idle without showing
  // it.
  if (ctx.done()) {
    log("replay: press cancelled while OBS was saving the replay");
    return st.error();
  }
  log("replay: press failed: " + st.error().message());
  return flowError(explain(st.error(), obs_->CallLimit()));
}

// Each request gets the full limit from the moment it is made, but still ends early with ctx.
base::Context Flow::callCtx(const base::Context& ctx) const { return ctx.withTimeout(obs_->CallLimit()); }

Error Flow::unanswered(const base::Context& ctx, const Error& e, std::string_view request) const {
  // A passed deadline counts as OBS being silent only while ctx is still live; otherwise the
  // caller's own end stopped the request and the error goes on unchanged.
  if (!e.is(base::ErrDeadlineExceeded) || ctx.done()) return e;
  return Error::plain(errNoAnswer, "OBS did not answer " + std::string(request) + " within " +
                                       std::to_string(wholeSeconds(obs_->CallLimit())) + " s");
}

// OBS refusing the status request leaves a press or a check free to start
// the buffer, so it reads as a buffer not running; any other failure ends
// the caller's request.
Result<bool> Flow::bufferRunning(const base::Context& ctx, obs::Client& c) const {
  auto active = c.ReplayBufferActive(callCtx(ctx));
  if (!active && !obs::AsRequestError(active.error())) return unanswered(ctx, active.error(), "GetReplayBufferStatus");
  if (active) return active;
  log("replay: buffer status refused by OBS (" + active.error().message() + "): treating the buffer as not running");
  return false;
}

// Tries to start the buffer and, if OBS refuses, to enable it in the profile. Success is returned
// only when the buffer runs; enabling it still returns an error, since OBS must be restarted
// first.
base::Status Flow::startBuffer(const base::Context& ctx, obs::Client& c) {
  auto started = c.StartReplayBuffer(callCtx(ctx));
  if (started) {
    setBuffer(Buffer::Running, "");
    return {};
  }
  if (!obs::AsRequestError(started.error())) return unanswered(ctx, started.error(), "StartReplayBuffer");
  auto enabled = c.EnableReplayBuffer(callCtx(ctx), opt_.BufferSeconds);
  // Only a refusal by OBS means the buffer could not be enabled. A lost connection or a timeout
  // proves nothing about it, so the shown buffer state is left alone.
  if (!enabled && !obs::AsRequestError(enabled.error())) {
    return unanswered(ctx, enabled.error(), "the profile's replay buffer settings");
  }
  if (!enabled) {
    setBuffer(Buffer::NotEnabled, kNotEnabled);
    return flowError("Replay Buffer chưa bật trong OBS. Hãy bật ở Settings > Output > Replay Buffer rồi thử lại.");
  }
  setBuffer(Buffer::Restart, kRestart);
  return flowError("Replay Buffer đã được bật trong OBS. Hãy khởi động lại OBS một lần rồi bấm lại.");
}

Result<std::string> Flow::queue(const base::Context& ctx, const std::string& file) {
  auto deadline = std::chrono::steady_clock::now() + kQueueFor;
  for (;;) {
    replay::RenderRequest req;
    req.source = file;
    // OBS named this file once its save was complete.
    req.saved = true;
    auto id = rp_->Render(req);
    if (id) return id;
    // The retry hangs on this piece of the library's error text. If that wording changes, a file
    // still being written fails at once instead of being tried again for up to 8 s.
    if (id.error().message().find("đang được ghi") == std::string::npos ||
        std::chrono::steady_clock::now() >= deadline) {
      return id.error();
    }
    if (!sleepFor(ctx, kQueueRetry)) return ctx.err().error();
  }
}

// Polls the library until the clip reaches a final status. An id absent from the snapshot counts
// as not ready yet and is waited for until the timeout.
base::Status Flow::waitClip(const base::Context& ctx, const std::string& id) {
  auto deadline = std::chrono::steady_clock::now() + opt_.RenderTimeout;
  for (;;) {
    // The loop binds to a member of the returned snapshot, which keeps the whole temporary alive
    // until the loop ends.
    for (const auto& v : rp_->Snapshot().clips) {
      if (v.clip.id != id) continue;
      if (v.clip.status == "ready") return {};
      if (v.clip.status == "failed") return flowError("Dựng replay lỗi: " + firstLine(v.clip.error));
      if (v.clip.status == "cancelled") return flowError("Replay đã bị huỷ.");
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= 0ms) return flowError("Dựng replay quá lâu. Hãy thử lại với đoạn ngắn hơn.");
    if (!sleepFor(ctx, std::min(opt_.PollEvery, left))) return ctx.err();
  }
}

void Flow::fail(int64_t gen, const std::string& text) {
  (void)rp_->Stop();
  std::lock_guard lk(mu_);
  setLocked(Phase::Failed, text);
  // Remembers which press failed, so the timer can leave a newer press's status alone. The notify
  // wakes a timer that was waiting without a deadline.
  failedGen_ = gen;
  failedUntil_ = std::chrono::steady_clock::now() + opt_.FailedFor;
  timerCv_.notify_all();
}

void Flow::timerLoop() {
  std::unique_lock lk(mu_);
  while (!closing_) {
    if (!failedUntil_) {
      timerCv_.wait(lk);
      continue;
    }
    // A copy, because mu_ is released during the wait and fail or Close may change failedUntil_
    // meanwhile.
    auto until = *failedUntil_;
    // Waking before the time means a new failure, Close or a spurious wake-up; the loop then reads
    // everything again.
    if (timerCv_.wait_until(lk, until) != std::cv_status::timeout) continue;
    if (closing_ || !failedUntil_ || *failedUntil_ != until) continue;
    failedUntil_.reset();
    // A newer press owns the status: its own failure has its own time.
    if (gen_ == failedGen_ && st_.phase == Phase::Failed) setLocked(Phase::Idle, "");
  }
}

// Gets the buffer running ahead of a press, so that footage is there when one comes. Errors do not
// reach the caller: a missing connection shows as Unknown, and others are only logged.
void Flow::Prepare(const base::Context& ctx) {
  base::Status st = obs_->Do(ctx, [&](const base::Context& c, obs::Client& client) -> base::Status {
    auto running = bufferRunning(c, client);
    if (!running) return running.error();
    if (!*running) return startBuffer(c, client);
    setBuffer(Buffer::Running, "");
    return {};
  });
  if (st) return;
  if (st.error().is(obslink::ErrNotConnected)) return setBuffer(Buffer::Unknown, "");
  log("replay: preparing the buffer: " + st.error().message());
}

// OBS tells of every start and stop of its replay buffer, whoever made it
// (the operator in OBS, a hotkey, another client), so the buffer shown never
// waits for the next press to be found out.
void Flow::followOutput(const obs::Event& e) {
  if (e.Type != "ReplayBufferStateChanged") return;
  auto data = base::parseJSON(e.Data);
  // Unreadable event data is ignored and the last known buffer state stays.
  if (!data || !data->is_object()) return;
  std::string state;
  base::readString(*data, "outputState", state);
  if (state == "OBS_WEBSOCKET_OUTPUT_STARTED") {
    setBuffer(Buffer::Running, "");
  } else if (state == "OBS_WEBSOCKET_OUTPUT_STOPPING" || state == "OBS_WEBSOCKET_OUTPUT_STOPPED") {
    // A buffer on its way down saves nothing more; OBS may take a second or
    // more to finish stopping it.
    setBuffer(Buffer::Stopped, kStopped);
  }
}

// Serves the link's snapshots and the output events from one loop until ctx ends or q is closed
// and empty. It blocks, so it needs a thread of its own.
void Flow::WatchOBS(const base::Context& ctx, std::shared_ptr<base::Queue<obslink::Snapshot>> q,
                    const obslink::Snapshot& first) {
  auto outputs = obs_->SubscribeOutputs();
  Unsubscribe unsubscribe{outputs.cancel};
  auto drainOutputs = [&] {
    if (!outputs.queue) return;
    while (auto e = outputs.queue->tryPop()) followOutput(*e);
  };
  bool ready = first.ready;
  if (ready) {
    Prepare(ctx);
  } else {
    setBuffer(Buffer::Unknown, "");
  }
  while (!ctx.done()) {
    // The short wait also sets how late an output event can be seen: about 100 ms when the link is
    // quiet.
    auto s = q->popFor(100ms);
    // Output events go first, so that a lost connection in s has the last word and leaves the
    // buffer Unknown.
    drainOutputs();
    if (!s) {
      if (q->closed()) return;
      continue;
    }
    // Only the change from not ready to ready prepares the buffer; further ready snapshots would
    // otherwise start a buffer the operator has stopped.
    if (s->ready && !ready) Prepare(ctx);
    if (!s->ready) setBuffer(Buffer::Unknown, "");
    ready = s->ready;
  }
}

}  // namespace quarro::replayflow
