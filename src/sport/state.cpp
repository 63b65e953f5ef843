/*
 * Implements the lookups and small calculations on the match data. A clock stores a base value and
 * a start time rather than ticking, so its reading is worked out from the time the caller passes
 * in. The shoot-out likewise derives goals, next kicker and winner from its kick lists.
 */
#include "sport/state.h"

#include <algorithm>

#include "base/clock.h"

namespace quarro::sport {

const Player* Team::Find(int64_t number) const {
  for (const auto& p : squad)
    if (p.number == number) return &p;
  return nullptr;
}

bool Info::Has(std::string_view feature) const {
  return std::find(features.begin(), features.end(), feature) != features.end();
}

// The pointer goes into the clocks vector, so adding a clock can invalidate it.
Clock* State::FindClock(std::string_view id) {
  for (auto& c : clocks)
    if (c.id == id) return &c;
  return nullptr;
}

const Clock* State::FindClock(std::string_view id) const {
  for (const auto& c : clocks)
    if (c.id == id) return &c;
  return nullptr;
}

void addPoint(State& st, int side) {
  st.score[side] = base::satAdd(st.score[side], 1);
  if (st.streak.points > 0 && st.streak.team == side) {
    st.streak.points = base::satAdd(st.streak.points, 1);
  } else {
    st.streak = {side, 1};
  }
}

int64_t Shootout::Goals(int side) const {
  return std::count(kicks[side].begin(), kicks[side].end(), true);
}

// The first side kicks when the counts are equal; after 3 kicks to 2 it is the other side's turn.
int64_t Shootout::Next() const {
  int64_t f = first == 1 ? 1 : 0;
  int64_t other = 1 - f;
  return kicks[other].size() < kicks[f].size() ? other : f;
}

int64_t Shootout::Decided() const {
  int64_t k0 = int64_t(kicks[0].size()), k1 = int64_t(kicks[1].size());
  int64_t g0 = Goals(0), g1 = Goals(1);
  if (k0 <= 5 && k1 <= 5) {
    // Ahead by more than the other side can still score: at 3-0 after three kicks each, 0 + (5 -
    // 3) is less than 3, so side 0 has won.
    if (g1 + (5 - k1) < g0) return 0;
    if (g0 + (5 - k0) < g1) return 1;
    if (k0 == 5 && k1 == 5 && g0 != g1) return g0 > g1 ? 0 : 1;
    return -1;
  }
  // Past five kicks, a lead counts only once both sides have kicked equally often.
  if (k0 == k1 && g0 != g1) return g0 > g1 ? 0 : 1;
  return -1;
}

int64_t Clock::Value(int64_t now) const {
  if (!running) return baseMs;
  // A time before startedAt counts as nothing elapsed, so the clock cannot run backwards.
  int64_t e = std::max<int64_t>(0, base::satSub(now, startedAt));
  if (down()) return std::max<int64_t>(0, base::satSub(baseMs, e));
  return base::satAdd(baseMs, e);
}

void Clock::Reset() {
  baseMs = down() ? std::max<int64_t>(0, limitMs) : 0;
  running = false;
}

void Clock::Set(int64_t value) {
  baseMs = std::max<int64_t>(0, value);
  running = false;
}

void Clock::Pause(int64_t now) {
  if (!running) return;
  // Must come before running is cleared, because Value ignores elapsed time on a stopped clock.
  baseMs = Value(now);
  running = false;
}

void Clock::Start(int64_t now) {
  if (running) return;
  if (down() && baseMs <= 0) return;
  running = true;
  startedAt = now;
}

void Clock::Add(int64_t now, int64_t delta) {
  baseMs = std::max<int64_t>(0, base::satAdd(Value(now), delta));
  // The elapsed time is now part of baseMs, so counting restarts here or it would count twice. A
  // countdown of 60000 with 20000 elapsed and 5000 added becomes 45000 and, if running, runs on.
  startedAt = now;
}

}  // namespace quarro::sport
