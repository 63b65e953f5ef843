/*
 * Checks how New turns a Spec into a tournament: which matches each format lays out, which input
 * it refuses, and how entrants, config and points are recorded. The tests of New start from
 * spec(), change a few fields, and compare describe() text, single fields or the whole error
 * message. Smaller tests pin the parts a layout rests on: the bracket order of seeds, the round
 * names, and the seeded draw, which settles the order of entrants before ids and seeds are given
 * out. Champion is tested on a tournament whose fields are written directly.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "tournament/helpers.h"
#include "tournament/model.h"

namespace quarro::tournament {
namespace {

using ::testing::ElementsAre;
using testing::describe;
using testing::spec;

// Each size can be derived from the one before: every seed s is followed by size + 1 - s. From 1,
// 4, 2, 3 the bracket of 8 becomes 1 8, 4 5, 2 7, 3 6, so the two in a pair sum to 9. Seeds 1 and
// 2 stay in opposite halves and can meet only in the final. Neighbours are first-round opponents,
// so a change here moves the expected knockout layouts below as well.
TEST(SeedOrder, BestSeedsMeetLast) {
  EXPECT_THAT(seedOrder(1), ElementsAre(1));
  EXPECT_THAT(seedOrder(2), ElementsAre(1, 2));
  EXPECT_THAT(seedOrder(4), ElementsAre(1, 4, 2, 3));
  EXPECT_THAT(seedOrder(8), ElementsAre(1, 8, 4, 5, 2, 7, 3, 6));
}

// The arguments are the round, counted from 1, and the number of rounds. Only the last three
// rounds have a name of their own: of 7 rounds, 5 to 7 are named and round 4 is still "Vòng 4".
TEST(RoundLabel, CountsBackFromTheFinal) {
  EXPECT_EQ(roundLabel(3, 3), "Chung kết");
  EXPECT_EQ(roundLabel(2, 3), "Bán kết");
  EXPECT_EQ(roundLabel(1, 3), "Tứ kết");
  EXPECT_EQ(roundLabel(4, 7), "Vòng 4");
  EXPECT_EQ(roundLabel(1, 7), "Vòng 1");
}

// One row of the layout table. An empty error means New must succeed, and matches is then compared
// in full, so a row that leaves both empty demands a tournament without matches.
struct FormatCase {
  std::string name;
  std::string format;
  int entrants;
  bool thirdPlace = false;
  // Only 2 gives a second leg; the rows below also use 0, 3 and -1, which all give one.
  int64_t legs = 0;
  std::vector<std::string> matches = {};  // describe() of every match, when checked whole
  std::string error = {};            // the whole message when refused
};

// The round robin rows keep e1 in place and turn the others around it: four entrants pair as 1-4
// 2-3, then 1-3 4-2, then 1-2 3-4. With three, the fourth place is empty and whoever meets it
// rests; the numbers within a round close up, so e2:e3 is r1n1. The size refusals sit one step
// outside the limits, such as 1 and 129 for a knockout.
TEST(New, FormatsLayOutTheirMatches) {
  // In "m1 r1n1 Bán kết e1:- bye w=e1 >m3.0" the parts are the id, round and number, label, sides
  // A and B ("-" is an empty slot), status, winner, and where the winner goes. The digit after the
  // dot is the slot, 0 for A and 1 for B; "L>" says the same for the loser. A bye is decided at
  // creation, so its winner already stands in the next match: with 5 entrants, e2 and e3 both have
  // byes and m6 is ready before anything is played.
  const std::vector<FormatCase> cases = {
      {.name = "knockout of 2", .format = "knockout", .entrants = 2, .matches = {"m1 r1n1 Chung kết e1:e2 ready"}},
      {.name = "knockout of 2 with third place",
       .format = "knockout",
       .entrants = 2,
       .thirdPlace = true,
       .error = "invalid: tranh hạng ba cần ít nhất 4 đội"},
      {.name = "knockout of 3: the best seed has the bye",
       .format = "knockout",
       .entrants = 3,
       .matches = {"m1 r1n1 Bán kết e1:- bye w=e1 >m3.0", "m2 r1n2 Bán kết e2:e3 ready >m3.1",
                   "m3 r2n1 Chung kết e1:- pending"}},
      {.name = "knockout of 3 with third place",
       .format = "knockout",
       .entrants = 3,
       .thirdPlace = true,
       .error = "invalid: tranh hạng ba cần ít nhất 4 đội"},
      {.name = "knockout of 5: three byes",
       .format = "knockout",
       .entrants = 5,
       .matches = {"m1 r1n1 Tứ kết e1:- bye w=e1 >m5.0", "m2 r1n2 Tứ kết e4:e5 ready >m5.1",
                   "m3 r1n3 Tứ kết e2:- bye w=e2 >m6.0", "m4 r1n4 Tứ kết e3:- bye w=e3 >m6.1",
                   "m5 r2n1 Bán kết e1:- pending >m7.0", "m6 r2n2 Bán kết e2:e3 ready >m7.1",
                   "m7 r3n1 Chung kết -:- pending"}},
      {.name = "knockout of 6 with third place",
       .format = "knockout",
       .entrants = 6,
       .thirdPlace = true,
       .matches = {"m1 r1n1 Tứ kết e1:- bye w=e1 >m5.0", "m2 r1n2 Tứ kết e4:e5 ready >m5.1",
                   "m3 r1n3 Tứ kết e2:- bye w=e2 >m6.0", "m4 r1n4 Tứ kết e3:e6 ready >m6.1",
                   "m5 r2n1 Bán kết e1:- pending >m7.0 L>m8.0", "m6 r2n2 Bán kết e2:- pending >m7.1 L>m8.1",
                   "m7 r3n1 Chung kết -:- pending", "m8 r3n2 Tranh hạng ba -:- pending"}},
      {.name = "knockout of 8 in seed order",
       .format = "knockout",
       .entrants = 8,
       .matches = {"m1 r1n1 Tứ kết e1:e8 ready >m5.0", "m2 r1n2 Tứ kết e4:e5 ready >m5.1",
                   "m3 r1n3 Tứ kết e2:e7 ready >m6.0", "m4 r1n4 Tứ kết e3:e6 ready >m6.1",
                   "m5 r2n1 Bán kết -:- pending >m7.0", "m6 r2n2 Bán kết -:- pending >m7.1",
                   "m7 r3n1 Chung kết -:- pending"}},
      {.name = "knockout of 8 with third place",
       .format = "knockout",
       .entrants = 8,
       .thirdPlace = true,
       .matches = {"m1 r1n1 Tứ kết e1:e8 ready >m5.0", "m2 r1n2 Tứ kết e4:e5 ready >m5.1",
                   "m3 r1n3 Tứ kết e2:e7 ready >m6.0", "m4 r1n4 Tứ kết e3:e6 ready >m6.1",
                   "m5 r2n1 Bán kết -:- pending >m7.0 L>m8.0", "m6 r2n2 Bán kết -:- pending >m7.1 L>m8.1",
                   "m7 r3n1 Chung kết -:- pending", "m8 r3n2 Tranh hạng ba -:- pending"}},
      {.name = "knockout of 1", .format = "knockout", .entrants = 1, .error = "invalid: loại trực tiếp cần từ 2 đến 128 đội"},
      {.name = "knockout of 129",
       .format = "knockout",
       .entrants = 129,
       .error = "invalid: loại trực tiếp cần từ 2 đến 128 đội"},
      {.name = "round robin of 4",
       .format = "roundrobin",
       .entrants = 4,
       .matches = {"m1 r1n1 Vòng 1 e1:e4 ready", "m2 r1n2 Vòng 1 e2:e3 ready", "m3 r2n1 Vòng 2 e1:e3 ready",
                   "m4 r2n2 Vòng 2 e4:e2 ready", "m5 r3n1 Vòng 3 e1:e2 ready", "m6 r3n2 Vòng 3 e3:e4 ready"}},
      {.name = "round robin of 3: one rests each round",
       .format = "roundrobin",
       .entrants = 3,
       .matches = {"m1 r1n1 Vòng 1 e2:e3 ready", "m2 r2n1 Vòng 2 e1:e3 ready", "m3 r3n1 Vòng 3 e1:e2 ready"}},
      {.name = "round robin of 2, two legs: sides swap",
       .format = "roundrobin",
       .entrants = 2,
       .legs = 2,
       .matches = {"m1 r1n1 Vòng 1 e1:e2 ready", "m2 r2n1 Vòng 2 e2:e1 ready"}},
      {.name = "legs 3 is one leg", .format = "roundrobin", .entrants = 2, .legs = 3, .matches = {"m1 r1n1 Vòng 1 e1:e2 ready"}},
      {.name = "legs -1 is one leg", .format = "roundrobin", .entrants = 2, .legs = -1, .matches = {"m1 r1n1 Vòng 1 e1:e2 ready"}},
      {.name = "round robin of 1", .format = "roundrobin", .entrants = 1, .error = "invalid: vòng tròn cần từ 2 đến 32 đội"},
      {.name = "round robin of 33", .format = "roundrobin", .entrants = 33, .error = "invalid: vòng tròn cần từ 2 đến 32 đội"},
      {.name = "list of 2 starts empty", .format = "list", .entrants = 2, .matches = {}},
      {.name = "list of 1", .format = "list", .entrants = 1, .error = "invalid: cần ít nhất 2 đội"},
      {.name = "list of 0", .format = "list", .entrants = 0, .error = "invalid: cần ít nhất 2 đội"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Spec s = spec(c.format, c.entrants);
    s.thirdPlace = c.thirdPlace;
    s.legs = c.legs;
    auto t = New(s);
    // A refusal holds no tournament, so the loop must move on before the result is dereferenced
    // below.
    if (!c.error.empty()) {
      ASSERT_FALSE(t.ok());
      EXPECT_TRUE(t.error().is(ErrInvalid));
      EXPECT_EQ(t.error().message(), c.error);
      continue;
    }
    ASSERT_TRUE(t.ok()) << t.error().message();
    EXPECT_EQ(describe(*t), c.matches);
  }
}

// Nine entrants need a bracket of 16, which makes 8 + 4 + 2 + 1 = 15 matches. Seeds 10 to 16 do
// not exist and would have met seeds 7 down to 1, so those seven get byes and only e8:e9 is played
// in round 1. The byes are listed in bracket order, not by seed.
TEST(New, KnockoutOfNineHasSevenByesForTheBestSeeds) {
  auto t = New(spec("knockout", 9));
  ASSERT_TRUE(t.ok());
  ASSERT_EQ(t->matches.size(), 15u);  // bracket of 16
  std::vector<std::string> ready, byes;
  std::map<int64_t, std::string> labels;
  for (const auto& m : t->matches) {
    // Taken before the skip below, so labels covers every round while ready and byes hold the
    // first round only.
    labels[m.round] = m.label;
    if (m.round != 1) continue;
    (m.status == StatusBye ? byes : ready).push_back(m.status == StatusBye ? m.winner : m.a + ":" + m.b);
  }
  EXPECT_THAT(ready, ElementsAre("e8:e9"));
  EXPECT_THAT(byes, ElementsAre("e1", "e4", "e5", "e2", "e7", "e3", "e6"));
  EXPECT_THAT(labels, ElementsAre(std::pair<const int64_t, std::string>{1, "Vòng 1"},
                                  std::pair<const int64_t, std::string>{2, "Tứ kết"},
                                  std::pair<const int64_t, std::string>{3, "Bán kết"},
                                  std::pair<const int64_t, std::string>{4, "Chung kết"}));
  // e1's bye puts it straight into the second round, where it waits for e8 or e9.
  EXPECT_EQ(describe(*t->match("m9")), "m9 r2n1 Tứ kết e1:- pending >m13.0");
  EXPECT_EQ(t->matches.back().id, "m15");
}

TEST(New, KnockoutOf128HasSevenRounds) {
  auto t = New(spec("knockout", 128));
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(t->matches.size(), 127u);
  std::map<int64_t, std::string> labels;
  for (const auto& m : t->matches) labels[m.round] = m.label;
  // Checked before the lookups, because operator[] would add an empty label for a missing round.
  ASSERT_EQ(labels.size(), 7u);
  EXPECT_EQ(labels[4], "Vòng 4");
  EXPECT_EQ(labels[5], "Tứ kết");
  EXPECT_EQ(labels[7], "Chung kết");
  EXPECT_EQ(t->matches.back().id, "m127");
}

// Every pair meets once per leg, nobody plays twice in a round, and the
// second leg swaps the sides.
TEST(New, RoundRobinPairsEveryoneOncePerLeg) {
  // An odd size, an even size and the largest one allowed.
  for (int n : {5, 6, 32}) {
    for (int64_t legs : {1, 2}) {
      SCOPED_TRACE(fmt::format("{} entrants, {} legs", n, legs));
      Spec s = spec("roundrobin", n);
      s.legs = legs;
      auto t = New(s);
      ASSERT_TRUE(t.ok());
      // n * (n - 1) is always even, so the division is exact: 5 entrants over 2 legs give 2 * 5 *
      // 4 / 2 = 20 matches.
      EXPECT_EQ(int64_t(t->matches.size()), legs * n * (n - 1) / 2);
      std::map<std::pair<std::string, std::string>, int> homeAway;
      std::map<int64_t, std::set<std::string>> busy;
      for (size_t i = 0; i < t->matches.size(); ++i) {
        const Match& m = t->matches[i];
        EXPECT_EQ(m.id, fmt::format("m{}", i + 1));
        EXPECT_EQ(m.label, fmt::format("Vòng {}", m.round));
        // insert reports false when the entrant is already in that round's set, which is how a
        // double booking shows.
        EXPECT_TRUE(busy[m.round].insert(m.a).second);
        EXPECT_TRUE(busy[m.round].insert(m.b).second);
        ++homeAway[{m.a, m.b}];
      }
      // With 5 entrants one rests and 2 matches fit in a round, so 10 matches take 5 rounds; with
      // 6 entrants 3 fit, and 15 matches also take 5.
      const int64_t roundsPerLeg = n % 2 ? n : n - 1;
      EXPECT_EQ(int64_t(busy.size()), legs * roundsPerLeg);
      for (const auto& [pair, count] : homeAway) {
        EXPECT_EQ(count, 1);
        // The key keeps the sides in order, so the second leg has to appear as the reversed pair
        // and not as a count of 2.
        if (legs == 2) {
          EXPECT_EQ(homeAway.count({pair.second, pair.first}), 1u);
        }
      }
    }
  }
}

// Each edit spoils a valid knockout of 4. The comparison is with the whole message, so rewording
// one in New means changing it here too.
TEST(New, RefusalsComeInOrder) {
  struct Case {
    std::string name;
    std::function<void(Spec&)> edit;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"blank name", [](Spec& s) { s.name = " \t "; }, "invalid: tên giải không được để trống"},
      {"unknown sport", [](Spec& s) { s.sport = "chess"; }, "invalid: môn \"chess\" không tồn tại"},
      {"sport id is not trimmed", [](Spec& s) { s.sport = " pickleball"; }, "invalid: môn \" pickleball\" không tồn tại"},
      {"empty entrant name before a bad format",
       [](Spec& s) {
         // Two mistakes at once: the message has to be about the name, which fixes that entrants
         // are checked before the format.
         s.format = "Knockout";
         s.entrants[1].name = "  ";
       },
       "invalid: tên đội không được để trống"},
      {"names equal but for case and blanks",
       [](Spec& s) {
         // Names are compared without outer blanks or case, and beyond ASCII, since "à" must equal
         // "À". The message quotes the later entry, trimmed but in its own capitals.
         s.entrants[0].name = "Hà Nội";
         s.entrants[2].name = "  HÀ NỘI ";
       },
       "invalid: trùng tên đội \"HÀ NỘI\""},
      {"format in capitals", [](Spec& s) { s.format = "Knockout"; },
       "invalid: thể thức \"Knockout\" không hợp lệ (knockout, roundrobin, list)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Spec s = spec("knockout", 4);
    c.edit(s);
    auto t = New(s);
    ASSERT_FALSE(t.ok());
    EXPECT_TRUE(t.error().is(ErrInvalid));
    EXPECT_EQ(t.error().message(), c.error);
  }
}

// Names are trimmed and blank players dropped, so four given players leave two. New leaves id
// empty and createdAt at 0.
TEST(New, RecordsEntrantsAndConfig) {
  Spec s = spec("list", 2);
  s.name = "  Giải hè ";
  s.entrants[0] = {" Sao Mai ", {" An ", "", "  ", "Bình"}};
  sport::Config cfg;
  cfg.sport = "volleyball";  // the tournament's sport wins
  cfg.gameTo = 15;
  s.config = cfg;
  auto t = New(s);
  ASSERT_TRUE(t.ok()) << t.error().message();
  EXPECT_EQ(t->name, "Giải hè");
  EXPECT_EQ(t->id, "");
  EXPECT_EQ(t->createdAt, 0);
  ASSERT_EQ(t->entrants.size(), 2u);
  EXPECT_EQ(t->entrants[0].id, "e1");
  EXPECT_EQ(t->entrants[0].seed, 1);
  EXPECT_EQ(t->entrants[0].name, "Sao Mai");
  EXPECT_THAT(t->entrants[0].players, ElementsAre("An", "Bình"));
  EXPECT_EQ(t->entrants[1].id, "e2");
  EXPECT_TRUE(t->entrants[1].players.empty());
  EXPECT_EQ(t->config.sport, "pickleball");
  EXPECT_EQ(t->config.gameTo, 15);
  // The rule set normalised what was not given.
  EXPECT_FALSE(t->config.scoring.empty());

  // With no config in the spec, the game length comes from the sport: 11 here, against the 15 kept
  // above.
  Spec d = spec("list", 2);
  auto withDefaults = New(d);
  ASSERT_TRUE(withDefaults.ok());
  EXPECT_EQ(withDefaults->config.sport, "pickleball");
  EXPECT_EQ(withDefaults->config.gameTo, 11);
}

// Points of 0 and 0 count as not given and take the sport's own, 3 and 1 for football. Other
// values are kept as they are, negative ones included.
TEST(New, PointsDefaultBySport) {
  struct Case {
    std::string sport;
    int64_t win, draw, wantWin, wantDraw;
  };
  const std::vector<Case> cases = {
      {"football", 0, 0, 3, 1},
      {"pickleball", 0, 0, 1, 0},
      {"football", 2, -1, 2, -1},
      {"pickleball", -3, 5, -3, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} {} {}", c.sport, c.win, c.draw));
    Spec s = spec("list", 2, c.sport);
    s.pointsWin = c.win;
    s.pointsDraw = c.draw;
    auto t = New(s);
    ASSERT_TRUE(t.ok()) << t.error().message();
    EXPECT_EQ(t->pointsWin, c.wantWin);
    EXPECT_EQ(t->pointsDraw, c.wantDraw);
  }
}

// Returns the names in seed order, so index 0 is e1. It uses EXPECT because a failed ASSERT
// returns without a value, which does not compile in a function that returns a vector.
std::vector<std::string> drawnNames(int n, int64_t seed) {
  Spec s = spec("list", n);
  s.shuffle = true;
  s.randSeed = seed;
  auto t = New(s);
  EXPECT_TRUE(t.ok());
  std::vector<std::string> names;
  for (const auto& e : t->entrants) names.push_back(e.name);
  return names;
}

TEST(Shuffle, SameSeedSameDraw) {
  EXPECT_EQ(drawnNames(16, 7), drawnNames(16, 7));
  EXPECT_NE(drawnNames(16, 7), drawnNames(16, 8));
  auto names = drawnNames(16, -123456789);
  std::sort(names.begin(), names.end());
  // This list is drawn too, with seed 0; sorting both sides leaves only who is in them to compare.
  auto plain = drawnNames(16, 0);
  std::sort(plain.begin(), plain.end());
  EXPECT_EQ(names, plain);  // a permutation: nobody lost or doubled
}

// The draw is pinned: the Windows build and any other standard library must
// make exactly this order from this seed, or a published draw would change.
// The orders were worked out apart from this code, from the engine's
// published definition and the rejection rule.
TEST(Shuffle, DrawIsFixedAcrossBuilds) {
  // The engine has its default seed here, and skipping 9999 values makes the next call the
  // 10000th.
  std::mt19937_64 engine;
  engine.discard(9999);
  EXPECT_EQ(engine(), 9981545732273789042ull);  // the standard's check value
  // Entry k is the zero-based input position of the entrant drawn into place k: the leading 7
  // makes the eighth entrant listed the first seed.
  EXPECT_THAT(shuffleOrder(8, 42), ElementsAre(7u, 0u, 5u, 1u, 2u, 4u, 3u, 6u));
  EXPECT_THAT(shuffleOrder(8, -1), ElementsAre(1u, 3u, 0u, 2u, 7u, 5u, 6u, 4u));
  EXPECT_THAT(shuffleOrder(1, 42), ElementsAre(0u));
  EXPECT_TRUE(shuffleOrder(0, 42).empty());
}

// Ids and seeds are given out after the shuffle, so e1 is whoever was drawn first and not whoever
// was listed first.
TEST(Shuffle, SeedsFollowTheDrawnOrder) {
  Spec s = spec("knockout", 4);
  s.shuffle = true;
  s.randSeed = 42;
  auto t = New(s);
  ASSERT_TRUE(t.ok());
  auto order = shuffleOrder(4, 42);
  for (size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(t->entrants[k].name, s.entrants[order[k]].name);
    EXPECT_EQ(t->entrants[k].id, fmt::format("e{}", k + 1));
    EXPECT_EQ(t->entrants[k].seed, int64_t(k + 1));
  }
}

// Status and winner are written directly to reach states such as a winner that matches no entrant.
// Champion returns the entrant's name, not the id, and an empty string when there is none to give.
TEST(Champion, OnlyTheFinishedFinalOfAKnockout) {
  auto t = New(spec("knockout", 2));
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(t->Champion(), "");
  t->matches[0].status = std::string(StatusDone);
  t->matches[0].winner = "e2";
  EXPECT_EQ(t->Champion(), "Đội 2");
  t->matches[0].winner = "e9";
  EXPECT_EQ(t->Champion(), "");
  t->format = "list";
  t->matches[0].winner = "e2";
  EXPECT_EQ(t->Champion(), "");
}

}  // namespace
}  // namespace quarro::tournament
