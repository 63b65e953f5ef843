/*
 * Plays pickleball matches through NewState and Apply and reads the resulting state. Scores are
 * reached by replaying rallies, so server, callout, notice and streak come from the rules and are
 * not set by hand. Both scoring modes are covered: under side-out only the serving side can score,
 * under rally scoring the winner of each rally does. Refused commands are compared with a copy
 * taken before, because they must change nothing.
 */
#include <gtest/gtest.h>

#include "sport/rules.h"

namespace quarro::sport {
namespace {

// Get returns null for an unknown id, so this relies on the sport being registered, which the
// registry tests check.
const Rules& pb() { return *Get("pickleball"); }

// Overrides only format, scoring and length. The expected numbers below therefore rest on the
// published defaults: games to 11, won by 2, with two timeouts a side.
State newMatch(std::string format = "doubles", std::string scoring = "sideout", int64_t bestOf = 3) {
  Config c = pb().Info().defaults;
  c.format = std::move(format);
  c.scoring = std::move(scoring);
  c.bestOf = bestOf;
  Teams t;
  t[0].name = "ĐỘI A";
  t[1].name = "ĐỘI B";
  return pb().NewState(c, t);
}

// team is the side that won the rally, not the one that served. The time is handed in through At,
// which keeps the clock tests independent of the real time.
Command rally(int64_t team, int64_t at = 0, bool serveClock = false) {
  Command c{.type = "rally", .team = team};
  c.At = at;
  c.ServeClock = serveClock;
  return c;
}

void rallies(State& st, const std::vector<int>& winners) {
  // ASSERT in a helper returns from the helper only, so after a refused rally the failure is
  // reported but the calling test goes on.
  for (int w : winners) ASSERT_TRUE(pb().Apply(st, rally(w)).ok());
}

TEST(Pickleball, Normalize) {
  Config c;
  c.format = "triples";
  c.scoring = "whatever";
  c.gameTo = 0;
  c.winBy = -1;
  c.cap = 15;
  c.bestOf = 4;
  c.timeouts = 9;
  c.decidingTo = 7;
  c.shotSec = 5;
  // NewState repairs the config field by field: a bad value falls back to its default and the good
  // ones next to it stay. Here 4 is not among the offered lengths 1, 3 and 5, so bestOf becomes 3,
  // while decidingTo 7 and shotSec 5 are kept.
  Config n = pb().NewState(c, {}).config;
  EXPECT_EQ(n.sport, "pickleball");
  EXPECT_EQ(n.format, "doubles");
  EXPECT_EQ(n.scoring, "sideout");
  EXPECT_EQ(n.gameTo, 11);
  EXPECT_EQ(n.winBy, 2);
  EXPECT_EQ(n.cap, 0);
  EXPECT_EQ(n.bestOf, 3);
  EXPECT_EQ(n.timeouts, 2);
  EXPECT_EQ(n.decidingTo, 7);
  EXPECT_EQ(n.shotSec, 5);
  c.format = "singles";
  c.scoring = "rally";
  c.gameTo = 15;
  c.bestOf = 5;
  // The remaining odd fields of c are still in place, so this also shows that they do not drag the
  // valid ones back to defaults.
  n = pb().NewState(c, {}).config;
  EXPECT_EQ(n.format, "singles");
  EXPECT_EQ(n.scoring, "rally");
  EXPECT_EQ(n.gameTo, 15);
  EXPECT_EQ(n.bestOf, 5);
}

TEST(Pickleball, NewMatch) {
  State st = newMatch();
  // The side that opens a doubles game starts with server number 2, so it has one server, not two,
  // before the serve goes over.
  EXPECT_EQ(st.server, (Server{0, 2}));
  EXPECT_EQ(st.callout, "0-0-2");
  EXPECT_EQ(st.notice, "");
  EXPECT_TRUE(st.serverNumbers);
  EXPECT_EQ(st.gameNo, 1);
  EXPECT_EQ(st.winner, -1);
  ASSERT_EQ(st.clocks.size(), 2u);
  // The first 60000 is the time left and the last one is the length that a reset goes back to.
  EXPECT_EQ(st.clocks[0], (Clock{"timeout", "down", 60000, false, 0, 60000}));
  EXPECT_EQ(st.clocks[1], (Clock{"serve", "down", 10000, false, 0, 10000}));
  EXPECT_EQ(st.teams[0].name, "ĐỘI A");

  State singles = newMatch("singles");
  EXPECT_EQ(singles.server, (Server{0, 1}));
  EXPECT_EQ(singles.callout, "0-0");
  EXPECT_FALSE(singles.serverNumbers);
  // Server numbers belong to side-out doubles; rally scoring has none even in doubles.
  EXPECT_FALSE(newMatch("doubles", "rally").serverNumbers);
}

TEST(Pickleball, ScoringSequences) {
  struct Case {
    const char* name;
    std::string format, scoring;
    std::vector<int> winners;
    Pair score;
    Server server;
    // The serving side's score comes first, so this can read the other way round than score: {10,
    // 9} with side 1 serving is called 9-10.
    std::string callout;
    std::string notice;
    std::array<bool, 2> pointFor;
  };
  // Winners {0, 1, 1} in doubles go like this: side 0 serves and scores, 1-0; side 1 wins and
  // takes the serve as number 1 without a point; side 1 scores, 1-1, called 1-1-1. In the pair of
  // cases at 10-9, game point exists only while side 0 serves, because under side-out scoring it
  // cannot score otherwise.
  const std::vector<Case> cases = {
      {"doubles: receiver wins at 0-0-2, side out", "doubles", "sideout", {1}, {0, 0}, {1, 1}, "0-0-1", "", {}},
      {"doubles: first server loses, partner serves", "doubles", "sideout", {1, 0}, {0, 0}, {1, 2}, "0-0-2", "", {}},
      {"doubles: second server loses, side out", "doubles", "sideout", {1, 0, 0}, {0, 0}, {0, 1}, "0-0-1", "", {}},
      {"doubles: server scores", "doubles", "sideout", {0, 0}, {2, 0}, {0, 2}, "2-0-2", "", {}},
      {"doubles: callout puts the server first", "doubles", "sideout", {0, 1, 1}, {1, 1}, {1, 1}, "1-1-1", "", {}},
      {"singles: receiver only takes the serve", "singles", "sideout", {1}, {0, 0}, {1, 1}, "0-0", "", {}},
      {"singles: serve back", "singles", "sideout", {1, 1, 0}, {0, 1}, {0, 1}, "0-1", "", {}},
      {"rally: every rally scores", "doubles", "rally", {1, 1, 0}, {1, 2}, {0, 1}, "1-2", "", {}},
      {"rally: the receiver takes the serve with number 1", "doubles", "rally", {1}, {0, 1}, {1, 1}, "1-0", "", {}},
      {"side-out game point for the server", "singles", "sideout",
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0}, {10, 9}, {0, 1}, "10-9", "GAME POINT",
       {true, false}},
      {"the same score with the other side serving", "singles", "sideout",
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 1}, {10, 9}, {1, 1}, "9-10", "", {}},
      {"rally scoring: the receiver can win too", "singles", "rally",
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {10, 9}, {1, 1}, "9-10", "GAME POINT",
       {true, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    State st = newMatch(c.format, c.scoring);
    rallies(st, c.winners);
    EXPECT_EQ(st.score, c.score);
    EXPECT_EQ(st.server, c.server);
    EXPECT_EQ(st.callout, c.callout);
    EXPECT_EQ(st.notice, c.notice);
    EXPECT_EQ(st.pointFor, c.pointFor);
  }
}

TEST(Pickleball, GamesAndMatch) {
  State st = newMatch("doubles", "rally");
  // Ten points leave side 0 one short of 11, which raises the notice; the next rally closes the
  // game and clears the score.
  rallies(st, std::vector<int>(10, 0));
  EXPECT_EQ(st.notice, "GAME POINT");
  rallies(st, {0});
  ASSERT_EQ(st.games.size(), 1u);
  EXPECT_EQ(st.games[0], (GameResult{{11, 0}, 0}));
  EXPECT_EQ(st.wins, (Pair{1, 0}));
  EXPECT_EQ(st.gameNo, 2);
  EXPECT_EQ(st.score, (Pair{0, 0}));
  EXPECT_EQ(st.server, (Server{1, 1}));  // side 1 opens game 2 whoever won game 1
  EXPECT_EQ(st.streak, (Streak{0, 0}));

  rallies(st, std::vector<int>(5, 0));
  rallies(st, std::vector<int>(5, 0));
  // Side 0 already has one game of a best of three, so the same 10-0 is now a match point.
  EXPECT_EQ(st.notice, "MATCH POINT");
  EXPECT_EQ(st.pointFor, (std::array<bool, 2>{true, false}));
  rallies(st, {0});
  EXPECT_EQ(st.winner, 0);
  EXPECT_EQ(st.wins, (Pair{2, 0}));
  EXPECT_EQ(st.notice, "");
  EXPECT_EQ(st.pointFor, (std::array<bool, 2>{false, false}));
  // The last game's score stays in place once the match is decided, whereas an earlier game is
  // cleared for the next one.
  EXPECT_EQ(st.callout, "11-0");

  State before = st;
  for (const char* type : {"rally", "timeout", "reset_game"}) {
    SCOPED_TRACE(type);
    auto r = pb().Apply(st, Command{.type = type});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "match is over");
    EXPECT_EQ(st, before);
  }
  // Setting the server is still accepted after the match, unlike the three commands above.
  Command ss{.type = "set_server", .team = 1, .number = 1};
  EXPECT_TRUE(pb().Apply(st, ss).ok());
  EXPECT_EQ(st.server, (Server{1, 1}));
}

TEST(Pickleball, SideOutGameEndsOnServe) {
  State st = newMatch();
  // Side 0 serves at 0-0-2 and wins 11 straight rallies.
  rallies(st, std::vector<int>(11, 0));
  ASSERT_EQ(st.games.size(), 1u);
  EXPECT_EQ(st.games[0].score, (Pair{11, 0}));
  // Under side-out scoring the second game opens with number 2 as well, where rally scoring gives
  // number 1.
  EXPECT_EQ(st.server, (Server{1, 2}));
  EXPECT_EQ(st.callout, "0-0-2");
}

TEST(Pickleball, DecidingGameTarget) {
  Config c = pb().Info().defaults;
  c.scoring = "rally";
  c.decidingTo = 15;
  State st = pb().NewState(c, {});
  // One game to each side makes the third game the deciding one, the only game in which decidingTo
  // applies.
  rallies(st, std::vector<int>(11, 0));
  rallies(st, std::vector<int>(11, 1));
  EXPECT_EQ(st.gameNo, 3);
  // 11-0 would win an ordinary game, but the target is now 15, so the match goes on until 14-0
  // gives match point.
  rallies(st, std::vector<int>(11, 0));
  EXPECT_EQ(st.winner, -1);
  rallies(st, std::vector<int>(3, 0));
  EXPECT_EQ(st.notice, "MATCH POINT");
  rallies(st, {0});
  EXPECT_EQ(st.winner, 0);
  EXPECT_EQ(st.games[2].score, (Pair{15, 0}));
}

TEST(Pickleball, ServeClock) {
  State st = newMatch();
  ASSERT_TRUE(pb().Apply(st, rally(0, 5000, true)).ok());
  const Clock* serve = st.FindClock("serve");
  EXPECT_TRUE(serve->running);
  EXPECT_EQ(serve->startedAt, 5000);
  EXPECT_EQ(serve->baseMs, 10000);
  ASSERT_TRUE(pb().Apply(st, rally(0, 7000, false)).ok());
  // Looked up again because Apply may have changed the clock list that the old pointer refers to.
  serve = st.FindClock("serve");
  EXPECT_FALSE(serve->running);
  // The rally at 7000 comes 2000 ms after the start. The clock goes back to its full 10000 instead
  // of keeping the 8000 that were left.
  EXPECT_EQ(serve->baseMs, 10000);

  // The rally that ends a game does not start the serve clock.
  State g = newMatch("singles", "rally");
  rallies(g, std::vector<int>(10, 0));
  ASSERT_TRUE(pb().Apply(g, rally(0, 9000, true)).ok());
  EXPECT_EQ(g.gameNo, 2);
  EXPECT_FALSE(g.FindClock("serve")->running);
}

TEST(Pickleball, TimeoutsAndTheirClock) {
  State st = newMatch();
  Command to{.type = "timeout", .team = 1};
  to.At = 1000;
  ASSERT_TRUE(pb().Apply(st, to).ok());
  EXPECT_EQ(st.notice, "TIME OUT");
  EXPECT_TRUE(st.FindClock("timeout")->running);
  ASSERT_TRUE(pb().Apply(st, to).ok());
  // Side 1 has used both of its timeouts, so the third is refused.
  auto r = pb().Apply(st, to);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "invalid command: no timeouts left");
  // A rally ends a running timeout.
  ASSERT_TRUE(pb().Apply(st, rally(0)).ok());
  EXPECT_FALSE(st.FindClock("timeout")->running);
  EXPECT_EQ(st.FindClock("timeout")->baseMs, 60000);
  EXPECT_EQ(st.timeouts, (Pair{0, 2}));
  // A new game gives the timeouts back.
  rallies(st, std::vector<int>(11, 0));
  // Side 0 already won one rally above, so ten of these eleven end the game and the last is played
  // in game 2.
  EXPECT_EQ(st.gameNo, 2);
  EXPECT_EQ(st.timeouts, (Pair{0, 0}));
}

TEST(Pickleball, SetServerAndResetGame) {
  State singles = newMatch("singles");
  ASSERT_TRUE(pb().Apply(singles, Command{.type = "set_server", .team = 1, .number = 2}).ok());
  // Singles has one server per side, so the requested number 2 is turned into 1 and not refused.
  EXPECT_EQ(singles.server, (Server{1, 1}));
  EXPECT_EQ(singles.callout, "0-0");

  State st = newMatch();
  ASSERT_TRUE(pb().Apply(st, Command{.type = "set_server", .team = 1, .number = 1}).ok());
  EXPECT_EQ(st.server, (Server{1, 1}));
  EXPECT_EQ(st.callout, "0-0-1");
  for (auto bad : {Command{.type = "set_server", .team = 2, .number = 1},
                   Command{.type = "set_server", .team = 0, .number = 3},
                   Command{.type = "set_server", .team = -1, .number = 1}}) {
    State before = st;
    auto r = pb().Apply(st, bad);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "invalid command");
    EXPECT_EQ(st, before);
  }

  State g = newMatch("doubles", "rally");
  rallies(g, std::vector<int>(11, 0));
  rallies(g, {0, 0, 1});
  ASSERT_TRUE(pb().Apply(g, Command{.type = "reset_game"}).ok());
  // Only the running game is reset: game 1 stays recorded, and side 1 serves again as it did when
  // game 2 opened.
  EXPECT_EQ(g.gameNo, 2);
  EXPECT_EQ(g.games.size(), 1u);
  EXPECT_EQ(g.score, (Pair{0, 0}));
  EXPECT_EQ(g.server, (Server{1, 1}));
}

TEST(Pickleball, Refusals) {
  State st = newMatch();
  State before = st;
  struct Case {
    const char* name;
    Command cmd;
    std::string want;
  };
  // An unknown type is quoted in the message, even when it is empty, while a bad side gives the
  // bare text.
  const std::vector<Case> cases = {
      {"rally for side 2", Command{.type = "rally", .team = 2}, "invalid command"},
      {"rally for side -1", Command{.type = "rally", .team = -1}, "invalid command"},
      {"unknown type", Command{.type = "goal"}, "invalid command: \"goal\""},
      {"empty type", Command{}, "invalid command: \"\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = pb().Apply(st, c.cmd);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().is(ErrInvalidCommand));
    EXPECT_EQ(r.error().message(), c.want);
    // The cases share one state, so this also proves that no earlier refusal left a trace.
    EXPECT_EQ(st, before);
  }
}

TEST(Pickleball, StreakFollowsTheScorer) {
  State st = newMatch("singles", "rally");
  rallies(st, {0, 0, 0});
  // Holds the scoring side and the length of its run; a point for the other side starts again at
  // 1.
  EXPECT_EQ(st.streak, (Streak{0, 3}));
  rallies(st, {1});
  EXPECT_EQ(st.streak, (Streak{1, 1}));
  // Under side-out scoring a lost serve scores nothing and keeps the streak.
  State so = newMatch("singles");
  rallies(so, {0, 0, 1});
  EXPECT_EQ(so.streak, (Streak{0, 2}));
}

}  // namespace
}  // namespace quarro::sport
