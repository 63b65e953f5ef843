/*
 * Tests the sport registry and the functions the sports share: game targets, point notices,
 * finishing a game, timeouts, clocks and cloning. The shared functions are called directly on
 * small hand-built states, so a test sets only the fields that matter to it. They change the state
 * in place, and the clock ones take the time from the command's At field, which makes elapsed time
 * exact.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "sport/rules.h"

namespace quarro::sport {
namespace {

TEST(Registry, ListIsSortedAndComplete) {
  auto list = List();
  ASSERT_FALSE(list.empty());
  EXPECT_TRUE(std::is_sorted(list.begin(), list.end(), [](const Info& a, const Info& b) { return a.id < b.id; }));
  for (const auto& i : list) {
    SCOPED_TRACE(i.id);
    // Checks both ways in: an id from List must lead Get to the rules that report the same id.
    const Rules* r = Get(i.id);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Info().id, i.id);
    EXPECT_FALSE(i.name.empty());
    EXPECT_FALSE(i.pointCommand.empty());
    // A new match of every sport normalises its own id into the config.
    EXPECT_EQ(r->NewState(i.defaults, Teams{}).config.sport, i.id);
  }
  EXPECT_NE(Get("pickleball"), nullptr);
  // Unknown and empty ids give null, so a caller with an id from outside has to check the result.
  EXPECT_EQ(Get("chess"), nullptr);
  EXPECT_EQ(Get(""), nullptr);
}

TEST(Registry, TheFiveSports) {
  std::vector<std::string> ids;
  for (const auto& i : List()) {
    ids.push_back(i.id);
    SCOPED_TRACE(i.id);
    // Football is the one sport with period lengths to choose from, and it offers no game target
    // or number of games.
    EXPECT_EQ(!i.periodMinOptions.empty(), i.id == "football");
    if (i.id == "football") {
      EXPECT_TRUE(i.gameToOptions.empty());
      EXPECT_TRUE(i.bestOfOptions.empty());
    }
  }
  // Fixes the order as well as the members, so a new sport has to be added here at its sorted
  // place.
  EXPECT_EQ(ids, (std::vector<std::string>{"badminton", "billiards", "football", "pickleball", "volleyball"}));
}

TEST(Registry, PickleballInfo) {
  Info i = Get("pickleball")->Info();
  EXPECT_EQ(i.name, "Pickleball");
  EXPECT_EQ(i.gameToOptions, (std::vector<int64_t>{11, 15, 21}));
  EXPECT_EQ(i.bestOfOptions, (std::vector<int64_t>{1, 3, 5}));
  EXPECT_EQ(i.scoringModes, (std::vector<std::string>{"sideout", "rally"}));
  EXPECT_TRUE(i.periodMinOptions.empty());
  EXPECT_EQ(i.pointLabel, "thắng rally");
  EXPECT_TRUE(i.Has("serveclock"));
  EXPECT_FALSE(i.scoreIsResult);
  // The set-up forms show the defaults, so a new match keeps them as they are.
  Config d = i.defaults;
  // The defaults carry an empty sport, which NewState fills in. Nothing else may change, or a form
  // would show a value other than the one the match uses.
  d.sport = "pickleball";
  EXPECT_EQ(Get("pickleball")->NewState(i.defaults, Teams{}).config, d);
}

// Bypasses NewState, so no sport normalises the numbers and settings that no sport offers can be
// tried.
State rallyState(int64_t gameTo, int64_t winBy, int64_t cap, int64_t bestOf, int64_t decidingTo) {
  State st;
  st.config.gameTo = gameTo;
  st.config.winBy = winBy;
  st.config.cap = cap;
  st.config.bestOf = bestOf;
  st.config.decidingTo = decidingTo;
  return st;
}

TEST(SharedRules, GameWonAndDecidingGame) {
  State st = rallyState(21, 2, 0, 3, 15);
  EXPECT_EQ(effective(st).gameTo, 21);
  // Game 3 is the last possible one of a best of three, so the target drops from 21 to 15.
  st.gameNo = 3;
  EXPECT_EQ(effective(st).gameTo, 15);
  // With a lead of 2 needed, 15-13 wins and 15-14 does not, although both reach the target.
  EXPECT_TRUE(gameWon(15, 13, effective(st)));
  EXPECT_FALSE(gameWon(15, 14, effective(st)));
  // 0 means that the deciding game has no target of its own and uses gameTo.
  st.config.decidingTo = 0;
  EXPECT_EQ(effective(st).gameTo, 21);
  st.config.decidingTo = 15;
  st.config.bestOf = 1;
  st.gameNo = 1;
  EXPECT_EQ(effective(st).gameTo, 21);  // a single game is not a deciding game

  Config c = rallyState(21, 2, 30, 3, 0).config;
  // Reaching the cap wins by a single point, so 30-29 is enough while 29-28 still lacks the second
  // point of lead.
  EXPECT_TRUE(gameWon(30, 29, c));
  EXPECT_FALSE(gameWon(29, 28, c));
  EXPECT_TRUE(gameWon(21, 19, c));
  // A lead of 20 does not help below the target of 21.
  EXPECT_FALSE(gameWon(20, 0, c));
  // Scores from a damaged file never overflow the lead.
  EXPECT_TRUE(gameWon(std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min(), c));
}

TEST(SharedRules, PointNotice) {
  // The callback tells whether a side could score on the next rally. Side-out scoring would answer
  // true for the server only.
  auto always = [](int) { return true; };
  struct Case {
    const char* name;
    Pair score;
    Pair wins;
    int64_t cap;
    int64_t winner;
    std::string want;
    std::array<bool, 2> wantFor;
  };
  // At 11-11 with a cap of 12, the next point wins for either side, so both have game point;
  // without the cap neither would. If side 1 also has one game of a best of three, its match point
  // sets the wording, while pointFor still lists both sides.
  const std::vector<Case> cases = {
      {"10-9 game point", {10, 9}, {0, 0}, 0, -1, "GAME POINT", {true, false}},
      {"10-10 nobody", {10, 10}, {0, 0}, 0, -1, "", {false, false}},
      {"cap 12 at 11-11 both", {11, 11}, {0, 0}, 12, -1, "GAME POINT", {true, true}},
      {"match point of side 1 beats game point of side 0", {11, 11}, {0, 1}, 12, -1, "MATCH POINT", {true, true}},
      {"match point", {10, 5}, {1, 0}, 0, -1, "MATCH POINT", {true, false}},
      {"decided", {10, 5}, {1, 0}, 0, 0, "", {false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    State st = rallyState(11, 2, c.cap, 3, 0);
    st.score = c.score;
    st.wins = c.wins;
    st.winner = c.winner;
    EXPECT_EQ(pointNotice(always, st), c.want);
    EXPECT_EQ(pointFor(always, st), c.wantFor);
  }
  State st = rallyState(11, 2, 0, 3, 0);
  st.score = {10, 9};
  // Only side 1 may score here, and its next point makes 10-10, so the 10 of side 0 raises no
  // notice.
  EXPECT_EQ(pointNotice([](int side) { return side == 1; }, st), "");
}

TEST(SharedRules, FinishGame) {
  State st = rallyState(11, 2, 0, 3, 0);
  st.score = {11, 9};
  int started = 0;
  // The callback opens the next game and may clear the score, so the finished game must be
  // recorded before it runs. The 11-9 checked below would be 0-0 otherwise.
  finishGame(st, 0, [&](State& s) {
    started++;
    s.score = {0, 0};
  });
  EXPECT_EQ(st.games.size(), 1u);
  EXPECT_EQ(st.games[0].score, (Pair{11, 9}));
  EXPECT_EQ(st.wins, (Pair{1, 0}));
  EXPECT_EQ(st.gameNo, 2);
  EXPECT_EQ(st.winner, -1);
  EXPECT_EQ(started, 1);
  st.score = {11, 3};
  // The second win decides a best of three, so gameNo stays at 2 and the callback must not run.
  finishGame(st, 0, [&](State&) { started++; });
  EXPECT_EQ(st.winner, 0);
  EXPECT_EQ(st.gameNo, 2);
  EXPECT_EQ(started, 1);
  State single = rallyState(7, 1, 0, 1, 0);
  // The first game ends a best of one, so no callback is needed. The score is still empty, which
  // shows that the winner comes from the argument and not from the points.
  finishGame(single, 1, nullptr);
  EXPECT_EQ(single.winner, 1);
}

// One timeout is allowed, and the serve clock runs with 4000 ms left, so both its stopping and its
// refilling can be seen.
State timeoutState() {
  State st;
  st.config.timeouts = 1;
  st.gameNo = 2;
  st.clocks = {newClock("timeout", "down", 60000), newClock("serve", "down", 10000)};
  st.clocks[1].baseMs = 4000;
  st.clocks[1].running = true;
  return st;
}

TEST(SharedRules, TakeTimeout) {
  State st = timeoutState();
  Command cmd{.type = "timeout", .team = 1};
  cmd.At = 5000;
  ASSERT_TRUE(takeTimeout(st, cmd).ok());
  EXPECT_EQ(st.timeouts, (Pair{0, 1}));
  ASSERT_EQ(st.events.size(), 1u);
  EXPECT_EQ(st.events[0].type, "timeout");
  EXPECT_EQ(st.events[0].team, 1);
  // The event's period is the current game number.
  EXPECT_EQ(st.events[0].period, 2);
  EXPECT_EQ(st.events[0].at, 5000);
  EXPECT_TRUE(st.clocks[0].running);
  EXPECT_EQ(st.clocks[0].startedAt, 5000);
  EXPECT_EQ(st.clocks[0].baseMs, 60000);
  // A timeout also stops the serve clock and puts it back to its full 10000, so the next serve
  // does not start with the old 4000.
  EXPECT_FALSE(st.clocks[1].running);
  EXPECT_EQ(st.clocks[1].baseMs, 10000);
  EXPECT_EQ(st.notice, "TIME OUT");

  State before = st;
  auto err = takeTimeout(st, cmd);
  ASSERT_FALSE(err.ok());
  EXPECT_TRUE(err.error().is(ErrInvalidCommand));
  EXPECT_EQ(err.error().message(), "invalid command: no timeouts left");
  EXPECT_EQ(st, before);

  State over = timeoutState();
  over.winner = 0;
  // Side 0 has a timeout left, so this refusal can only come from the decided match.
  cmd.team = 0;
  err = takeTimeout(over, cmd);
  ASSERT_FALSE(err.ok());
  EXPECT_EQ(err.error().message(), "match is over");
  // A bad side is reported even though the match is over, so the side is checked first.
  cmd.team = 2;
  err = takeTimeout(over, cmd);
  EXPECT_EQ(err.error().message(), "invalid command");
}

TEST(SharedRules, TimeoutClockAtGameStartAndRally) {
  State st = timeoutState();
  st.timeouts = {1, 1};
  st.clocks[0].running = true;
  st.clocks[0].baseMs = 1;
  // A new game refills the timeout clock whatever its state. stopTimeoutClock below does so only
  // for a running one.
  newGameTimeouts(st);
  EXPECT_EQ(st.timeouts, (Pair{0, 0}));
  EXPECT_EQ(st.clocks[0].baseMs, 60000);
  EXPECT_FALSE(st.clocks[0].running);

  st.clocks[0].baseMs = 30000;  // paused mid-way: keeps its value
  stopTimeoutClock(st);
  EXPECT_EQ(st.clocks[0].baseMs, 30000);
  st.clocks[0].running = true;
  stopTimeoutClock(st);
  EXPECT_EQ(st.clocks[0].baseMs, 60000);
  EXPECT_FALSE(st.clocks[0].running);
}

TEST(ClockCommands, ApplyClock) {
  struct Case {
    const char* name;
    Command cmd;
    int64_t base;
    bool running;
    std::string err;
  };
  auto cmd = [](const char* type, const char* clock, int64_t value) {
    Command c{.type = type, .clock = clock, .value = value};
    c.At = 100000;
    return c;
  };
  // Results are held between 0 and the largest int64: 60000 - 90000 gives 0, and adding the
  // maximum to 60000 stays at the maximum instead of wrapping. A countdown already at 0 accepts
  // the start command but does not run.
  const std::vector<Case> cases = {
      {"start of a down clock at 0", cmd("clock_start", "zero", 0), 0, false, ""},
      {"set negative", cmd("clock_set", "timeout", -5000), 0, false, ""},
      {"add below zero", cmd("clock_add", "timeout", -90000), 0, false, ""},
      {"add pins at the maximum", cmd("clock_add", "timeout", std::numeric_limits<int64_t>::max()),
       std::numeric_limits<int64_t>::max(), false, ""},
      {"reset", cmd("clock_reset", "timeout", 0), 60000, false, ""},
      {"start", cmd("clock_start", "timeout", 0), 60000, true, ""},
      {"unknown clock", cmd("clock_start", "match", 0), 60000, false, "invalid command"},
      {"not a clock command", cmd("clock_stop", "timeout", 0), 60000, false, "invalid command"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    State st;
    st.clocks = {newClock("timeout", "down", 60000), newClock("zero", "down", 60000)};
    // Both clocks get a known value, so one case table can expect the time left after either
    // command.
    st.clocks[0].baseMs = 60000;
    st.clocks[1].baseMs = 0;
    st.notice = "GAME POINT";
    State before = st;
    auto r = ApplyClock(st, c.cmd);
    if (!c.err.empty()) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().message(), c.err);
      // A refused clock command must leave the state as it was.
      EXPECT_EQ(st, before);
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error().message();
    const Clock& k = *st.FindClock(c.cmd.clock);
    EXPECT_EQ(k.baseMs, c.base);
    EXPECT_EQ(k.running, c.running);
    // Clock commands do not touch the notice, so a game point stays shown while a clock is
    // changed.
    EXPECT_EQ(st.notice, "GAME POINT");
  }
  EXPECT_TRUE(IsClockCommand("clock_pause"));
  EXPECT_FALSE(IsClockCommand("clock"));
}

TEST(ClockCommands, PauseAfterTimeRanOut) {
  State st;
  st.clocks = {newClock("timeout", "down", 60000)};
  Command start{.type = "clock_start", .clock = "timeout"};
  start.At = 1000;
  ASSERT_TRUE(ApplyClock(st, start).ok());
  Command pause{.type = "clock_pause", .clock = "timeout"};
  // 61000 ms pass on a clock of 60000. The remainder would be -1000 and has to be stored as 0.
  pause.At = 1000 + 61000;
  ASSERT_TRUE(ApplyClock(st, pause).ok());
  EXPECT_EQ(st.clocks[0].baseMs, 0);
  EXPECT_FALSE(st.clocks[0].running);
}

TEST(ClockCommands, EnsureClocks) {
  State st;
  st.config.sport = "pickleball";
  // Has the timeout clock but lacks the serve clock. EnsureClocks must add what is missing for the
  // sport and keep what is there.
  st.clocks = {newClock("timeout", "down", 60000)};
  EnsureClocks(st);
  ASSERT_EQ(st.clocks.size(), 2u);
  EXPECT_EQ(st.clocks[1], (Clock{"serve", "down", 10000, false, 0, 10000}));
  // A second call finds both clocks and adds none, so it can be repeated on the same state.
  EnsureClocks(st);
  EXPECT_EQ(st.clocks.size(), 2u);
  State other;
  other.config.sport = "badminton";
  EnsureClocks(other);
  // Badminton needs no clocks, so nothing is added for it.
  EXPECT_TRUE(other.clocks.empty());
}

TEST(CloneTest, SharesNothing) {
  State st;
  st.teams[0].players = {"An"};
  st.shootout = Shootout{0, {}};
  State c = Clone(st);
  // Changes the copy in a nested list and inside the optional shoot-out; a shared list would show
  // the change in the original.
  c.teams[0].players.push_back("Bình");
  c.shootout->kicks[0].push_back(true);
  EXPECT_EQ(st.teams[0].players.size(), 1u);
  EXPECT_TRUE(st.shootout->kicks[0].empty());
}

}  // namespace
}  // namespace quarro::sport
