#pragma once
// Every sport is a rule set behind one interface, found by its id in a
// registry that is filled before anything reads it. The helpers below are
// the rules the sports share (deciding game, game won, game end, point
// notices, timeouts, clocks).
#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "sport/state.h"

namespace quarro::sport {

// A rule set keeps no state. Apply refuses before it changes anything; the
// store hands it a copy anyway and drops the copy on an error.
class Rules {
 public:
  virtual ~Rules() = default;
  virtual base::Status Apply(State& st, const Command& cmd) const = 0;
  // A fresh value on every call.
  virtual sport::Info Info() const = 0;
  // Normalises the config first.
  virtual State NewState(const Config& cfg, const Teams& teams) const = 0;
  // Undo goes back to `entry` but keeps the current teams and clocks; a sport
  // whose step `undone` (the state being left) changed those alongside play
  // puts that part back into `next`, so the match never contradicts its log.
  virtual void KeepOnUndo(const State& undone, const State& entry, State& next) const {}
};

// The registry. The built-in sports are listed in registry.cpp (one line
// each); Register adds another one and is for start-up (and tests) only:
// afterwards the registry is read without a lock.
void Register(std::string_view id, const Rules* rules);
const Rules* Get(std::string_view id);  // null when the id is not registered
// One Info per sport, sorted by id in byte order.
std::vector<sport::Info> List();

// A deep copy; with value types a plain copy shares nothing.
inline State Clone(const State& st) { return st; }
// A pickleball match read from a file gets its serve clock back.
void EnsureClocks(State& st);
bool IsClockCommand(std::string_view type);
// The five clock commands, on the clock named by cmd.clock, at cmd.At.
base::Status ApplyClock(State& st, const Command& cmd);

// A stopped clock at its start value.
Clock newClock(std::string_view id, std::string_view mode, int64_t limitMs);
// The refusal for a type the rule set does not know: invalid command: "type".
base::Error unknownType(std::string_view type);
// A command that does not fit the match: "invalid command", with ": detail"
// when there is one.
base::Error invalidCommand(std::string_view detail = {});
// What a point, a turn or a timeout for cmd.team needs: side 0 or 1 (else
// invalid command) in a match not yet decided (else match is over).
base::Status checkSideInPlay(const State& st, const Command& cmd);
// The serving side; a hand-edited file may carry any number there.
int servingSide(const State& st);
// Appends an event of the type for the team, in the period, at the time.
Event& addEvent(State& st, std::string_view type, int64_t team, int64_t period, int64_t at);
// "%d-%d".
std::string scoreText(int64_t a, int64_t b);

// The config with the deciding game's target in the deciding game.
Config effective(const State& st);
bool gameWon(int64_t s, int64_t o, const Config& cfg);
// Records the won game and either decides the match or moves to the next
// game, calling startNext for it when given.
void finishGame(State& st, int side, const std::function<void(State&)>& startNext);
using CanWin = std::function<bool(int side)>;
// "MATCH POINT", "GAME POINT" or empty.
std::string pointNotice(const CanWin& canWin, const State& st);
std::array<bool, 2> pointFor(const CanWin& canWin, const State& st);
// The "timeout" command of the rally sports.
base::Status takeTimeout(State& st, const Command& cmd);
void newGameTimeouts(State& st);
void stopTimeoutClock(State& st);

}  // namespace quarro::sport
