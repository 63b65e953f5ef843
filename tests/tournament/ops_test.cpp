/*
 * Drives built tournaments through the operations that change them: entering, correcting and
 * clearing results, scheduling, renaming entrants, adding and deleting matches, and then the
 * standings worked out from the results. make() builds each tournament through New, and
 * expectError() holds a refusal to both its kind and its full text. In a knockout the order of
 * calls matters, since a result fills slots in later matches and a match takes no result until
 * both its slots are filled. Where a match has to be on the scoreboard, its status is written
 * directly.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <tuple>

#include "tournament/helpers.h"
#include "tournament/model.h"

namespace quarro::tournament {
namespace {

using ::testing::ElementsAre;
using testing::describe;
using testing::spec;

// Builds through New, so byes and slots are already settled when a test starts. The move takes the
// tournament out of the local result, which would otherwise be copied.
Tournament make(const std::string& format, int n, bool thirdPlace = false, const std::string& sportId = "pickleball") {
  Spec s = spec(format, n, sportId);
  s.thirdPlace = thirdPlace;
  auto t = New(s);
  EXPECT_TRUE(t.ok()) << t.error().message();
  return std::move(t.value());
}

// The first check is fatal so that error() is not read from a status that is ok. It leaves only
// this helper; the calling test carries on.
void expectError(const base::Status& st, base::Kind kind, const std::string& message) {
  ASSERT_FALSE(st.ok()) << "expected " << message;
  EXPECT_TRUE(st.error().is(kind)) << st.error().message();
  EXPECT_EQ(st.error().message(), message);
}

// A whole bracket of 8 with a third-place match, played through to the
// champion; then corrections in the semi-finals and quarter-finals.
class Bracket : public ::testing::Test {
 protected:
  // Runs before each TEST_F, so every test gets an unplayed bracket and none sees another's
  // results.
  void SetUp() override { t = make("knockout", 8, true); }
  // A named side beats the score, so win(id, "B") works with the default 2:1. With an empty side
  // the score decides, and the caller must pass one that is not level.
  void win(const std::string& id, const std::string& side, int64_t a = 2, int64_t b = 1) {
    auto st = t.SetResult(id, a, b, {}, side);
    ASSERT_TRUE(st.ok()) << id << ": " << st.error().message();
  }
  Tournament t;
};

// Winners and losers follow the links: m5 sends e1 to m7 and e5 to m8, both in slot 0, and m6
// fills slot 1 of each with e3 and e7. Sides are accepted in either case, as "b" shows. The
// third-place match is played before the final to show that it names no champion.
TEST_F(Bracket, ResultsAdvanceToAChampion) {
  win("m1", "A");      // e1 beats e8
  win("m2", "b");      // e5 beats e4
  win("m3", "", 0, 2); // the score decides: e7 beats e2
  win("m4", "A");      // e3 beats e6
  EXPECT_EQ(describe(*t.match("m5")), "m5 r2n1 Bán kết e1:e5 ready >m7.0 L>m8.0");
  EXPECT_EQ(describe(*t.match("m6")), "m6 r2n2 Bán kết e7:e3 ready >m7.1 L>m8.1");
  win("m5", "A");
  win("m6", "B");
  EXPECT_EQ(describe(*t.match("m7")), "m7 r3n1 Chung kết e1:e3 ready");
  EXPECT_EQ(describe(*t.match("m8")), "m8 r3n2 Tranh hạng ba e5:e7 ready");
  EXPECT_EQ(t.Champion(), "");
  win("m8", "A");
  EXPECT_EQ(t.Champion(), "");  // the third-place match is not the final
  win("m7", "B", 1, 3);
  EXPECT_EQ(t.Champion(), "Đội 3");
  const Match& final = *t.match("m7");
  EXPECT_EQ(final.status, "done");
  EXPECT_EQ(final.winner, "e3");
  EXPECT_FALSE(final.draw);
  EXPECT_THAT(final.result.score, ElementsAre(1, 3));
}

// With side A winning all the quarter-finals, the semi-finals are e1:e4 and e2:e3. A correction
// has to rewrite two later slots, the winner's in m7 and the loser's in m8, and it is allowed only
// while neither of those matches has been played.
TEST_F(Bracket, CorrectingASemiFinalSwapsWhoGoesOn) {
  for (auto id : {"m1", "m2", "m3", "m4"}) win(id, "A");
  win("m5", "A");  // e1 to the final, e4 to third place
  win("m6", "A");  // e2 to the final, e3 to third place
  EXPECT_EQ(describe(*t.match("m7")), "m7 r3n1 Chung kết e1:e2 ready");
  EXPECT_EQ(describe(*t.match("m8")), "m8 r3n2 Tranh hạng ba e4:e3 ready");

  win("m5", "B");  // nothing after it was played yet: the two swap
  EXPECT_EQ(describe(*t.match("m7")), "m7 r3n1 Chung kết e4:e2 ready");
  EXPECT_EQ(describe(*t.match("m8")), "m8 r3n2 Tranh hạng ba e1:e3 ready");

  // Written directly, as no result sets this status. From here on, a new winner in m5 would change
  // the sides of a match in progress.
  t.match("m7")->status = "live";  // the final is on the scoreboard
  expectError(t.SetResult("m5", 0, 2, {}, "A"), ErrInvalid,
              "invalid: không thể sửa: trận \"m7\" (Chung kết) phía sau đã thi đấu");
  // The same winner with another score is still taken.
  win("m5", "B", 1, 5);
  // The score was replaced while the winner, and so the slot in m7, stayed as it was. Clearing
  // would empty that slot, which is why the next call is refused.
  EXPECT_THAT(t.match("m5")->result.score, ElementsAre(1, 5));
  EXPECT_EQ(t.match("m7")->a, "e4");
  expectError(t.ClearResult("m5"), ErrInvalid, "invalid: không thể sửa: trận \"m7\" (Chung kết) phía sau đã thi đấu");

  // The third-place match counts as following too.
  t.match("m7")->status = "ready";
  // Only the loser's path is blocked now. The level of 0:2 makes side B the winner of m6 where A
  // had won, so e3 would have to leave m8.
  t.match("m8")->status = "done";
  expectError(t.SetResult("m6", 0, 2, {}, ""), ErrInvalid,
              "invalid: không thể sửa: trận \"m8\" (Tranh hạng ba) phía sau đã thi đấu");
}

// Clearing m2 takes e4 out of slot 1 of m5, which drops from ready to pending, while e1 from m1
// stays in slot 0. The cleared match keeps its own entrants and can be played again.
TEST_F(Bracket, ClearingAResultEmptiesTheNextSlot) {
  win("m1", "A");
  win("m2", "A");
  ASSERT_EQ(t.match("m5")->status, "ready");
  ASSERT_TRUE(t.ClearResult("m2").ok());
  EXPECT_EQ(describe(*t.match("m2")), "m2 r1n2 Tứ kết e4:e5 ready >m5.1");
  EXPECT_EQ(t.match("m2")->result.score, (std::array<int64_t, 2>{0, 0}));
  EXPECT_EQ(describe(*t.match("m5")), "m5 r2n1 Bán kết e1:- pending >m7.0 L>m8.0");

  // A semi-final cleared takes its loser back out of the third-place match.
  win("m2", "A");
  for (auto id : {"m3", "m4", "m5", "m6"}) win(id, "A");
  ASSERT_TRUE(t.ClearResult("m6").ok());
  EXPECT_EQ(describe(*t.match("m7")), "m7 r3n1 Chung kết e1:- pending");
  EXPECT_EQ(describe(*t.match("m8")), "m8 r3n2 Tranh hạng ba e4:- pending");
}

// A knockout of 3 has one match of each kind needed here: m1 is a bye, m2 can be played, and m3
// still waits for a side. The cases share the two tournaments, which works because a refusal must
// change nothing; the copy taken before each call is there to check that.
TEST(SetResult, Refusals) {
  Tournament ko = make("knockout", 3);
  Tournament rr = make("roundrobin", 3);
  struct Case {
    std::string name;
    Tournament* t;
    std::string match;
    int64_t a, b;
    std::string winner;
    base::Kind kind;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"unknown match", &ko, "m9", 1, 0, "", ErrNotFound, "not found: match \"m9\""},
      {"bye", &ko, "m1", 1, 0, "A", ErrInvalid, "invalid: trận bye không có kết quả"},
      {"empty slot", &ko, "m3", 1, 0, "A", ErrInvalid, "invalid: trận chưa đủ hai đội"},
      {"negative score", &ko, "m2", -1, 0, "B", ErrInvalid, "invalid: tỷ số không được âm"},
      {"level score in a knockout", &ko, "m2", 2, 2, "", ErrInvalid, "invalid: loại trực tiếp không có trận hòa"},
      {"draw in a knockout", &ko, "m2", 3, 1, "Draw", ErrInvalid, "invalid: loại trực tiếp không có trận hòa"},
      {"unknown side", &rr, "m1", 1, 0, "C", ErrInvalid, "invalid: winner phải là A, B hoặc draw"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Tournament before = *c.t;
    expectError(c.t->SetResult(c.match, c.a, c.b, {}, c.winner), c.kind, c.error);
    EXPECT_EQ(describe(*c.t), describe(before));
  }
}

// A round robin accepts draws, either from a level score or by naming one. In m2 the score is 0:3
// but side "a" is recorded as the winner.
TEST(SetResult, DrawsAndChosenSides) {
  Tournament t = make("roundrobin", 3);
  ASSERT_TRUE(t.SetResult("m1", 2, 2, {}, "").ok());
  EXPECT_TRUE(t.match("m1")->draw);
  EXPECT_EQ(t.match("m1")->winner, "");
  EXPECT_EQ(t.match("m1")->status, "done");
  // The operator's side wins over the score.
  std::vector<sport::GameResult> games{{{11, 4}, 0}, {{9, 11}, 1}};
  ASSERT_TRUE(t.SetResult("m2", 0, 3, games, "a").ok());
  EXPECT_EQ(t.match("m2")->winner, t.match("m2")->a);
  EXPECT_EQ(t.match("m2")->result.games, games);
  // A second result replaces the first completely: the named draw stands against 0:3, and the
  // empty list of games wipes the two stored before.
  ASSERT_TRUE(t.SetResult("m2", 0, 3, {}, "DRAW").ok());
  EXPECT_TRUE(t.match("m2")->draw);
  EXPECT_TRUE(t.match("m2")->result.games.empty());
}

// A live match may be cleared and goes back to ready, although it has no final result. A match
// that is merely ready has nothing to clear, and a bye is refused the same way.
TEST(ClearResult, LiveAndUnplayedMatches) {
  Tournament t = make("roundrobin", 2);
  expectError(t.ClearResult("m1"), ErrInvalid, "invalid: trận chưa có kết quả");
  expectError(t.ClearResult("x"), ErrNotFound, "not found: match \"x\"");
  t.match("m1")->status = "live";
  ASSERT_TRUE(t.ClearResult("m1").ok());
  EXPECT_EQ(t.match("m1")->status, "ready");

  Tournament ko = make("knockout", 3);
  expectError(ko.ClearResult("m1"), ErrInvalid, "invalid: trận chưa có kết quả");  // a bye stays
}

// Scheduling does not depend on status, so even a bye takes a court and a time and stays a bye. An
// empty court and a time of 0 remove them again; only times below 0 are refused.
TEST(SetSchedule, AnyStatusAndTrimmedCourt) {
  Tournament t = make("knockout", 3);
  ASSERT_TRUE(t.SetSchedule("m1", "  Sân 2 ", 1700000000000).ok());
  EXPECT_EQ(t.match("m1")->court, "Sân 2");
  EXPECT_EQ(t.match("m1")->startAt, 1700000000000);
  EXPECT_EQ(t.match("m1")->status, "bye");
  ASSERT_TRUE(t.SetSchedule("m1", "", 0).ok());
  EXPECT_EQ(t.match("m1")->court, "");
  EXPECT_EQ(t.match("m1")->startAt, 0);
  expectError(t.SetSchedule("m2", "A", -1), ErrInvalid, "invalid: thời gian không hợp lệ");
  expectError(t.SetSchedule("m7", "A", 1), ErrNotFound, "not found: match \"m7\"");
}

// An entrant is not compared with itself, so e2 can change the capitals of its own name while e1
// cannot take it. The list of players is replaced, trimmed and without blanks; id and seed stay,
// so matches that refer to e2 still do.
TEST(UpdateEntrant, NamesStayUniqueWithoutRegardToCase) {
  Tournament t = make("list", 3);
  t.entrants[1].name = "Đà Nẵng";
  expectError(t.UpdateEntrant("e1", " ĐÀ NẴNG ", {}), ErrInvalid, "invalid: trùng tên đội \"ĐÀ NẴNG\"");
  ASSERT_TRUE(t.UpdateEntrant("e2", "đà nẵng", {" Lan ", " "}).ok());
  EXPECT_EQ(t.entrants[1].name, "đà nẵng");
  EXPECT_THAT(t.entrants[1].players, ElementsAre("Lan"));
  expectError(t.UpdateEntrant("e2", "  ", {}), ErrInvalid, "invalid: tên đội không được để trống");
  expectError(t.UpdateEntrant("e9", "X", {}), ErrNotFound, "not found: entrant \"e9\"");
  EXPECT_EQ(t.entrants[1].id, "e2");
  EXPECT_EQ(t.entrants[1].seed, 2);
}

TEST(ListMatches, AddedAndDeletedByHand) {
  Tournament t = make("list", 3);
  for (int i = 0; i < 3; ++i) {
    auto id = t.AddMatch("e1", "e2", " Sân 1 ", 0);
    ASSERT_TRUE(id.ok()) << id.error().message();
    EXPECT_EQ(*id, fmt::format("m{}", i + 1));
  }
  ASSERT_TRUE(t.DeleteMatch("m2").ok());
  // The id follows the highest number in use, 3 + 1 = 4, so the deleted m2 is not given out again.
  // The place and label follow how many matches are listed, 2 + 1 = 3.
  auto id = t.AddMatch("e3", "e1", "", 5);
  ASSERT_TRUE(id.ok());
  EXPECT_EQ(*id, "m4");
  EXPECT_THAT(describe(t), ElementsAre("m1 r1n1 Trận 1 e1:e2 ready", "m3 r1n3 Trận 3 e1:e2 ready",
                                       "m4 r1n3 Trận 3 e3:e1 ready"));
  EXPECT_EQ(t.match("m1")->court, "Sân 1");

  // Deleting the highest number frees it again.
  ASSERT_TRUE(t.DeleteMatch("m4").ok());
  // Only m1 and m3 are left, so the next number is 3 + 1.
  EXPECT_EQ(t.nextMatchSeq(), 4);

  t.match("m3")->status = "live";
  expectError(t.DeleteMatch("m3"), ErrInvalid, "invalid: không xoá được trận đã/đang thi đấu");
  expectError(t.DeleteMatch("m9"), ErrNotFound, "not found: match \"m9\"");
}

// Both sides must be known entrants, and an empty id counts as unknown. The two tournaments are
// shared by the cases, and the check after the loop makes sure no refused call left a match
// behind.
TEST(ListMatches, Refusals) {
  Tournament list = make("list", 2);
  Tournament ko = make("knockout", 2);
  struct Case {
    std::string name;
    Tournament* t;
    std::string a, b;
    int64_t startAt;
    base::Kind kind;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"knockout", &ko, "e1", "e2", 0, ErrInvalid, "invalid: chỉ thể thức danh sách mới thêm trận thủ công"},
      {"unknown A", &list, "e7", "e2", 0, ErrNotFound, "not found: đội không tồn tại"},
      {"unknown B", &list, "e1", "", 0, ErrNotFound, "not found: đội không tồn tại"},
      {"same entrant", &list, "e2", "e2", 0, ErrInvalid, "invalid: hai đội phải khác nhau"},
      {"negative time", &list, "e1", "e2", -5, ErrInvalid, "invalid: thời gian không hợp lệ"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = c.t->AddMatch(c.a, c.b, "", c.startAt);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().is(c.kind));
    EXPECT_EQ(r.error().message(), c.error);
  }
  EXPECT_TRUE(list.matches.empty());
  expectError(ko.DeleteMatch("m1"), ErrInvalid, "invalid: chỉ thể thức danh sách mới xoá được trận");
}

TEST(ListMatches, NextNumberSkipsOddIdsAndSurvivesTheLargestNumber) {
  Tournament t = make("list", 2);
  EXPECT_EQ(t.nextMatchSeq(), 1);
  // Only m7 counts. The others have no digits, another prefix, a minus sign, or a number too large
  // for 64 bits, so the next number is 7 + 1 = 8.
  for (const char* id : {"m7", "mx", "m", "x12", "m-3", "m99999999999999999999"}) {
    Match m;
    m.id = id;
    t.matches.push_back(m);
  }
  EXPECT_EQ(t.nextMatchSeq(), 8);
  // A hand-edited file that took the largest number must not make the next
  // id overflow or repeat.
  t.matches[1].id = "m9223372036854775807";
  t.matches[2].id = "m1";
  // The numbers in use are now 1, 7 and the 64-bit maximum, which has no successor; the answer is
  // the lowest free number, 2.
  EXPECT_EQ(t.nextMatchSeq(), 2);
}

// Five of the six matches are played; m6 stays open, so e3 and e4 have one match fewer in the
// table. The points are checked first because the expected totals depend on 3 for a win and 1 for
// a draw.
Tournament footballTable() {
  Tournament t = make("roundrobin", 4, false, "football");
  EXPECT_EQ(t.pointsWin, 3);
  EXPECT_EQ(t.pointsDraw, 1);
  // Rounds: m1 e1-e4, m2 e2-e3, m3 e1-e3, m4 e4-e2, m5 e1-e2, m6 e3-e4.
  struct R {
    const char* id;
    int64_t a, b;
  };
  for (R r : {R{"m1", 1, 1}, R{"m2", 2, 0}, R{"m3", 0, 0}, R{"m4", 3, 1}, R{"m5", 0, 2}}) {
    auto st = t.SetResult(r.id, r.a, r.b, {}, "");
    EXPECT_TRUE(st.ok()) << st.error().message();
  }
  return t;
}

// One line of text per row, so a failure shows the whole table. The difference is printed with its
// sign, and a level one reads "+0".
std::vector<std::string> table(const std::vector<StandingRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows)
    out.push_back(fmt::format("{} {} p{} w{} d{} l{} {}-{} {:+} pts{}", r.rank, r.entrant, r.played, r.won, r.drawn,
                              r.lost, r.goalsFor, r.against, r.diff, r.points));
  return out;
}

// e1 and e3 both have a difference of -2, but 2 points against 1 settles their order before it is
// looked at.
TEST(Standings, FootballWithDraws) {
  Tournament t = footballTable();
  // e2: W 2-0, L 1-3, W 2-0 = 6 pts; e4: D 1-1, W 3-1 = 4 pts; e1: D, D, L = 2 pts; e3: L, D = 1 pt.
  EXPECT_THAT(table(t.Standings()), ElementsAre("1 e2 p3 w2 d0 l1 5-3 +2 pts6", "2 e4 p2 w1 d1 l0 4-2 +2 pts4",
                                                "3 e1 p3 w0 d2 l1 1-3 -2 pts2", "4 e3 p2 w0 d1 l1 0-2 -2 pts1"));
}

TEST(Standings, TiesBreakByWinsThenDifferenceThenGoals) {
  Tournament t = make("list", 5, false, "football");
  // Ids are given out by AddMatch, so the result is entered under the id it returns. The empty
  // side lets the score decide, and a level score becomes a draw.
  auto play = [&](const char* a, const char* b, int64_t x, int64_t y) {
    auto id = t.AddMatch(a, b, "", 0);
    ASSERT_TRUE(id.ok());
    ASSERT_TRUE(t.SetResult(*id, x, y, {}, "").ok());
  };
  // e1 and e2 have 3 points each: e1 from one win, e2 from three draws.
  play("e1", "e5", 1, 0);  // e1 W
  play("e2", "e3", 0, 0);  // draws
  play("e2", "e4", 0, 0);
  play("e2", "e5", 0, 0);
  // e3 and e4 level on everything: share a rank, stay in seed order.
  play("e3", "e4", 2, 2);
  play("e5", "e3", 0, 1);
  play("e5", "e4", 0, 1);
  // Two rows share rank 1 and the next is 3, as a rank counts the rows ahead of it. Both reach 5
  // points from a win and two draws (3 + 1 + 1), with scores of 3-2.
  EXPECT_THAT(table(t.Standings()),
              ElementsAre("1 e3 p3 w1 d2 l0 3-2 +1 pts5", "1 e4 p3 w1 d2 l0 3-2 +1 pts5",  //
                          "3 e1 p1 w1 d0 l0 1-0 +1 pts3", "4 e2 p3 w0 d3 l0 0-0 +0 pts3",
                          "5 e5 p4 w0 d1 l3 0-3 -3 pts1"));
}

// Every winner has the same points here, so later rules decide. In the first case e4 and e3 are
// both at +2, and 3 scored beats 2 although e3 is the better seed. In the second, e3 at +2 goes
// ahead of e1 at +1, even though e1 scored 5.
TEST(Standings, DifferenceThenGoalsFor) {
  struct Case {
    std::string name;
    std::vector<std::tuple<const char*, const char*, int64_t, int64_t>> results;
    std::vector<std::string> order;
  };
  const std::vector<Case> cases = {
      {"goals for", {{"e4", "e2", 3, 1}, {"e3", "e1", 2, 0}}, {"e4", "e3", "e2", "e1"}},
      {"difference before goals for", {{"e1", "e2", 5, 4}, {"e3", "e4", 2, 0}}, {"e3", "e1", "e2", "e4"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Tournament t = make("list", 4);
    for (const auto& [a, b, x, y] : c.results) {
      auto id = t.AddMatch(a, b, "", 0);
      ASSERT_TRUE(id.ok());
      ASSERT_TRUE(t.SetResult(*id, x, y, {}, "").ok());
    }
    std::vector<std::string> order;
    std::vector<int64_t> ranks;
    for (const auto& r : t.Standings()) {
      order.push_back(r.entrant);
      ranks.push_back(r.rank);
    }
    EXPECT_EQ(order, c.order);
    // No two rows are level on everything, so no rank is shared.
    EXPECT_THAT(ranks, ElementsAre(1, 2, 3, 4));
  }
}

// e1 has a winner recorded in its bye, yet that is neither a match played nor a win. With nothing
// counted, all three are level and share rank 1.
TEST(Standings, ByesAndUnfinishedMatchesCountForNothing) {
  Tournament t = make("knockout", 3);
  t.match("m2")->status = "live";
  for (const auto& r : t.Standings()) {
    EXPECT_EQ(r.played, 0);
    EXPECT_EQ(r.rank, 1);
  }
}

// Files can be edited by hand: points and scores near the 64-bit limit
// saturate instead of overflowing.
TEST(Standings, HugeNumbersSaturate) {
  // Two wins worth the maximum each would add up past the limit, so points and goals stop at big.
  // The loser's difference is 0 - big, which still fits, as the lowest 64-bit value is one further
  // down.
  Tournament t = make("list", 2);
  const int64_t big = std::numeric_limits<int64_t>::max();
  t.pointsWin = big;
  for (int i = 0; i < 2; ++i) {
    auto id = t.AddMatch("e1", "e2", "", 0);
    ASSERT_TRUE(id.ok());
    ASSERT_TRUE(t.SetResult(*id, big, 0, {}, "A").ok());
  }
  auto rows = t.Standings();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].points, big);
  EXPECT_EQ(rows[0].goalsFor, big);
  EXPECT_EQ(rows[1].against, big);
  EXPECT_EQ(rows[1].diff, -big);
}

}  // namespace
}  // namespace quarro::tournament
