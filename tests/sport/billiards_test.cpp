/*
 * Plays billiards races command by command and checks what each command leaves in the State:
 * score, notice, side at the table, shot clock and event list. A test builds its own State with
 * match(), feeds it commands through Apply or reach, then reads the fields. Refused commands are
 * held against a copy taken beforehand, since a refusal must change nothing. The fixture at the
 * end sends similar commands through a store to check undo.
 */
#include <gtest/gtest.h>

#include <limits>

#include "sport/rules.h"
#include "sport_play.h"

namespace quarro::sport {
namespace {

using play::cmd;
using play::errorText;
using play::reach;

const Rules& billiards() { return play::rules("billiards"); }

Config config(int64_t gameTo = 7, int64_t shotSec = 30) {
  Config c;
  c.gameTo = gameTo;
  c.shotSec = shotSec;
  return c;
}

State match(const Config& c = config()) { return billiards().NewState(c, play::teams()); }

TEST(Billiards, DefaultsAreNormal) { play::expectDefaultsKept("billiards"); }

// Out-of-range values are replaced, not refused: zero or a race of -3 becomes 7, and 301 seconds
// becomes 30 while 300 is kept. A negative shot time means no clock and is stored as -1, so -5
// leaves clocks empty.
TEST(Billiards, NormalizesConfig) {
  struct Case {
    const char* name;
    Config in;
    int64_t gameTo, shotSec;
    size_t clocks;
  } cases[] = {
      {"defaults", config(0, 0), 7, 30, 1},
      {"shot clock over 300", config(5, 301), 5, 30, 1},
      {"shot clock 300 kept", config(5, 300), 5, 300, 1},
      {"no shot clock", config(5, -5), 5, -1, 0},
      {"negative race", config(-3, 1), 7, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    State st = match(c.in);
    EXPECT_EQ(st.config.sport, "billiards");
    EXPECT_EQ(st.config.gameTo, c.gameTo);
    EXPECT_EQ(st.config.shotSec, c.shotSec);
    EXPECT_EQ(st.config.winBy, 1);
    EXPECT_EQ(st.config.cap, 0);
    EXPECT_EQ(st.config.bestOf, 1);
    EXPECT_EQ(st.config.scoring, "");
    ASSERT_EQ(st.clocks.size(), c.clocks);
    if (c.clocks) {
      EXPECT_EQ(st.clocks[0], (Clock{"shot", "down", c.shotSec * 1000, false, 0, c.shotSec * 1000}));
    }
  }
  // An unknown format falls back to singles; doubles is kept.
  Config f = config();
  f.format = "scotch";
  f.scoring = "rally";
  EXPECT_EQ(match(f).config.format, "singles");
  f.format = "doubles";
  EXPECT_EQ(match(f).config.format, "doubles");
  EXPECT_EQ(match().server, (Server{0, 0}));
}

// Races played frame by frame; each step checks the state it leaves.
TEST(Billiards, PlaysRaces) {
  struct Step {
    Pair reachScore;
    std::string notice;
    int64_t atTable;
    // -1 is a match still open, otherwise the index of the winning side.
    int64_t winner = -1;
  };
  struct Case {
    const char* name;
    int64_t gameTo;
    std::vector<Step> steps;
  } cases[] = {
      {"race to 7 won on the last frame",
       7,
       {{{1, 0}, "", 1},
        {{2, 1}, "", 1},
        {{2, 2}, "", 0},
        {{6, 5}, "MATCH POINT", 1},
        {{6, 6}, "HILL-HILL", 0},
        {{6, 7}, "", 0, 1}}},
      {"race to 3 swept", 3, {{{2, 0}, "MATCH POINT", 0}, {{3, 0}, "", 0, 0}}},
      {"race to 1", 1, {{{0, 0}, "HILL-HILL", 0}, {{1, 0}, "", 0, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    State st = match(config(c.gameTo));
    for (const auto& s : c.steps) {
      SCOPED_TRACE(testing::PrintToString(s.reachScore));
      // Plays on from the state of the previous step, so the scores within a case have to rise.
      reach(billiards(), st, s.reachScore[0], s.reachScore[1], "frame");
      EXPECT_EQ(st.score, s.reachScore);
      EXPECT_EQ(st.callout, scoreText(s.reachScore[0], s.reachScore[1]));
      // MATCH POINT is one side a frame away, HILL-HILL both sides. In a race to 1 that already
      // holds at 0-0.
      EXPECT_EQ(st.notice, s.notice);
      // The side at the table follows the parity of frames played: 2-1 is three frames, so side 1.
      // The winning frame does not move it, hence 0 at 6-7 and 3-0, although both totals are odd.
      EXPECT_EQ(st.server.team, s.atTable);
      EXPECT_EQ(st.winner, s.winner);
    }
  }
}

TEST(Billiards, DecidingFrame) {
  State st = match();
  reach(billiards(), st, 6, 6, "frame");
  ASSERT_TRUE(billiards().Apply(st, cmd("frame", 0, 777)).ok());
  EXPECT_EQ(st.winner, 0);
  ASSERT_EQ(st.games.size(), 1u);
  EXPECT_EQ(st.games[0], (GameResult{{7, 6}, 0}));
  EXPECT_EQ(st.wins, (Pair{1, 0}));
  EXPECT_EQ(st.server.team, 0);  // left where it was
  // Twelve frames to reach 6-6 and the deciding one. The period of a frame event is the frame
  // number, 7 + 6 = 13.
  ASSERT_EQ(st.events.size(), 13u);
  EXPECT_EQ(st.events.back().type, "frame");
  EXPECT_EQ(st.events.back().team, 0);
  EXPECT_EQ(st.events.back().period, 13);
  EXPECT_EQ(st.events.back().at, 777);

  // After the win a well-formed frame or turn gets "match is over", but side 2 and types this
  // sport lacks are still called invalid, so those checks come first.
  State before = st;
  EXPECT_EQ(errorText(billiards().Apply(st, cmd("frame", 1))), "match is over");
  EXPECT_EQ(errorText(billiards().Apply(st, cmd("turn", 1))), "match is over");
  EXPECT_EQ(errorText(billiards().Apply(st, cmd("frame", 2))), "invalid command");
  EXPECT_EQ(errorText(billiards().Apply(st, cmd("timeout", 0))), "invalid command: \"timeout\"");
  EXPECT_EQ(errorText(billiards().Apply(st, cmd("rally", 0))), "invalid command: \"rally\"");
  EXPECT_TRUE(st == before);
  ASSERT_TRUE(billiards().Apply(st, cmd("set_server", 1)).ok());
  EXPECT_EQ(st.server, (Server{1, 1}));
}

TEST(Billiards, ShotClock) {
  State st = match();
  ASSERT_TRUE(billiards().Apply(st, cmd("turn", 0, 1000)).ok());
  ASSERT_TRUE(st.clocks[0].running);
  // Counts down: 19000 - 1000 = 18000 ms used of 30000, so 12000 left.
  ASSERT_EQ(st.clocks[0].Value(19000), 12000);
  ASSERT_TRUE(billiards().Apply(st, cmd("turn", 1, 19000)).ok());
  EXPECT_EQ(st.server, (Server{1, 1}));
  // A new turn refills the clock and runs it from the command's own time.
  EXPECT_EQ(st.clocks[0], (Clock{"shot", "down", 30000, true, 19000, 30000}));
  ASSERT_TRUE(billiards().Apply(st, cmd("set_server", 0, 20000)).ok());
  EXPECT_TRUE(st.clocks[0].running);  // the side at the table only
  ASSERT_TRUE(billiards().Apply(st, cmd("frame", 1, 25000)).ok());
  // The frame stops and refills the clock. Six seconds had run since 19000, so a plain stop would
  // leave 24000. startedAt keeps its old value.
  EXPECT_EQ(st.clocks[0], (Clock{"shot", "down", 30000, false, 19000, 30000}));

  State none = match(config(7, -5));
  ASSERT_TRUE(billiards().Apply(none, cmd("turn", 1, 1000)).ok());
  EXPECT_EQ(none.server, (Server{1, 1}));
  EXPECT_TRUE(none.clocks.empty());
}

TEST(Billiards, ResetGameRebuildsTheMatch) {
  Teams t = play::teams();
  // Changed players and logo show that a reset keeps the teams, while label, link, score, events
  // and clock start anew.
  t[0].players = {"Minh"};
  t[1].logo = "0123456789abcdef.png";
  State st = billiards().NewState(config(9), t);
  st.label = "Bán kết";
  st.link = Link{"cup", "m7"};
  reach(billiards(), st, 5, 3, "frame");
  // Leaves the shot clock running, so the reset has one to stop.
  ASSERT_TRUE(billiards().Apply(st, cmd("turn", 1, 5000)).ok());
  ASSERT_TRUE(billiards().Apply(st, cmd("reset_game")).ok());
  State fresh = billiards().NewState(config(9), t);
  EXPECT_TRUE(st == fresh);
  EXPECT_EQ(st.score, (Pair{0, 0}));
  EXPECT_TRUE(st.events.empty());
  EXPECT_EQ(st.label, "");
  EXPECT_FALSE(st.link.has_value());
  EXPECT_EQ(st.clocks[0], (Clock{"shot", "down", 30000, false, 0, 30000}));

  reach(billiards(), st, 9, 0, "frame");
  ASSERT_EQ(st.winner, 0);
  ASSERT_TRUE(billiards().Apply(st, cmd("reset_game")).ok());  // also after the decision
  EXPECT_EQ(st.winner, -1);
}

TEST(Billiards, DamagedScoresStillGiveASideAtTheTable) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  State st = match();
  // One frame gives a total of -3, and -3 % 2 is -1 in C++, which is no side. The parity must come
  // out as 1, then as 0 at -2.
  st.score = {-4, 0};  // a hand-edited file
  ASSERT_TRUE(billiards().Apply(st, cmd("frame", 1)).ok());
  EXPECT_EQ(st.server, (Server{1, 1}));
  ASSERT_TRUE(billiards().Apply(st, cmd("frame", 1)).ok());
  EXPECT_EQ(st.server, (Server{0, 1}));

  st = match(config(kMax));
  // set_server changes no score but refreshes the notice, so the hand-set score shows as
  // HILL-HILL. The winning frame's number would be kMax + kMax - 1, so it stops at kMax instead of
  // overflowing.
  st.score = {kMax - 1, kMax - 1};
  ASSERT_TRUE(billiards().Apply(st, cmd("set_server", 0)).ok());
  EXPECT_EQ(st.notice, "HILL-HILL");
  ASSERT_TRUE(billiards().Apply(st, cmd("frame", 1)).ok());
  EXPECT_EQ(st.winner, 1);
  EXPECT_EQ(st.events.back().period, kMax);
}

TEST(Billiards, JsonRoundTrip) {
  State st = match();
  ASSERT_TRUE(billiards().Apply(st, cmd("turn", 1, 4000)).ok());
  reach(billiards(), st, 3, 2, "frame");
  base::Json j = toJson(st);
  // link and shootout have no key here because neither is set.
  EXPECT_EQ(play::keys(j), (std::vector<std::string>{"config", "teams", "score", "server", "gameNo", "games", "wins",
                                                      "winner", "period", "timeouts", "cards", "events", "clocks",
                                                      "label", "callout", "notice", "pointFor", "added", "streak",
                                                      "stats", "possession", "serverNumbers"}));
  // The turn came first but logs no event, so entry 0 is a frame.
  EXPECT_EQ(base::dumpJSON(j["events"][0]), R"({"type":"frame","team":0,"minute":0,"period":1,"at":0})");
  EXPECT_EQ(base::dumpJSON(j["clocks"]),
            R"([{"id":"shot","mode":"down","baseMs":30000,"running":false,"startedAt":4000,"limitMs":30000}])");
  play::expectRoundTrip(st);
}

class BilliardsStore : public play::StoreTest {};

TEST_F(BilliardsStore, UndoGivesBackEachState) {
  Config c = config(5);
  c.sport = "billiards";
  start(c);
  std::vector<Command> plays;
  // In a race to 5 the path to 4-5 ends on the frame that decides the match.
  for (int side : play::path(0, 0, 4, 5)) plays.push_back(cmd("frame", side));
  expectUndoWalk(plays);
  // set_server and reset_game through the store as well
  plays = {cmd("frame", 1), cmd("set_server", 0), cmd("frame", 0), cmd("reset_game")};
  expectUndoWalk(plays);
}

}  // namespace
}  // namespace quarro::sport
