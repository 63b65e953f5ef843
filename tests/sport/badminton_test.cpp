/*
 * Plays badminton by applying commands to a State and checks the scores, notices, serve, timeouts,
 * JSON and undo that result. NewState turns a raw Config into a normalized starting state, and
 * Apply then edits that state in place and returns a status. The helpers reach and winGame bring a
 * match to the score a test needs. Winning a game moves its score into games and wins and starts
 * again at 0-0, except for the game that decides the match, whose score stays.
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
using play::winGame;

const Rules& badminton() { return play::rules("badminton"); }

// These are raw values that may be out of range; NewState corrects them. A cap of 0 asks for one
// derived from the target.
Config config(int64_t gameTo = 21, int64_t cap = 30, int64_t bestOf = 3) {
  Config c;
  c.gameTo = gameTo;
  c.cap = cap;
  c.bestOf = bestOf;
  return c;
}

State match(const Config& c = config()) { return badminton().NewState(c, play::teams()); }

TEST(Badminton, DefaultsAreNormal) { play::expectDefaultsKept("badminton"); }

// A cap that is not above the target is replaced by target + 9: 15 gives 24 and 21 gives 30, while
// 25 for a game to 21 is kept. Near the 64-bit limit that sum would overflow, so it stops at the
// largest value, where cap and target may be equal. A zero target becomes 21, and an even best of
// 4 becomes 3.
TEST(Badminton, NormalizesConfig) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  struct Case {
    const char* name;
    Config in;
    int64_t gameTo, cap, winBy, bestOf;
    std::string format;
  } cases[] = {
      {"game to 15 without cap", config(15, 0), 15, 24, 2, 3, "doubles"},
      {"cap above target kept", config(21, 25), 21, 25, 2, 3, "doubles"},
      {"cap equal to target", config(21, 21), 21, 30, 2, 3, "doubles"},
      {"zero target", config(0, 0, 5), 21, 30, 2, 5, "doubles"},
      {"best of 4", config(21, 30, 4), 21, 30, 2, 3, "doubles"},
      {"target at the 64-bit limit clamps the cap", config(kMax - 3, 0), kMax - 3, kMax, 2, 3, "doubles"},
      {"largest target", config(kMax, 5), kMax, kMax, 2, 3, "doubles"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    State st = match(c.in);
    EXPECT_EQ(st.config.sport, "badminton");
    EXPECT_EQ(st.config.gameTo, c.gameTo);
    EXPECT_EQ(st.config.cap, c.cap);
    EXPECT_EQ(st.config.winBy, c.winBy);
    EXPECT_EQ(st.config.bestOf, c.bestOf);
    EXPECT_EQ(st.config.format, c.format);
    EXPECT_EQ(st.config.scoring, "rally");
    EXPECT_EQ(st.config.timeouts, 1);
  }
  Config singles = config();
  singles.format = "singles";
  singles.winBy = 3;
  EXPECT_EQ(match(singles).config.format, "singles");
  EXPECT_EQ(match(singles).config.winBy, 3);
  // An unknown format falls back to doubles instead of failing, while the valid "singles" and a
  // winBy of 3 above are kept.
  singles.format = "beach";
  EXPECT_EQ(match(singles).config.format, "doubles");
}

TEST(Badminton, NewMatch) {
  State st = match();
  EXPECT_EQ(st.server, (Server{0, 1}));
  EXPECT_EQ(st.callout, "0-0");
  EXPECT_EQ(st.notice, "");
  // Sides are 0 and 1, so -1 stands for no winner yet.
  EXPECT_EQ(st.winner, -1);
  EXPECT_FALSE(st.serverNumbers);
  ASSERT_EQ(st.clocks.size(), 1u);
  // The timeout clock is there from the start, stopped and with its full 60000 ms.
  EXPECT_EQ(st.clocks[0], (Clock{"timeout", "down", 60000, false, 0, 60000}));
}

// Whole games played from commands; each step checks the state it leaves.
TEST(Badminton, PlaysGames) {
  // The score is ordered by side, but the callout puts the server's points first. When side 1
  // scores to make it 11-8, it serves, so the callout reads "8-11".
  struct Want {
    Pair score;
    std::string notice;
    std::string callout;
    Pair wins{};
    int64_t gameNo = 1;
    int64_t winner = -1;
  };
  struct Step {
    Pair reachScore;     // play on to this score of the game in play...
    int gamesFor = -1;   // ...or win whole games for this side first
    int games = 0;
    Want want;
  };
  // The interval comes when the first side reaches half the target, rounded up: 11 of 21, or 6 of
  // 11. A game to 9 has none. It shows for that one score only, so 11-8 and 11-11 have no notice.
  // In the third game at 1-1 the change of ends joins it, while a best of 1 shows the interval
  // alone.
  struct Case {
    const char* name;
    Config cfg;
    // A game point needs a rally that could end the game: 20-19 can become 21-19, but 20-20 can
    // only become 21-20, a lead of one. At 29-29 the cap of 30 lets either side win. If that would
    // give one side the match, MATCH POINT is shown in place of the other side's game point.
    std::vector<Step> steps;
  } cases[] = {
      {"capped game ends 30-29",
       config(),
       {{{29, 29}, -1, 0, {{29, 29}, "GAME POINT", "29-29"}},
        {{30, 29}, -1, 0, {{0, 0}, "", "0-0", {1, 0}, 2}}}},
      {"game to 15 caps at 24",
       config(15, 0),
       {{{23, 23}, -1, 0, {{23, 23}, "GAME POINT", "23-23"}}, {{23, 24}, -1, 0, {{0, 0}, "", "0-0", {0, 1}, 2}}}},
      {"interval at 11 in game 1",
       config(),
       {{{11, 7}, -1, 0, {{11, 7}, "NGHỈ 60 GIÂY", "11-7"}}, {{11, 8}, -1, 0, {{11, 8}, "", "8-11"}}}},
      {"no interval when the trailer reaches 11",
       config(),
       {{{11, 10}, -1, 0, {{11, 10}, "NGHỈ 60 GIÂY", "11-10"}}, {{11, 11}, -1, 0, {{11, 11}, "", "11-11"}}}},
      {"change of ends in the deciding game",
       config(),
       {{{0, 0}, 0, 1, {{0, 0}, "", "0-0", {1, 0}, 2}},
        {{0, 0}, 1, 1, {{0, 0}, "", "0-0", {1, 1}, 3}},
        {{4, 11}, -1, 0, {{4, 11}, "ĐỔI SÂN · NGHỈ 60 GIÂY", "11-4", {1, 1}, 3}}}},
      {"best of 1 interval", config(21, 30, 1), {{{3, 11}, -1, 0, {{3, 11}, "NGHỈ 60 GIÂY", "11-3"}}}},
      {"game to 9 has no interval", config(9, 0, 3), {{{5, 0}, -1, 0, {{5, 0}, "", "5-0"}}}},
      {"game to 11 interval at 6", config(11, 0, 3), {{{6, 2}, -1, 0, {{6, 2}, "NGHỈ 60 GIÂY", "6-2"}}}},
      {"game point over interval",
       config(),
       {{{20, 19}, -1, 0, {{20, 19}, "GAME POINT", "20-19"}}, {{20, 20}, -1, 0, {{20, 20}, "", "20-20"}}}},
      {"match point with a game won",
       config(),
       {{{0, 0}, 0, 1, {{0, 0}, "", "0-0", {1, 0}, 2}}, {{20, 18}, -1, 0, {{20, 18}, "MATCH POINT", "20-18", {1, 0}, 2}}}},
      {"match point of one side beats game point of the other",
       config(),
       {{{0, 0}, 1, 1, {{0, 0}, "", "0-0", {0, 1}, 2}}, {{29, 29}, -1, 0, {{29, 29}, "MATCH POINT", "29-29", {0, 1}, 2}}}},
      {"match won in two",
       config(),
       {{{0, 0}, 0, 1, {{0, 0}, "", "0-0", {1, 0}, 2}}, {{21, 15}, -1, 0, {{21, 15}, "", "21-15", {2, 0}, 2, 0}}}},
      {"match won in three at the cap",
       config(),
       {{{0, 0}, 0, 1, {}}, {{0, 0}, 1, 1, {{0, 0}, "", "0-0", {1, 1}, 3}},
        {{29, 30}, -1, 0, {{29, 30}, "", "30-29", {1, 2}, 3, 1}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    State st = match(c.cfg);
    for (size_t i = 0; i < c.steps.size(); i++) {
      SCOPED_TRACE(i);
      const Step& s = c.steps[i];
      for (int g = 0; g < s.games; g++) winGame(badminton(), st, s.gamesFor);
      // Rallies only add points, so the targets within a game must not go down. A target such as
      // 30-29 wins the game, which is why the state is then expected at 0-0.
      if (s.games == 0) reach(badminton(), st, s.reachScore[0], s.reachScore[1]);
      // An empty callout marks a step that only prepares the next one and expects nothing.
      if (s.want.callout.empty()) continue;
      EXPECT_EQ(st.score, s.want.score);
      EXPECT_EQ(st.notice, s.want.notice);
      EXPECT_EQ(st.callout, s.want.callout);
      EXPECT_EQ(st.wins, s.want.wins);
      EXPECT_EQ(st.gameNo, s.want.gameNo);
      EXPECT_EQ(st.winner, s.want.winner);
      // Game and match points are told by the notice alone; these flags stay false even at match
      // point.
      EXPECT_EQ(st.pointFor, (std::array<bool, 2>{false, false}));
    }
  }
}

TEST(Badminton, GameResultsAndServe) {
  State st = match();
  reach(badminton(), st, 29, 29);
  // 29-30 ends the game at the cap with a lead of one. The side that won this last rally serves
  // first in the next game.
  ASSERT_TRUE(badminton().Apply(st, cmd("rally", 1)).ok());
  ASSERT_EQ(st.games.size(), 1u);
  EXPECT_EQ(st.games[0], (GameResult{{29, 30}, 1}));
  EXPECT_EQ(st.server, (Server{1, 1}));
  // A streak does not carry over into the next game, so the first rally there counts as 1.
  EXPECT_EQ(st.streak, (Streak{0, 0}));
  ASSERT_TRUE(badminton().Apply(st, cmd("rally", 0)).ok());
  EXPECT_EQ(st.server, (Server{0, 1}));
  EXPECT_EQ(st.streak, (Streak{0, 1}));
  EXPECT_EQ(st.callout, "1-0");
}

// Apply works on the caller's state, so it has to refuse a command before changing anything; a
// partial edit would outlive the error.
TEST(Badminton, RefusalsLeaveTheStateAlone) {
  State st = match(config(21, 30, 1));
  // With best of 1, a single game finishes the match.
  winGame(badminton(), st, 0);
  ASSERT_EQ(st.winner, 0);
  struct Case {
    const char* name;
    State st;
    Command c;
    std::string err;
  } cases[] = {
      {"rally for side 2", match(), cmd("rally", 2), "invalid command"},
      {"rally for side -1", match(), cmd("rally", -1), "invalid command"},
      {"rally after the match", st, cmd("rally", 1), "match is over"},
      {"timeout after the match", st, cmd("timeout", 1), "match is over"},
      {"reset after the match", st, cmd("reset_game"), "match is over"},
      {"server for side 3", match(), cmd("set_server", 3), "invalid command"},
      {"unknown type", match(), cmd("frame", 0), "invalid command: \"frame\""},
      {"football command", match(), cmd("goal", 0), "invalid command: \"goal\""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    State before = c.st;
    EXPECT_EQ(errorText(badminton().Apply(c.st, c.c)), c.err);
    EXPECT_TRUE(c.st == before);
  }
  // Unlike rallies, timeouts and resets, the server can still be set after the match. The callout
  // is built again from the new server, so the final 21-0 reads "0-21".
  ASSERT_TRUE(badminton().Apply(st, cmd("set_server", 1)).ok());
  EXPECT_EQ(st.server, (Server{1, 1}));
  EXPECT_EQ(st.callout, "0-21");
  EXPECT_EQ(st.notice, "");
}

TEST(Badminton, TimeoutClock) {
  State st = match();
  // The last argument is the command's time in milliseconds. Each side has one timeout per game,
  // so the second request for side 1 below is refused.
  ASSERT_TRUE(badminton().Apply(st, cmd("timeout", 1, 5000)).ok());
  EXPECT_EQ(st.notice, "TIME OUT");
  EXPECT_EQ(st.timeouts, (Pair{0, 1}));
  ASSERT_EQ(st.events.size(), 1u);
  EXPECT_EQ(st.events[0].type, "timeout");
  EXPECT_EQ(st.events[0].period, 1);
  EXPECT_TRUE(st.clocks[0].running);
  EXPECT_EQ(errorText(badminton().Apply(st, cmd("timeout", 1, 6000))), "invalid command: no timeouts left");

  // A running timeout ends with the next rally...
  ASSERT_TRUE(badminton().Apply(st, cmd("rally", 0, 20000)).ok());
  EXPECT_FALSE(st.clocks[0].running);
  EXPECT_EQ(st.clocks[0].baseMs, 60000);
  // ...while a paused one keeps its value.
  ASSERT_TRUE(badminton().Apply(st, cmd("timeout", 0, 30000)).ok());
  // The clock started at 30000 and is paused at 40000, so 10000 of its 60000 ms are used. The
  // rally resets only a running clock, and 50000 must remain.
  st.clocks[0].Pause(40000);
  ASSERT_TRUE(badminton().Apply(st, cmd("rally", 0, 50000)).ok());
  EXPECT_EQ(st.clocks[0].baseMs, 50000);

  // A new game gives the timeouts back and resets the clock.
  winGame(badminton(), st, 0);
  EXPECT_EQ(st.timeouts, (Pair{0, 0}));
  EXPECT_EQ(st.clocks[0].baseMs, 60000);
}

TEST(Badminton, ResetGameKeepsTheServer) {
  State st = match();
  winGame(badminton(), st, 1);
  reach(badminton(), st, 5, 3);
  // Side 1 won the first game and so served first in this one. Having side 0 serve now shows that
  // the reset keeps the current server and does not go back to the one who began the game.
  ASSERT_EQ(st.server.team, 0);
  ASSERT_TRUE(badminton().Apply(st, cmd("reset_game")).ok());
  EXPECT_EQ(st.score, (Pair{0, 0}));
  EXPECT_EQ(st.server, (Server{0, 1}));
  EXPECT_EQ(st.gameNo, 2);
  EXPECT_EQ(st.wins, (Pair{0, 1}));
  EXPECT_EQ(st.games.size(), 1u);
}

TEST(Badminton, HugeScoresFromAFileDoNotWrap) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  State st = match();
  // Play cannot reach such scores, so they are set directly. Adding a point to the largest value,
  // or taking the difference of the two, would overflow a signed integer; the arithmetic has to
  // stop at the limits instead.
  st.score = {kMax, std::numeric_limits<int64_t>::min()};
  ASSERT_TRUE(badminton().Apply(st, cmd("rally", 0)).ok());
  EXPECT_EQ(st.winner, -1);  // the game was won at the saturated score
  EXPECT_EQ(st.wins[0], 1);
}

TEST(Badminton, JsonRoundTrip) {
  State st = match();
  winGame(badminton(), st, 0);
  ASSERT_TRUE(badminton().Apply(st, cmd("timeout", 1, 123)).ok());
  reach(badminton(), st, 11, 4);
  st.label = "Chung kết";
  st.link = Link{"t1", "m3"};
  base::Json j = toJson(st);
  // The list fixes both the set of keys and their order. Fields with nothing in them, such as
  // cards, are written too.
  EXPECT_EQ(play::keys(j), (std::vector<std::string>{"config", "teams", "score", "server", "gameNo", "games", "wins",
                                                      "winner", "period", "timeouts", "cards", "events", "clocks",
                                                      "label", "link", "callout", "notice", "pointFor", "added",
                                                      "streak", "stats", "possession", "serverNumbers"}));
  // The period of an event is the game number: the timeout was called in game 2. "at" repeats the
  // time of the command.
  EXPECT_EQ(base::dumpJSON(j["events"]), R"([{"type":"timeout","team":1,"minute":0,"period":2,"at":123}])");
  EXPECT_EQ(base::dumpJSON(j["games"]), R"([{"score":[21,0],"winner":0}])");
  play::expectRoundTrip(st);
}

class BadmintonStore : public play::StoreTest {};

TEST_F(BadmintonStore, UndoGivesBackEachState) {
  Config c = config(11, 0, 3);
  // match() picks the badminton rules itself, but start() gets only a config, so the sport must be
  // named in it.
  c.sport = "badminton";
  start(c);
  std::vector<Command> plays;
  // These rallies lead to 10-10, where neither side has won a game to 11.
  for (int side : play::path(0, 0, 10, 10)) plays.push_back(cmd("rally", side));
  // 11-10 leads by one, so the game goes on; the next rally makes 12-10 and wins by two, below the
  // derived cap of 20.
  plays.push_back(cmd("rally", 0));  // 11-10
  plays.push_back(cmd("rally", 0));  // game 1
  plays.push_back(cmd("set_server", 1));
  plays.push_back(cmd("rally", 1));
  plays.push_back(cmd("reset_game"));
  // The game win and reset_game both clear the score, so undoing them must bring back a whole
  // earlier state; taking a point off would not do.
  expectUndoWalk(plays);
}

}  // namespace
}  // namespace quarro::sport
