/*
 * Holds the steps that rule sets combine into a match: checking a command, testing for a won game,
 * closing it, and working out notices. They work directly on the State they are given and keep
 * nothing between calls. Checks come before changes, so a refused command leaves the state as it
 * was. Clock commands take a separate path through ApplyClock, which needs no rule set.
 */
#include "sport/rules.h"

#include <fmt/format.h>

#include "base/clock.h"
#include "base/text.h"

namespace quarro::sport {

void EnsureClocks(State& st) {
  if (st.config.sport == "pickleball" && !st.FindClock("serve")) st.clocks.push_back(newClock("serve", "down", 10000));
}

// Keep this list in step with the branches of ApplyClock, which refuses any other type.
bool IsClockCommand(std::string_view type) {
  return type == "clock_add" || type == "clock_set" || type == "clock_pause" || type == "clock_reset" ||
         type == "clock_start";
}

base::Status ApplyClock(State& st, const Command& cmd) {
  Clock* c = st.FindClock(cmd.clock);
  if (!c) return invalidCommand();
  if (cmd.type == "clock_add") {
    c->Add(cmd.At, cmd.value);
  } else if (cmd.type == "clock_set") {
    c->Set(cmd.value);
  } else if (cmd.type == "clock_pause") {
    c->Pause(cmd.At);
  } else if (cmd.type == "clock_reset") {
    c->Reset();
  } else if (cmd.type == "clock_start") {
    c->Start(cmd.At);
  } else {
    return invalidCommand();
  }
  return {};
}

Clock newClock(std::string_view id, std::string_view mode, int64_t limitMs) {
  Clock c;
  c.id = std::string(id);
  c.mode = std::string(mode);
  c.baseMs = limitMs;
  c.limitMs = limitMs;
  return c;
}

base::Error unknownType(std::string_view type) { return invalidCommand(base::quote(type)); }

base::Error invalidCommand(std::string_view detail) { return base::Error::make(ErrInvalidCommand, detail); }

base::Status checkSideInPlay(const State& st, const Command& cmd) {
  if (!validSide(cmd.team)) return invalidCommand();
  if (st.winner >= 0) return base::Error::make(ErrMatchOver);
  return {};
}

// Anything but 1 reads as side 0, so the result can index the per-side arrays.
int servingSide(const State& st) { return st.server.team == 1 ? 1 : 0; }

// The reference points into st.events and is good until the log next grows.
Event& addEvent(State& st, std::string_view type, int64_t team, int64_t period, int64_t at) {
  Event e;
  e.type = std::string(type);
  e.team = team;
  e.period = period;
  e.at = at;
  st.events.push_back(std::move(e));
  return st.events.back();
}

std::string scoreText(int64_t a, int64_t b) { return fmt::format("{}-{}", a, b); }

// Works on a copy, so the stored target survives. With bestOf 3, gameTo 21 and decidingTo 15,
// games 1 and 2 go to 21 and game 3 to 15.
Config effective(const State& st) {
  Config c = st.config;
  if (c.decidingTo > 0 && c.bestOf > 1 && st.gameNo == c.bestOf) c.gameTo = c.decidingTo;
  return c;
}

// The cap ends a game without the lead. With gameTo 21, winBy 2 and cap 30, 21-20 plays on, 22-20
// wins and so does 30-29.
bool gameWon(int64_t s, int64_t o, const Config& cfg) {
  return s >= cfg.gameTo && (base::satSub(s, o) >= cfg.winBy || (cfg.cap > 0 && s >= cfg.cap));
}

namespace {
int64_t gamesToWin(const Config& c) { return c.bestOf / 2 + 1; }
}  // namespace

// The order matters: the score is recorded before startNext clears it, and gameNo moves on first
// because startNext may read it. A decided match returns early, which leaves the final score and
// game number in place.
void finishGame(State& st, int side, const std::function<void(State&)>& startNext) {
  st.games.push_back(GameResult{st.score, side});
  st.wins[side] = base::satAdd(st.wins[side], 1);
  if (st.wins[side] >= gamesToWin(st.config)) {
    st.winner = side;
    return;
  }
  st.gameNo = base::satAdd(st.gameNo, 1);
  if (startNext) startNext(st);
}

// Tries one more point for each side that can score. A game point is remembered rather than
// returned, since side 1 may still hold a match point: at 29-29 with a cap of 30 and wins 0-1 in a
// best of 3, the answer is "MATCH POINT".
std::string pointNotice(const CanWin& canWin, const State& st) {
  if (st.winner >= 0) return "";
  Config cfg = effective(st);
  std::string remembered;
  for (int side = 0; side < 2; side++) {
    if (!canWin(side) || !gameWon(base::satAdd(st.score[side], 1), st.score[1 - side], cfg)) continue;
    if (base::satAdd(st.wins[side], 1) >= gamesToWin(st.config)) return "MATCH POINT";
    remembered = "GAME POINT";
  }
  return remembered;
}

std::array<bool, 2> pointFor(const CanWin& canWin, const State& st) {
  std::array<bool, 2> out{};
  if (st.winner >= 0) return out;
  Config cfg = effective(st);
  for (int side = 0; side < 2; side++)
    out[side] = canWin(side) && gameWon(base::satAdd(st.score[side], 1), st.score[1 - side], cfg);
  return out;
}

base::Status takeTimeout(State& st, const Command& cmd) {
  if (auto s = checkSideInPlay(st, cmd); !s) return s;
  int side = int(cmd.team);
  if (st.timeouts[side] >= st.config.timeouts) return invalidCommand("no timeouts left");
  st.timeouts[side] = base::satAdd(st.timeouts[side], 1);
  addEvent(st, "timeout", side, st.gameNo, cmd.At);
  if (Clock* c = st.FindClock("timeout")) {
    // Start ignores a clock that is running or a countdown at 0, so without this reset a second
    // timeout would not get its full time.
    c->Reset();
    c->Start(cmd.At);
  }
  if (Clock* c = st.FindClock("serve")) c->Reset();
  // Stays until the rule set next rebuilds the notice.
  st.notice = "TIME OUT";
  return {};
}

void newGameTimeouts(State& st) {
  st.timeouts = {0, 0};
  if (Clock* c = st.FindClock("timeout")) c->Reset();
}

// A paused clock is left alone and keeps its remaining time.
void stopTimeoutClock(State& st) {
  Clock* c = st.FindClock("timeout");
  if (c && c->running) c->Reset();
}

}  // namespace quarro::sport
