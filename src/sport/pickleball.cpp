// Pickleball, the default sport: side-out or rally scoring, first and second
// servers in doubles, the callout with the server number and a serve clock.
#include <fmt/format.h>

#include "base/clock.h"
#include "sport/rules.h"

namespace quarro::sport {
namespace {

bool doubles(const Config& c) { return c.format == "doubles"; }
bool sideout(const Config& c) { return c.scoring == "sideout"; }
bool withServerNumbers(const Config& c) { return doubles(c) && sideout(c); }

// Replaces unusable values with defaults but keeps unusual positive ones: a gameTo of 7 stays 7.
// The cap and the timeouts are fixed here whatever the caller asked for.
Config normalize(Config c) {
  c.sport = "pickleball";
  if (c.format != "singles" && c.format != "doubles") c.format = "doubles";
  if (c.scoring != "sideout" && c.scoring != "rally") c.scoring = "sideout";
  if (c.gameTo < 1) c.gameTo = 11;
  if (c.winBy < 1) c.winBy = 2;
  c.cap = 0;
  if (c.bestOf != 1 && c.bestOf != 3 && c.bestOf != 5) c.bestOf = 3;
  c.timeouts = 2;
  return c;
}

// Rebuilds the fields derived from score, server and config, so it has to run after a change to
// any of them. The server's score comes first: side 1 serving as number 2 at 4-7 gives "7-4-2".
void refresh(State& st) {
  st.serverNumbers = withServerNumbers(st.config);
  int srv = servingSide(st);
  int64_t own = st.score[srv], other = st.score[1 - srv];
  st.callout = st.serverNumbers ? fmt::format("{}-{}-{}", own, other, st.server.number) : scoreText(own, other);
  // Under side-out scoring the receiver cannot score, so a receiving side that leads 10-9 in a
  // game to 11 has no game point until it wins the serve.
  CanWin canWin = [&](int side) { return st.config.scoring == "rally" || side == srv; };
  st.notice = pointNotice(canWin, st);
  st.pointFor = sport::pointFor(canWin, st);
}

void startGame(State& st) {
  st.score = {0, 0};
  st.streak = {0, 0};
  if (Clock* c = st.FindClock("serve")) c->Reset();
  newGameTimeouts(st);
  // Side 0 serves first in odd games and side 1 in even ones, whoever won before.
  int64_t g = base::satSub(st.gameNo, 1) % 2;
  st.server.team = g == 0 ? 0 : 1;
  // With server numbers a game opens at 0-0-2, so the first serving side loses the serve after one
  // lost rally instead of two.
  st.server.number = withServerNumbers(st.config) ? 2 : 1;
  refresh(st);
}

base::Status rally(State& st, const Command& cmd) {
  if (auto s = checkSideInPlay(st, cmd); !s) return s;
  stopTimeoutClock(st);
  int t = int(cmd.team);
  int64_t s = st.server.team;
  // startGame clears the score, so growth of this list is what tells later that the rally ended a
  // game.
  size_t gamesBefore = st.games.size();
  if (!sideout(st.config)) {
    addPoint(st, t);
    if (t != s) st.server = {t, 1};
  } else if (t == s) {
    addPoint(st, t);
  } else if (doubles(st.config) && st.server.number == 1) {
    st.server.number = 2;
  } else {
    st.server = {t, 1};
  }
  if (gameWon(st.score[t], st.score[1 - t], effective(st))) finishGame(st, t, startGame);
  if (Clock* c = st.FindClock("serve")) {
    c->Reset();
    // The clock restarts only while the same game goes on; after a game or match ends it stays
    // stopped at its full time.
    if (cmd.ServeClock && st.winner < 0 && st.games.size() == gamesBefore) c->Start(cmd.At);
  }
  // finishGame does not call startGame once the match is decided, so this call is what clears the
  // old notice and pointFor then.
  refresh(st);
  return {};
}

class Pickleball final : public Rules {
 public:
  base::Status Apply(State& st, const Command& cmd) const override {
    if (cmd.type == "rally") return rally(st, cmd);
    // No refresh follows, as it would overwrite the "TIME OUT" notice.
    if (cmd.type == "timeout") return takeTimeout(st, cmd);
    if (cmd.type == "reset_game") {
      if (st.winner >= 0) return base::Error::make(ErrMatchOver);
      startGame(st);
      return {};
    }
    if (cmd.type == "set_server") {
      if (!validSide(cmd.team) || (cmd.number != 1 && cmd.number != 2)) return invalidCommand();
      st.server = {cmd.team, withServerNumbers(st.config) ? cmd.number : 1};
      refresh(st);
      return {};
    }
    return unknownType(cmd.type);
  }

  sport::Info Info() const override {
    sport::Info i;
    i.id = "pickleball";
    i.name = "Pickleball";
    i.defaults.format = "doubles";
    i.defaults.gameTo = 11;
    i.defaults.winBy = 2;
    i.defaults.bestOf = 3;
    i.defaults.scoring = "sideout";
    i.defaults.timeouts = 2;
    i.gameToOptions = {11, 15, 21};
    i.formats = {{"doubles", "Đôi"}, {"singles", "Đơn"}};
    i.bestOfOptions = {1, 3, 5};
    i.scoringModes = {"sideout", "rally"};
    i.pointCommand = "rally";
    i.pointLabel = "thắng rally";
    i.features = {"board", "skins", "titles", "winstyle", "serve", "timeouts", "streak", "serveclock", "customskin"};
    i.scoreIsResult = false;
    i.gameName = "Game";
    return i;
  }

  // Config and clocks go in before startGame, which reads the first and resets the second.
  State NewState(const Config& cfg, const Teams& teams) const override {
    State st;
    st.config = normalize(cfg);
    st.teams = teams;
    st.clocks = {newClock("timeout", "down", 60000), newClock("serve", "down", 10000)};
    startGame(st);
    return st;
  }
};

}  // namespace

const Rules& pickleballRules() {
  // Built on the first call, so the registry can take its address whatever order the source files
  // are initialised in.
  static const Pickleball rules;
  return rules;
}

}  // namespace quarro::sport
