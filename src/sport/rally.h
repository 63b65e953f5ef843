#pragma once
// What badminton and volleyball share: rally scoring (every rally scores and
// its winner serves next), games to a target with a lead, the winner of a
// game serving first in the next one, and the point notices. The two sports
// differ only in the few things a RallyStyle names.
#include <string>

#include "base/error.h"
#include "sport/rules.h"
#include "sport/state.h"

namespace quarro::sport {

struct RallyStyle {
  // Volleyball clears the timeout clock on every rally, even a paused one;
  // badminton only stops one that is still running.
  bool resetTimeoutEveryRally = false;
  // The sport's own notice after a rally won by scorer, shown when there is
  // no game or match point.
  std::string (*ownNotice)(const State& st, int scorer) = nullptr;
};

// The game in play starts at 0-0 with side serving; timeouts are cleared.
void startRallyGame(State& st, int side, const RallyStyle& style);
// The shared start of a match: template, config (already normalised), the
// one timeout clock, then the first game with side 0 serving.
State newRallyState(const Config& normalized, const Teams& teams, int64_t timeoutMs, const RallyStyle& style);
// "rally", "timeout", "reset_game" and "set_server".
base::Status applyRally(State& st, const Command& cmd, const RallyStyle& style);

}  // namespace quarro::sport
