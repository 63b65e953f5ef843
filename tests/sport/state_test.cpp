/*
 * Checks the match state's value types on their own, without any rule set or store. The shootout
 * and clock tests walk tables of cases built by small factory functions, then compare the result
 * with a fixed expectation. Time enters as an argument in milliseconds, so no case depends on the
 * real clock. The state tests change one object step by step, and their later checks rely on the
 * earlier calls.
 */
#include <gtest/gtest.h>

#include <limits>

#include "sport/state.h"

namespace quarro::sport {
namespace {

// Scores and clocks must stop at this value, because going past it would be signed overflow, which
// C++ leaves undefined.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// Position 0 of the kicks holds side a and position 1 side b; true is a goal, false a miss.
Shootout kicks(int first, std::vector<bool> a, std::vector<bool> b) {
  Shootout s;
  s.first = first;
  s.kicks = {std::move(a), std::move(b)};
  return s;
}

// A shootout is decided once the trailing side cannot catch up with the kicks it has left. At 3-0
// after three each, side 1 can reach only 2 of its five, so side 0 has won. At 5-4 with six kicks
// against five, side 1 still has its answering kick, so nothing is decided.
TEST(Shootout, Decided) {
  struct Case {
    const char* name;
    Shootout s;
    // The winning side, or -1 while the shootout is open.
    int64_t want;
  };
  const std::vector<Case> cases = {
      {"3-0 after three each", kicks(0, {1, 1, 1}, {0, 0, 0}), 0},
      {"4-4 after five each", kicks(0, {1, 1, 1, 1, 0}, {1, 1, 1, 0, 1}), -1},
      {"5-4 after six each", kicks(0, {1, 1, 1, 1, 0, 1}, {1, 1, 1, 0, 1, 0}), 0},
      {"six against five", kicks(0, {1, 1, 1, 1, 0, 1}, {1, 1, 1, 0, 1}), -1},
      {"side 1 out of reach", kicks(1, {0, 0, 0}, {1, 1, 1, 1}), 1},
      {"five each, 3-2", kicks(0, {1, 1, 1, 0, 0}, {1, 1, 0, 0, 0}), 0},
      {"nothing kicked", kicks(0, {}, {}), -1},
      {"sudden death level", kicks(0, {1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1}), -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.s.Decided(), c.want);
  }
}

// A miss uses up a turn just as a goal does: the false kick hands the turn back to side 1 but adds
// nothing to Goals(0).
TEST(Shootout, NextAlternatesFromTheFirstKicker) {
  Shootout s = kicks(1, {}, {});
  EXPECT_EQ(s.Next(), 1);
  s.kicks[1].push_back(true);
  EXPECT_EQ(s.Next(), 0);
  s.kicks[0].push_back(false);
  EXPECT_EQ(s.Next(), 1);
  EXPECT_EQ(s.Goals(1), 1);
  EXPECT_EQ(s.Goals(0), 0);
}

Clock down(int64_t base, bool running = false, int64_t startedAt = 0) {
  return Clock{"timeout", "down", base, running, startedAt, 60000};
}
// The last field is the limit. A down clock resets to it; an up clock resets to 0 and may pass it,
// as the huge add shows.
Clock up(int64_t base, bool running = false, int64_t startedAt = 0) {
  return Clock{"match", "up", base, running, startedAt, 45 * 60000};
}

TEST(Clock, Operations) {
  struct Case {
    const char* name;
    Clock c;
    std::function<void(Clock&)> op;
    int64_t wantBase;
    bool wantRunning;
    int64_t valueAt;  // Value at time 10000
    int64_t wantValue;
  };
  // A running clock shows its base moved by the time since its start: base 5000 started at 8000
  // reads 3000 at 10000. Adding 1000 then must store 4000 and also move the start to 10000, or the
  // same reading would give 2000. The last case starts at the smallest int64, where a plain
  // subtraction of the start would itself overflow.
  const std::vector<Case> cases = {
      {"stopped value is base", down(5000), [](Clock&) {}, 5000, false, 10000, 5000},
      {"running down counts down", down(5000, true, 8000), [](Clock&) {}, 5000, true, 10000, 3000},
      {"running down stops at 0", down(5000, true, 0), [](Clock&) {}, 5000, true, 10000, 0},
      {"running up counts up", up(1000, true, 4000), [](Clock&) {}, 1000, true, 10000, 7000},
      {"clock before its start shows base", up(1000, true, 20000), [](Clock&) {}, 1000, true, 10000, 1000},
      {"reset down goes to limit", down(5, true, 1), [](Clock& c) { c.Reset(); }, 60000, false, 10000, 60000},
      {"reset up goes to 0", up(5, true, 1), [](Clock& c) { c.Reset(); }, 0, false, 10000, 0},
      {"set negative is 0 and stops", up(5, true, 1), [](Clock& c) { c.Set(-5000); }, 0, false, 10000, 0},
      {"pause keeps the value", down(5000, true, 8000), [](Clock& c) { c.Pause(10000); }, 3000, false, 10000, 3000},
      {"pause after time ran out is 0", down(5000, true, 0), [](Clock& c) { c.Pause(10000); }, 0, false, 10000, 0},
      {"start of a down clock at 0 does nothing", down(0), [](Clock& c) { c.Start(10000); }, 0, false, 10000, 0},
      {"start runs from now", down(5000), [](Clock& c) { c.Start(9000); }, 5000, true, 10000, 4000},
      {"add below 0 is 0", up(60000), [](Clock& c) { c.Add(10000, -90000); }, 0, false, 10000, 0},
      {"add keeps a running clock running", down(5000, true, 8000), [](Clock& c) { c.Add(10000, 1000); }, 4000, true,
       10000, 4000},
      {"huge add saturates", up(5000), [](Clock& c) { c.Add(10000, kMax); }, kMax, false, 10000, kMax},
      {"huge add to a running clock saturates", up(5000, true, 0), [](Clock& c) { c.Add(10000, kMax); }, kMax, true,
       10000, kMax},
      {"running far in the past saturates", up(kMax - 5, true, std::numeric_limits<int64_t>::min()), [](Clock&) {},
       kMax - 5, true, 10000, kMax},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The operation changes its clock, and the table is const, so each case works on a copy.
    Clock k = c.c;
    c.op(k);
    EXPECT_EQ(k.baseMs, c.wantBase);
    EXPECT_EQ(k.running, c.wantRunning);
    EXPECT_EQ(k.Value(c.valueAt), c.wantValue);
  }
}

TEST(State, AddPointKeepsTheStreak) {
  State st;
  addPoint(st, 1);
  addPoint(st, 1);
  EXPECT_EQ(st.streak.team, 1);
  EXPECT_EQ(st.streak.points, 2);
  addPoint(st, 0);
  EXPECT_EQ(st.streak.team, 0);
  EXPECT_EQ(st.streak.points, 1);
  EXPECT_EQ(st.score, (Pair{1, 2}));
  // One more point at the largest score must leave it there instead of wrapping to a negative
  // number.
  st.score[0] = kMax;
  addPoint(st, 0);
  EXPECT_EQ(st.score[0], kMax);
}

TEST(State, FindHelpers) {
  Team t;
  // Both players wear 7, so the lookup has to settle on the first in list order.
  t.squad = {{7, "An", "", true, false, ""}, {7, "Bình", "", false, false, ""}};
  ASSERT_NE(t.Find(7), nullptr);
  EXPECT_EQ(t.Find(7)->name, "An");
  EXPECT_EQ(t.Find(8), nullptr);

  State st;
  st.clocks = {down(1), up(2)};
  Clock* c = st.FindClock("match");
  ASSERT_NE(c, nullptr);
  // FindClock gives a pointer into the state's own list, so this write must show up in
  // st.clocks[1].
  c->baseMs = 99;
  EXPECT_EQ(st.clocks[1].baseMs, 99);
  EXPECT_EQ(st.FindClock("serve"), nullptr);

  Info i;
  i.features = {"serve", "timeouts"};
  EXPECT_TRUE(i.Has("serve"));
  // A feature matches only as a whole word; a prefix is not enough.
  EXPECT_FALSE(i.Has("serv"));
}

}  // namespace
}  // namespace quarro::sport
