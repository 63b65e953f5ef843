#pragma once
// What the graphics overlay has on air: the last panel put on air, whether it
// shows, and the scoreboard and timeout switches. Memory only: after a start
// nothing is on air and the scoreboard shows. A panel with an auto-hide time
// goes off air by itself.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "base/clock.h"
#include "base/error.h"
#include "base/queue.h"

namespace quarro::graphics {

using base::ErrInvalid;
inline constexpr int64_t kMaxAutoHideSec = 600;
inline constexpr size_t kSubscriberBuffer = 8;

struct Panel {
  std::string kind;
  std::string title;
  std::string subtitle;
  std::string tournamentId;
  std::string matchId;
  int64_t autoHideSec = 0;
  int64_t team = 0;
  friend bool operator==(const Panel&, const Panel&) = default;
};

struct State {
  Panel panel;  // its keys stand at the top level of the JSON
  bool scoreboard = true;
  bool timeout = false;
  bool visible = false;
  int64_t generation = 0;
  int64_t shownAt = 0;
  int64_t hideAt = 0;
  int64_t now = 0;
  // The panel of that kind is on air.
  bool On(std::string_view kind) const { return visible && panel.kind == kind; }
};

bool validKind(std::string_view kind);
// True for the kinds that show a tournament.
bool NeedsTournament(std::string_view kind);
base::Status Validate(const Panel& p);

using Subscription = base::Subscription<State>;

class Manager {
 public:
  // `second` is how long one auto-hide second lasts (tests shorten it).
  static std::unique_ptr<Manager> New(base::ClockFn clock = base::wallClock(),
                                      std::chrono::milliseconds second = std::chrono::seconds(1));
  ~Manager();  // Close()
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  // Validates, then puts the panel on air (a new generation, even for the same panel).
  base::Result<State> Show(const Panel& p);
  State Hide();
  State SetScoreboard(bool on);
  State SetTimeout(bool on);
  State Snapshot();
  Subscription Subscribe();
  // Stops the auto-hide timer; later shows arm none.
  void Close();

 private:
  Manager(base::ClockFn clock, std::chrono::milliseconds second);
  State snapshotLocked() const;
  void publishLocked();
  void stopTimerLocked();
  void autoHideLocked(int64_t generation);
  // Sets one of the switches beside the panel; publishes only a change.
  State setSwitch(bool State::*field, bool on);
  void timerLoop();

  std::mutex mu_;
  base::ClockFn clock_;
  std::chrono::milliseconds second_;
  State state_;
  // The auto-hide timer: one thread, started with the first armed panel,
  // waiting for the deadline of the generation it was armed for.
  std::thread timer_;
  std::condition_variable timerCv_;
  bool armed_ = false;
  int64_t armedGeneration_ = 0;
  std::chrono::steady_clock::time_point deadline_;
  bool closed_ = false;
  base::Publisher<State> subs_{kSubscriberBuffer};
};

}  // namespace quarro::graphics
