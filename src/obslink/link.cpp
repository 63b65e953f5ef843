#include "obslink/link.h"

#include <algorithm>
#include <future>

#include <fmt/format.h>

#include "base/clock.h"
#include "base/files.h"
#include "base/json.h"
#include "base/log.h"
#include "base/text.h"
#include "obs/plan.h"
#include "obs/platform.h"

namespace quarro::obslink {

namespace fs = std::filesystem;
using base::Status;

namespace {

constexpr uint32_t kEvents = obs::kEventScenes | obs::kEventSceneItems | obs::kEventOutputs;
constexpr size_t kErrorCut = 160;

Ms orDefault(Ms v, Ms d) { return v.count() > 0 ? v : d; }

int64_t wholeSeconds(Ms d) { return std::max<int64_t>(1, (d.count() + 999) / 1000); }

// Whether a failed request failed because the connection ended. The reader
// fails the waiting calls a moment before it counts as ended, so an error
// that is not OBS's own answer waits that moment.
bool endedUnder(const obs::Client& c, const base::Error& e) {
  if (e.is(obs::ErrRequest)) return false;
  return c.Done().wait_for(std::chrono::milliseconds(100)) == std::future_status::ready;
}

bool passwordRefused(const base::Error& e) { return e.is(obs::ErrPasswordRejected) || e.is(obs::ErrPasswordNeeded); }

}  // namespace

namespace msg {
std::string connectingTo(const std::string& address) { return "Đang kết nối tới OBS tại " + address + "…"; }
std::string cannotReach(const std::string& address) {
  return "Chưa kết nối được tới OBS tại " + address +
         ". Hãy kiểm tra OBS đang mở và đã bật điều khiển từ xa (Tools > WebSocket Server Settings).";
}
std::string noAnswer(Ms limit) {
  return "OBS không trả lời trong " + std::to_string(wholeSeconds(limit)) + " giây.";
}
std::string noBrowserSource() {
  return "OBS này không có Browser Source nên không tạo được bảng điểm, đồ họa và replay. " +
         std::string(obs::BrowserSourceHelp);
}
std::string applyError(const std::string& text) {
  if (text.size() <= kErrorCut) return text;
  // A cut inside a character would leave invalid UTF-8 in every JSON reply.
  return std::string(base::truncateUTF8(text, kErrorCut)) + "…";
}
}  // namespace msg

std::string manualAddress(const obs::Config& c) { return c.addr(); }

bool isSceneChange(const std::string& type, const std::string& dataJSON) {
  if (type == "SceneItemCreated" || type == "SceneItemListReindexed") return true;
  if (type != "SceneCreated" && type != "SceneRemoved" && type != "SceneNameChanged") return false;
  // Groups are scenes to OBS, but the plan never nests into them.
  auto data = base::parseJSON(dataJSON);
  if (!data || !data->is_object()) return true;
  auto g = data->find("isGroup");
  return !(g != data->end() && g->is_boolean() && g->get<bool>());
}

bool isOutputEvent(const std::string& type) {
  return type == "ReplayBufferStateChanged" || type == "ReplayBufferSaved" || type == "StreamStateChanged" ||
         type == "RecordStateChanged" || type == "VirtualcamStateChanged";
}

struct Link::Wake {
  std::mutex mu;
  std::condition_variable cv;
  bool kick = false;
  bool reload = false;
  bool closing = false;
  void poke() {
    { std::lock_guard lk(mu); }
    cv.notify_all();
  }
};

Link::Link(Deps d) : d_(std::move(d)), wake_(std::make_shared<Wake>()) {
  if (!d_.Discover) d_.Discover = [] { return obs::Discover(); };
  if (!d_.Enable) d_.Enable = [](const fs::path& p) { return obs::EnableServer(p); };
  if (!d_.ConfigAt) d_.ConfigAt = [] {
      auto paths = obs::ConfigPaths();
      return paths.empty() ? fs::path() : paths.front();
    };
  if (!d_.Running) d_.Running = [] { return obs::platform::obsRunning(); };
  if (!d_.Dial) d_.Dial = [](const base::Context& ctx, const obs::Config& c) { return obs::Client::Dial(ctx, c); };
  if (!d_.Plan) d_.Plan = [] { return obs::Plan{}; };
  d_.RetryMin = orDefault(d_.RetryMin, std::chrono::seconds(2));
  d_.RetryMax = std::max(orDefault(d_.RetryMax, std::chrono::seconds(15)), d_.RetryMin);
  d_.Debounce = orDefault(d_.Debounce, Ms(500));
  d_.CallLimit = orDefault(d_.CallLimit, std::chrono::seconds(20));
  if (!d_.Log) d_.Log = [](const std::string& line) { base::log::line(line); };
  std::tie(ctx_, cancel_) = base::Context::background().withCancel();
  snap_ = {"connecting", msg::Looking, "", false, base::nowMs()};
}

std::unique_ptr<Link> Link::Start(Deps d) {
  std::unique_ptr<Link> l(new Link(std::move(d)));
  l->task_ = std::thread([p = l.get()] { p->run(); });
  return l;
}

Link::~Link() { Close(); }

void Link::Close() {
  std::call_once(closed_, [this] {
    {
      std::lock_guard lk(wake_->mu);
      wake_->closing = true;
    }
    wake_->cv.notify_all();
    cancel_();
    if (task_.joinable()) task_.join();
  });
}

Status Link::Do(const base::Context& ctx, const Fn& fn) {
  std::shared_ptr<obs::Client> c;
  {
    std::lock_guard lk(mu_);
    c = cur_;
  }
  if (!c) return base::Error::plain(ErrNotConnected, std::string(ErrNotConnected.text));
  return fn(ctx, *c);
}

Snapshot Link::Snapshot() {
  std::lock_guard lk(mu_);
  return snap_;
}

base::Subscription<Snapshot> Link::Subscribe() { return subs_.subscribe(); }

base::Subscription<obs::Event> Link::SubscribeOutputs() { return outputs_.subscribe(); }

void Link::Reload() {
  {
    std::lock_guard lk(wake_->mu);
    wake_->reload = true;
  }
  wake_->cv.notify_all();
}

void Link::Sync() {
  {
    std::lock_guard lk(wake_->mu);
    wake_->kick = true;
  }
  wake_->cv.notify_all();
}

bool Link::OBSRunning() const { return d_.Running(); }

void Link::set(const std::string& state, const std::string& message, const std::string& version, bool ready) {
  obslink::Snapshot now;
  {
    std::lock_guard lk(mu_);
    if (snap_.state == state && snap_.message == message && snap_.obsVersion == version && snap_.ready == ready) return;
    snap_ = {state, message, version, ready, base::nowMs()};
    now = snap_;
  }
  // Only this task sets the status, so publishing outside the lock keeps the order.
  subs_.publish(now);
}

void Link::run() {
  Ms wait = d_.RetryMin;
  for (;;) {
    {
      std::lock_guard lk(wake_->mu);
      if (wake_->closing) return;
    }
    if (attempt()) wait = d_.RetryMin;
    if (again_) {
      again_ = false;
      continue;
    }
    std::unique_lock lk(wake_->mu);
    wake_->cv.wait_for(lk, wait, [&] { return wake_->closing || wake_->reload; });
    if (wake_->closing) return;
    wake_->reload = false;
    wait = std::min(wait * 2, d_.RetryMax);
  }
}

bool Link::attempt() {
  if (d_.Manual) {
    obslink::Manual m = d_.Manual();
    if (m.on) return manualAttempt(m);
  }
  return autoAttempt();
}

bool Link::autoAttempt() {
  auto found = d_.Discover();
  if (!found) {
    if (found.error().is(obs::ErrNoConfig) || found.error().is(base::ErrNotExist)) {
      fs::path at = d_.ConfigAt();
      if (!at.empty() && !d_.Running() && !d_.Enable(at).err) {
        set("needs_restart", msg::OpenToFinish);
      } else {
        set("no_obs", msg::NoOBS);
      }
    } else {
      set("no_obs", msg::Unreadable);
    }
    return false;
  }
  const obs::Settings& s = *found;
  if (s.Enabled && s.AuthRequired && !s.Password.empty()) {
    set("connecting", msg::Connecting);
    obs::Config cfg = s.Config();
    cfg.Host = "127.0.0.1";
    cfg.Events = kEvents;
    auto c = d_.Dial(ctx_.withTimeout(kDialLimit), cfg);
    if (c) {
      serve(std::move(*c));
      return true;
    }
    if (passwordRefused(c.error())) {
      set("needs_restart", msg::RestartOBS);
    } else {
      set("connecting", d_.Running() ? msg::WaitingReady : msg::OpenToStart);
    }
    return false;
  }
  // A running OBS rewrites its settings when it closes, so nothing is
  // written while it runs.
  if (d_.Running()) {
    set("needs_restart", msg::CloseOBSFully);
  } else if (d_.Enable(s.Path).err) {
    set("no_obs", msg::CannotSetUp);
  } else {
    set("needs_restart", msg::SetUpDone);
  }
  return false;
}

bool Link::manualAttempt(const obslink::Manual& m) {
  obs::Config cfg = m.config;
  cfg.Events = kEvents;
  std::string address = manualAddress(cfg);
  set("connecting", msg::connectingTo(address));
  auto c = d_.Dial(ctx_.withTimeout(kDialLimit), cfg);
  if (c) {
    serve(std::move(*c));
    return true;
  }
  if (passwordRefused(c.error())) {
    set("auth", msg::AuthRefused);
  } else {
    set("connecting", msg::cannotReach(address));
  }
  return false;
}

void Link::apply(obs::Client& c) {
  obs::Plan plan = d_.Plan();
  std::string version = c.Info().WebSocketVersion;
  if (!browser_) {
    // An OBS that cannot say keeps the apply, whose own error then tells.
    if (auto has = obs::HasBrowserSource(ctx_.withTimeout(d_.CallLimit), c); has) browser_ = *has;
  }
  if (browser_ == false) {
    set("connected", msg::noBrowserSource(), version, false);
    return;
  }
  if (auto st = obs::Apply(ctx_.withTimeout(d_.CallLimit), c, plan); st) {
    set("connected", msg::Ready, version, true);
  } else if (!ctx_.done() && !endedUnder(c, st.error())) {
    // A close of the link keeps the status as it was; an apply cut short by
    // OBS going away is no fault of the set-up, and the end is shown next.
    // A plan that OBS never answered in time is told as such, not in the
    // words of the context that gave up.
    std::string why = st.error().is(base::ErrDeadlineExceeded) ? msg::noAnswer(d_.CallLimit) : st.error().message();
    set("connected", msg::NotSetUp + msg::applyError(why), version, false);
  }
}

void Link::serve(std::shared_ptr<obs::Client> c) {
  {
    std::lock_guard lk(mu_);
    cur_ = c;
  }
  browser_.reset();
  auto events = c->Events();
  // The reader wakes the task for each event and at the connection's end
  // (the queue is closed before the connection counts as done).
  events->setNotify([w = std::weak_ptr<Wake>(wake_)] {
    if (auto s = w.lock()) s->poke();
  });
  apply(*c);
  // Without browser sources there are no pages to reload.
  if (!refreshed_ && browser_ != false) {
    refreshed_ = true;
    obs::Plan plan = d_.Plan();
    // A refresh cut short because the link is closing failed at nothing.
    if (auto st = obs::Refresh(ctx_.withTimeout(d_.CallLimit), *c, plan); !st && !st.error().is(base::ErrCanceled)) {
      d_.Log(fmt::format("obs: refreshing the overlay pages: {}",
                         st.error().is(base::ErrDeadlineExceeded)
                             ? fmt::format("OBS did not answer within {} s", wholeSeconds(d_.CallLimit))
                             : st.error().message()));
    }
  }

  bool pending = false;  // a re-apply after scene changes, at due
  Clock::time_point due{};
  for (;;) {
    std::unique_lock lk(wake_->mu);
    auto ready = [&] {
      return wake_->closing || wake_->reload || wake_->kick || events->size() > 0 || events->closed() ||
             (pending && Clock::now() >= due);
    };
    if (pending) {
      wake_->cv.wait_until(lk, due, ready);
    } else {
      wake_->cv.wait(lk, ready);
    }
    if (wake_->closing) break;
    if (wake_->reload) {
      wake_->reload = false;
      lk.unlock();
      set("connecting", msg::Reconnecting);
      again_ = true;
      break;
    }
    if (wake_->kick) {
      wake_->kick = false;
      lk.unlock();
      apply(*c);
      continue;
    }
    lk.unlock();
    bool changed = false;
    while (auto e = events->tryPop()) {
      if (isOutputEvent(e->Type)) {
        outputs_.publish(*e);
      } else {
        changed = changed || isSceneChange(e->Type, e->Data);
      }
    }
    if (changed && !pending) {
      pending = true;
      due = Clock::now() + d_.Debounce;
    }
    if (pending && Clock::now() >= due) {
      pending = false;
      apply(*c);
      continue;
    }
    if (events->closed() && events->size() == 0) {
      set("connecting", msg::Closed);
      break;
    }
  }
  events->setNotify(nullptr);
  {
    std::lock_guard lk(mu_);
    cur_.reset();
  }
  (void)c->Close();
}

}  // namespace quarro::obslink
