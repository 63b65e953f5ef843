// Badminton: rally scoring to 21 by 2 with a cap, one timeout per side and
// game, and the 60-second interval (with the change of ends in the deciding
// game) once the leader reaches the middle of the game.
#include "base/clock.h"
#include "sport/rally.h"

namespace quarro::sport {
namespace {

Config normalize(Config c) {
  c.sport = "badminton";
  if (c.format != "singles" && c.format != "doubles") c.format = "doubles";
  if (c.gameTo < 1) c.gameTo = 21;
  if (c.winBy < 1) c.winBy = 2;
  // Every badminton game has a cap; a typed target near the 64-bit limit
  // must not wrap the cap below the target.
  if (c.cap <= c.gameTo) c.cap = base::satAdd(c.gameTo, 9);
  if (c.bestOf != 1 && c.bestOf != 3 && c.bestOf != 5) c.bestOf = 3;
  c.scoring = "rally";
  c.timeouts = 1;
  return c;
}

// The interval follows the configured target, not the deciding game's.
std::string intervalNotice(const State& st, int scorer) {
  if (st.winner >= 0 || st.config.gameTo < 11) return "";
  int64_t middle = st.config.gameTo / 2 + 1;
  if (st.score[scorer] != middle || st.score[1 - scorer] >= middle) return "";
  bool deciding = st.config.bestOf > 1 && st.gameNo == st.config.bestOf;
  return deciding ? "ĐỔI SÂN · NGHỈ 60 GIÂY" : "NGHỈ 60 GIÂY";
}

const RallyStyle kStyle{.resetTimeoutEveryRally = false, .ownNotice = intervalNotice};

class Badminton final : public Rules {
 public:
  base::Status Apply(State& st, const Command& cmd) const override { return applyRally(st, cmd, kStyle); }

  sport::Info Info() const override {
    sport::Info i;
    i.id = "badminton";
    i.name = "Cầu lông";
    i.defaults.format = "doubles";
    i.defaults.gameTo = 21;
    i.defaults.winBy = 2;
    i.defaults.cap = 30;
    i.defaults.bestOf = 3;
    i.defaults.scoring = "rally";
    i.defaults.timeouts = 1;
    i.gameToOptions = {21, 15, 11};
    i.formats = {{"doubles", "Đôi"}, {"singles", "Đơn"}};
    i.bestOfOptions = {1, 3, 5};
    i.pointCommand = "rally";
    i.pointLabel = "thắng rally";
    i.features = {"serve", "timeouts"};
    i.scoreIsResult = false;
    i.gameName = "Game";
    return i;
  }

  State NewState(const Config& cfg, const Teams& teams) const override {
    return newRallyState(normalize(cfg), teams, 60000, kStyle);
  }
};

}  // namespace

const Rules& badmintonRules() {
  static const Badminton rules;
  return rules;
}

}  // namespace quarro::sport
