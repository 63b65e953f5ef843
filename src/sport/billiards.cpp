// Billiards: a race to a number of frames, the side at the table and a shot
// clock that each turn restarts from its full time.
#include "base/clock.h"
#include "sport/rules.h"

namespace quarro::sport {
namespace {

constexpr int64_t kDefaultShotSec = 30;
constexpr int64_t kMaxShotSec = 300;

Config normalize(Config c) {
  c.sport = "billiards";
  if (c.format != "singles" && c.format != "doubles") c.format = "singles";
  if (c.gameTo <= 0) c.gameTo = 7;
  c.winBy = 1;
  c.cap = 0;
  c.bestOf = 1;
  c.scoring.clear();
  if (c.shotSec == 0 || c.shotSec > kMaxShotSec) c.shotSec = kDefaultShotSec;
  if (c.shotSec < 0) c.shotSec = -1;  // no shot clock
  return c;
}

void refresh(State& st) {
  st.serverNumbers = false;
  st.callout = scoreText(st.score[0], st.score[1]);
  st.notice = pointNotice([](int) { return true; }, st);
  // Both sides one frame short of the target: 6-6 in a race to 7. Set after pointNotice so that it
  // replaces that notice.
  int64_t to = st.config.gameTo;
  if (st.winner < 0 && base::satAdd(st.score[0], 1) == to && base::satAdd(st.score[1], 1) == to) st.notice = "HILL-HILL";
}

// Adds the frame and logs it under the running total of frames, the same total that picks the next
// side at the table. From 0-0, a frame for side 1 gives played = 1, so side 1 is next; after two
// frames it is side 0 again.
base::Status frame(State& st, const Command& cmd) {
  if (auto s = checkSideInPlay(st, cmd); !s) return s;
  int t = int(cmd.team);
  st.score[t] = base::satAdd(st.score[t], 1);
  int64_t played = base::satAdd(st.score[0], st.score[1]);
  addEvent(st, "frame", t, played, cmd.At);
  // Back to full time but stopped: the next turn starts it.
  if (Clock* c = st.FindClock("shot")) c->Reset();
  if (gameWon(st.score[t], st.score[1 - t], st.config)) {
    finishGame(st, t, nullptr);
  } else {
    // The break alternates; a hand-edited negative score must still give a side.
    st.server = {played % 2 == 0 ? 0 : 1, 1};
  }
  refresh(st);
  return {};
}

class Billiards final : public Rules {
 public:
  base::Status Apply(State& st, const Command& cmd) const override {
    if (cmd.type == "frame") return frame(st, cmd);
    if (cmd.type == "turn") {
      // A turn changes the side without touching the score. Reset comes before Start so that the
      // clock runs from its full time and not from what the last turn left.
      if (auto s = checkSideInPlay(st, cmd); !s) return s;
      st.server = {cmd.team, 1};
      if (Clock* c = st.FindClock("shot")) {
        c->Reset();
        c->Start(cmd.At);
      }
      refresh(st);
      return {};
    }
    if (cmd.type == "reset_game") {
      // NewState builds a whole new state from the old config and teams before the assignment
      // replaces them; score, log and clocks start afresh.
      st = NewState(st.config, st.teams);
      return {};
    }
    if (cmd.type == "set_server") {
      // Unlike a turn, this leaves the shot clock as it is.
      if (!validSide(cmd.team)) return invalidCommand();
      st.server = {cmd.team, 1};
      refresh(st);
      return {};
    }
    return unknownType(cmd.type);
  }

  sport::Info Info() const override {
    sport::Info i;
    i.id = "billiards";
    i.name = "Bi-da";
    i.defaults.format = "singles";
    i.defaults.gameTo = 7;
    i.defaults.winBy = 1;
    i.defaults.bestOf = 1;
    i.defaults.shotSec = kDefaultShotSec;
    i.gameToOptions = {3, 5, 7, 9, 11, 13};
    i.formats = {{"singles", "Đơn"}, {"doubles", "Đôi"}};
    // Must stay equal to the command type that Apply passes to frame().
    i.pointCommand = "frame";
    i.pointLabel = "thắng frame";
    i.features = {"shotclock", "turn"};
    i.scoreIsResult = true;
    i.gameName = "Frame";
    return i;
  }

  State NewState(const Config& cfg, const Teams& teams) const override {
    State st;
    st.config = normalize(cfg);
    st.teams = teams;
    // normalize has already bounded shotSec, so the product is at most 300000 ms. With -1 no clock
    // is made, which is why the commands test FindClock for null.
    if (st.config.shotSec > 0) st.clocks = {newClock("shot", "down", st.config.shotSec * 1000)};
    refresh(st);
    return st;
  }
};

}  // namespace

const Rules& billiardsRules() {
  static const Billiards rules;
  return rules;
}

}  // namespace quarro::sport
