/*
 * Keeps one State under mu_ and publishes a stamped copy of it to subscribers. Show, Hide and the
 * switches edit and publish under the same lock, so snapshots go out in the order of the changes.
 * Auto-hide is a deadline that Show arms and a single timer thread waits for; Show and Hide disarm
 * the old one first, then wake the thread to look again.
 */
#include "graphics/graphics.h"

#include <array>

#include "base/text.h"
#include "fmt/format.h"

namespace quarro::graphics {

namespace {

constexpr std::array<std::string_view, 13> kKinds{"standby", "lowerthird", "summary",   "intro",     "lineup",
                                                  "possession", "var",     "stats",     "bracket",   "matchup",
                                                  "results",  "standings", "schedule"};

}  // namespace

bool validKind(std::string_view kind) {
  for (auto k : kKinds)
    if (k == kind) return true;
  return false;
}

bool NeedsTournament(std::string_view kind) {
  return kind == "bracket" || kind == "matchup" || kind == "results" || kind == "standings" || kind == "schedule";
}

// The first failed check decides the message. Lengths count runes, not bytes, and team is looked
// at for a lineup alone.
base::Status Validate(const Panel& p) {
  if (!validKind(p.kind)) return base::Error::make(ErrInvalid, "unknown kind " + base::quote(p.kind));
  if (base::runeCount(p.title) > 80 || base::runeCount(p.subtitle) > 120)
    return base::Error::make(ErrInvalid, "text too long");
  if (p.autoHideSec < 0 || p.autoHideSec > kMaxAutoHideSec)
    return base::Error::make(ErrInvalid, fmt::format("autoHideSec must be 0..{}", kMaxAutoHideSec));
  if (NeedsTournament(p.kind) && p.tournamentId.empty())
    return base::Error::make(ErrInvalid, fmt::format("{} needs a tournament", p.kind));
  if (p.kind == "lineup" && p.team != 0 && p.team != 1) return base::Error::make(ErrInvalid, "lineup needs team 0 or 1");
  if (p.kind == "matchup" && p.matchId.empty()) return base::Error::make(ErrInvalid, "matchup needs a match");
  return {};
}

std::unique_ptr<Manager> Manager::New(base::ClockFn clock, std::chrono::milliseconds second) {
  return std::unique_ptr<Manager>(new Manager(std::move(clock), second));
}

Manager::Manager(base::ClockFn clock, std::chrono::milliseconds second) : clock_(std::move(clock)), second_(second) {}

Manager::~Manager() { Close(); }

// Needs mu_ held. The time is stamped on the copy, so state_.now itself stays 0.
State Manager::snapshotLocked() const {
  State s = state_;
  s.now = clock_();
  return s;
}

void Manager::publishLocked() { subs_.publish(snapshotLocked()); }

// Clears the flag only; the thread lives on and finds it cleared once the caller notifies it.
void Manager::stopTimerLocked() { armed_ = false; }

base::Result<State> Manager::Show(const Panel& p) {
  if (auto st = Validate(p); !st) return st.error();
  std::lock_guard lk(mu_);
  stopTimerLocked();
  int64_t now = clock_();
  state_.panel = p;
  state_.visible = true;
  state_.generation += 1;
  state_.shownAt = now;
  state_.hideAt = 0;
  if (p.autoHideSec > 0) {
    // hideAt is for display and follows clock_: shown at 5000 with 10 seconds gives 15000. The
    // real deadline below runs on the steady clock in units of second_, so a change of the wall
    // clock does not move it.
    state_.hideAt = base::satAdd(now, base::satMul(p.autoHideSec, 1000));
    if (!closed_) {
      armed_ = true;
      armedGeneration_ = state_.generation;
      deadline_ = std::chrono::steady_clock::now() + p.autoHideSec * second_;
      // The new thread blocks on mu_ until Show returns, so it starts with the deadline already
      // set.
      if (!timer_.joinable()) timer_ = std::thread([this] { timerLoop(); });
    }
  }
  timerCv_.notify_all();
  publishLocked();
  return snapshotLocked();
}

State Manager::Hide() {
  std::lock_guard lk(mu_);
  stopTimerLocked();
  timerCv_.notify_all();
  // Hiding twice publishes once. The generation stays, as it counts shows.
  if (state_.visible) {
    state_.visible = false;
    state_.hideAt = 0;
    publishLocked();
  }
  return snapshotLocked();
}

State Manager::setSwitch(bool State::*field, bool on) {
  std::lock_guard lk(mu_);
  if (state_.*field != on) {
    state_.*field = on;
    publishLocked();
  }
  return snapshotLocked();
}

State Manager::SetScoreboard(bool on) { return setSwitch(&State::scoreboard, on); }
State Manager::SetTimeout(bool on) { return setSwitch(&State::timeout, on); }

State Manager::Snapshot() {
  std::lock_guard lk(mu_);
  return snapshotLocked();
}

Subscription Manager::Subscribe() { return subs_.subscribe(); }

void Manager::autoHideLocked(int64_t generation) {
  // A show or hide since the timer was armed makes this a no-op.
  if (state_.generation != generation || !state_.visible) return;
  state_.visible = false;
  state_.hideAt = 0;
  publishLocked();
}

void Manager::timerLoop() {
  std::unique_lock lk(mu_);
  while (!closed_) {
    if (!armed_) {
      timerCv_.wait(lk);
      continue;
    }
    auto deadline = deadline_;
    // The wait gives up mu_, so a Show may move deadline_ meanwhile. Armed for second 10 and shown
    // again at second 4 for another 10, the thread wakes early, hides nothing and loops to wait
    // for second 14.
    if (timerCv_.wait_until(lk, deadline) == std::cv_status::timeout || std::chrono::steady_clock::now() >= deadline) {
      if (armed_ && !closed_ && deadline_ == deadline && std::chrono::steady_clock::now() >= deadline_) {
        armed_ = false;
        autoHideLocked(armedGeneration_);
      }
    }
  }
}

void Manager::Close() {
  std::thread t;
  {
    std::lock_guard lk(mu_);
    closed_ = true;
    armed_ = false;
    // Taken out under the lock but joined after it, because timerLoop needs mu_ to see closed_ and
    // return. A second Close finds no thread to join.
    t = std::move(timer_);
  }
  timerCv_.notify_all();
  if (t.joinable()) t.join();
}

}  // namespace quarro::graphics
