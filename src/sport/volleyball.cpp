// Volleyball: rally scoring to 25 by 2 without a cap, a deciding set to 15,
// best of 5; beach volleyball has one timeout per side and set and switches
// sides every 7 points (every 5 in a shorter deciding set).
#include "base/clock.h"
#include "sport/rally.h"

namespace quarro::sport {
namespace {

// Forces the fixed rules and fills in the open ones. A config that has been through here once
// comes out of a second pass unchanged, so a state's own config can start the next match.
Config normalize(Config c) {
  c.sport = "volleyball";
  if (c.format != "indoor" && c.format != "beach") c.format = "indoor";
  if (c.gameTo < 1) c.gameTo = 25;
  c.winBy = 2;
  c.cap = 0;
  if (c.bestOf != 1 && c.bestOf != 3 && c.bestOf != 5) c.bestOf = 5;
  c.scoring = "rally";
  if (c.decidingTo < 1) c.decidingTo = 15;
  // Must follow the format check: an unknown format has become "indoor" by now and gets 2.
  c.timeouts = c.format == "beach" ? 1 : 2;
  return c;
}

std::string switchNotice(const State& st, int) {
  if (st.config.format != "beach" || st.winner >= 0) return "";
  // Sets to 21 with a decider to 15: 4-3 makes 7 points and calls a switch, while in the decider
  // 3-2 makes 5 and does. With both at 15 the interval stays 7.
  int64_t every = effective(st).gameTo < st.config.gameTo ? 5 : 7;
  int64_t total = base::satAdd(st.score[0], st.score[1]);
  // Zero is a multiple of both intervals, so without the first test the notice would show at 0-0.
  return total > 0 && total % every == 0 ? "ĐỔI SÂN" : "";
}

const RallyStyle kStyle{.resetTimeoutEveryRally = true, .ownNotice = switchNotice};

class Volleyball final : public Rules {
 public:
  base::Status Apply(State& st, const Command& cmd) const override { return applyRally(st, cmd, kStyle); }

  sport::Info Info() const override {
    sport::Info i;
    i.id = "volleyball";
    i.name = "Bóng chuyền";
    i.defaults.format = "indoor";
    i.defaults.gameTo = 25;
    i.defaults.winBy = 2;
    i.defaults.bestOf = 5;
    i.defaults.scoring = "rally";
    i.defaults.decidingTo = 15;
    i.defaults.timeouts = 2;
    i.gameToOptions = {25, 21, 15};
    i.formats = {{"indoor", "Trong nhà"}, {"beach", "Bãi biển"}};
    i.bestOfOptions = {1, 3, 5};
    i.pointCommand = "rally";
    i.pointLabel = "ghi điểm";
    i.features = {"serve", "timeouts"};
    i.scoreIsResult = false;
    i.gameName = "Set";
    return i;
  }

  State NewState(const Config& cfg, const Teams& teams) const override {
    return newRallyState(normalize(cfg), teams, 30000, kStyle);
  }
};

}  // namespace

const Rules& volleyballRules() {
  // Built on the first call and shared by all callers; the returned reference stays valid while
  // the program runs.
  static const Volleyball rules;
  return rules;
}

}  // namespace quarro::sport
