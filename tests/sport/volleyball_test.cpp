/*
 * Drives the volleyball rules with commands and checks the score, server, notices, clock and JSON
 * they leave behind. Most tests take a fresh state from match, bring it to a chosen score with
 * reach or winGame, and then apply the commands of interest directly. The state carries over from
 * one command to the next, so the order of steps within a test matters. The last test sends its
 * rallies through a real store instead, to cover undo.
 */
#include <gtest/gtest.h>

#include "sport/rules.h"
#include "sport_play.h"

namespace quarro::sport {
namespace {

using play::cmd;
using play::errorText;
using play::reach;
using play::winGame;

const Rules& volleyball() { return play::rules("volleyball"); }

// Sport, win margin, cap, scoring and timeouts are left unset here; NewState fills them in.
Config config(std::string format = "indoor", int64_t gameTo = 25, int64_t bestOf = 5, int64_t decidingTo = 15) {
  Config c;
  c.format = std::move(format);
  c.gameTo = gameTo;
  c.bestOf = bestOf;
  c.decidingTo = decidingTo;
  return c;
}

State match(const Config& c = config()) { return volleyball().NewState(c, play::teams()); }

TEST(Volleyball, DefaultsAreNormal) { play::expectDefaultsKept("volleyball"); }

// Values the sport cannot play fall back to the indoor defaults instead of being refused: an
// unknown format, a target of 0, an even number of sets. Margin, cap and scoring are fixed at 2,
// none and rally, whatever was asked for.
TEST(Volleyball, NormalizesConfig) {
  Config odd = config("grass", 0, 2, 0);
  odd.winBy = 5;
  odd.cap = 30;
  odd.scoring = "sideout";
  State st = match(odd);
  EXPECT_EQ(st.config.sport, "volleyball");
  EXPECT_EQ(st.config.format, "indoor");
  EXPECT_EQ(st.config.gameTo, 25);
  EXPECT_EQ(st.config.winBy, 2);
  EXPECT_EQ(st.config.cap, 0);
  EXPECT_EQ(st.config.bestOf, 5);
  EXPECT_EQ(st.config.decidingTo, 15);
  EXPECT_EQ(st.config.scoring, "rally");
  EXPECT_EQ(st.config.timeouts, 2);
  // The timeout allowance follows the format: two indoors, one on the beach.
  EXPECT_EQ(match(config("beach", 21, 3)).config.timeouts, 1);
  ASSERT_EQ(st.clocks.size(), 1u);
  EXPECT_EQ(st.clocks[0], (Clock{"timeout", "down", 30000, false, 0, 30000}));
}

TEST(Volleyball, IndoorBestOfFiveWithAFifthSetTo15) {
  State st = match();
  // Four sets shared evenly bring the match to 2-2 and so force the fifth. Each one goes 24-24,
  // 25-24, 25-25, 26-25, 27-25, which shows that a set needs a lead of two however high the score
  // climbs.
  for (int set = 1; set <= 4; set++) {
    SCOPED_TRACE(set);
    int side = set % 2;  // sets go 1, 0, 1, 0
    reach(volleyball(), st, 24, 24);
    EXPECT_EQ(st.notice, "");  // 25-24 would not win
    int other = 1 - side;
    ASSERT_TRUE(volleyball().Apply(st, cmd("rally", side)).ok());
    ASSERT_TRUE(volleyball().Apply(st, cmd("rally", other)).ok());  // 25-25: no cap, no win
    ASSERT_EQ(st.games.size(), size_t(set - 1));
    ASSERT_TRUE(volleyball().Apply(st, cmd("rally", side)).ok());
    ASSERT_TRUE(volleyball().Apply(st, cmd("rally", side)).ok());  // 27-25
    ASSERT_EQ(st.games.size(), size_t(set));
    Pair want = side == 0 ? Pair{27, 25} : Pair{25, 27};
    EXPECT_EQ(st.games.back(), (GameResult{want, side}));
    // The side that won the set serves first in the next one.
    EXPECT_EQ(st.server, (Server{side, 1}));
  }
  EXPECT_EQ(st.wins, (Pair{2, 2}));
  EXPECT_EQ(st.gameNo, 5);
  // The fifth set ends at 15, so 14 with a lead is already match point; at 14-14 one rally can no
  // longer win and the notice goes away.
  reach(volleyball(), st, 13, 14);
  EXPECT_EQ(st.notice, "MATCH POINT");
  reach(volleyball(), st, 14, 14);
  EXPECT_EQ(st.notice, "");
  reach(volleyball(), st, 14, 16);
  EXPECT_EQ(st.winner, 1);
  EXPECT_EQ(st.games.back(), (GameResult{{14, 16}, 1}));
  EXPECT_EQ(st.notice, "");
  // The callout puts the winner's points first, while the stored result stays in side order as 14,
  // 16.
  EXPECT_EQ(st.callout, "16-14");
  EXPECT_EQ(errorText(volleyball().Apply(st, cmd("rally", 0))), "match is over");
}

TEST(Volleyball, BeachSwitchesSides) {
  State st = match(config("beach", 21, 3, 15));
  // Plays the current set of st level up to one point below the target on both sides, which leaves
  // the set open, and collects the point totals at which the notice to change ends appeared.
  auto switchesInSet = [&](int64_t target) {
    std::vector<int64_t> totals;
    for (int side : play::path(0, 0, target - 1, target - 1)) {
      EXPECT_TRUE(volleyball().Apply(st, cmd("rally", side)).ok());
      if (st.notice == "ĐỔI SÂN") totals.push_back(st.score[0] + st.score[1]);
    }
    return totals;
  };
  // The set is played to 20-20, a total of 40, so the multiples of 7 stop at 35.
  EXPECT_EQ(switchesInSet(21), (std::vector<int64_t>{7, 14, 21, 28, 35}));
  // From 20-20 this ends the set at 22-20. Neither that total of 42, a multiple of 7, nor the new
  // 0-0 may raise the notice.
  winGame(volleyball(), st, 0);
  EXPECT_EQ(st.notice, "");  // never at 0-0
  winGame(volleyball(), st, 1);
  EXPECT_EQ(st.gameNo, 3);
  // The deciding set changes ends every 5 points instead of 7; 14-14 is a total of 28, so 25 is
  // the last.
  EXPECT_EQ(switchesInSet(15), (std::vector<int64_t>{5, 10, 15, 20, 25}));

  State indoor = match(config("indoor", 21, 3, 15));
  // A total of 7 would be a switch on the beach; indoors it means nothing.
  reach(volleyball(), indoor, 4, 3);
  EXPECT_EQ(indoor.notice, "");
}

TEST(Volleyball, SwitchNoticeGivesWayToPointNotices) {
  State st = match(config("beach", 21, 3, 15));
  reach(volleyball(), st, 20, 15);  // total 35, a multiple of 7
  EXPECT_EQ(st.notice, "GAME POINT");
}

TEST(Volleyball, EveryRallyResetsTheTimeoutClock) {
  State st = match();
  ASSERT_TRUE(volleyball().Apply(st, cmd("timeout", 0, 1000)).ok());
  ASSERT_TRUE(volleyball().Apply(st, cmd("timeout", 0, 2000)).ok());
  EXPECT_EQ(errorText(volleyball().Apply(st, cmd("timeout", 0, 3000))), "invalid command: no timeouts left");
  // The second timeout restarted the clock at 2000, so pausing at 12000 leaves 30000 - 10000 =
  // 20000. Without the pause the base would still be 30000 and the check after the rally would
  // prove nothing.
  st.clocks[0].Pause(12000);
  ASSERT_EQ(st.clocks[0].baseMs, 20000);
  ASSERT_TRUE(volleyball().Apply(st, cmd("rally", 1, 13000)).ok());
  EXPECT_EQ(st.clocks[0].baseMs, 30000);
  EXPECT_FALSE(st.clocks[0].running);
}

TEST(Volleyball, ResetGameAndRefusals) {
  State st = match();
  winGame(volleyball(), st, 1);
  reach(volleyball(), st, 3, 4);
  // Only the set in play is wiped: the match stays in set 2, with the winner of set 1 serving.
  ASSERT_TRUE(volleyball().Apply(st, cmd("reset_game")).ok());
  EXPECT_EQ(st.score, (Pair{0, 0}));
  EXPECT_EQ(st.server, (Server{1, 1}));
  EXPECT_EQ(st.gameNo, 2);
  // A refused command must leave the state exactly as it was, so one copy serves both refusals.
  State before = st;
  EXPECT_EQ(errorText(volleyball().Apply(st, cmd("rally", 2))), "invalid command");
  EXPECT_EQ(errorText(volleyball().Apply(st, cmd("turn", 0))), "invalid command: \"turn\"");
  EXPECT_TRUE(st == before);
}

TEST(Volleyball, JsonRoundTrip) {
  // A finished set, a score in play and a started timeout give the round trip more than default
  // values to carry.
  State st = match(config("beach", 21, 3));
  winGame(volleyball(), st, 1);
  reach(volleyball(), st, 6, 1);
  ASSERT_TRUE(volleyball().Apply(st, cmd("timeout", 0, 99)).ok());
  base::Json j = toJson(st);
  // The order of the keys is checked as well as their names, and fields that volleyball has no use
  // for are still written.
  EXPECT_EQ(play::keys(j), (std::vector<std::string>{"config", "teams", "score", "server", "gameNo", "games", "wins",
                                                      "winner", "period", "timeouts", "cards", "events", "clocks",
                                                      "label", "callout", "notice", "pointFor", "added", "streak",
                                                      "stats", "possession", "serverNumbers"}));
  EXPECT_EQ(base::dumpJSON(j["config"]),
            R"({"sport":"volleyball","format":"beach","gameTo":21,"winBy":2,"cap":0,"bestOf":3,"scoring":"rally",)"
            R"("decidingTo":15,"timeouts":1,"periodMin":0,"periods":0,"extraMin":0,"shotSec":0})");
  play::expectRoundTrip(st);
}

class VolleyballStore : public play::StoreTest {};

TEST_F(VolleyballStore, UndoGivesBackEachState) {
  Config c = config("indoor", 15, 3, 15);
  // match goes straight to the volleyball rules, but a command sent to the store has to name its
  // sport in the configuration.
  c.sport = "volleyball";
  start(c);
  std::vector<Command> plays;
  // Each path starts from 0-0, so the path before it must end its set on its very last rally:
  // 13-13, then 15-13. The undo walk then crosses two set boundaries and the end of the match.
  for (int side : play::path(0, 0, 15, 13)) plays.push_back(cmd("rally", side));  // set 1 to side 0
  for (int side : play::path(0, 0, 14, 16)) plays.push_back(cmd("rally", side));  // set 2 to side 1
  for (int side : play::path(0, 0, 15, 10)) plays.push_back(cmd("rally", side));  // the match
  expectUndoWalk(plays);
}

}  // namespace
}  // namespace quarro::sport
