/*
 * Plays football matches command by command and checks the score, minutes, cards, line-ups,
 * statistics, shoot-outs and JSON that come out. Small builders turn a few arguments into a
 * Command, apply() runs it and reports a refusal, and the test then reads the State; expected
 * refusals go straight to Apply and are matched by message. Event positions matter, since
 * delete_event takes an index and one card command can log two events. Times come from the
 * commands or a hand-set clock, not from the real time. The last fixture goes through a store to
 * check undo.
 */
#include <gtest/gtest.h>

#include <limits>

#include "sport/rules.h"
#include "sport_play.h"

namespace quarro::sport {
namespace {

using play::errorText;

// Clocks count in milliseconds; this is one minute.
constexpr int64_t kMin = 60000;
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

const Rules& football() { return play::rules("football"); }

Config config(int64_t periodMin = 45, int64_t periods = 2, int64_t extraMin = 15) {
  Config c;
  c.periodMin = periodMin;
  c.periods = periods;
  c.extraMin = extraMin;
  return c;
}

// Side 0: numbers 1 to 11 on the pitch (10 the captain), 12 to 14 on the bench;
// side 1 the same with other names.
Teams squads() {
  Teams t = play::teams();
  for (int side = 0; side < 2; side++)
    for (int n = 1; n <= 14; n++) {
      Player p;
      p.number = n;
      p.name = (side == 0 ? "Cầu thủ A" : "Cầu thủ B") + std::to_string(n);
      p.pos = n == 1 ? "GK" : "MF";
      p.starter = n <= 11;
      p.captain = n == 10;
      // Pushed in number order, so squad[n - 1] is number n. The substitution test relies on this
      // when it reads squad[9] and squad[11].
      t[side].squad.push_back(p);
    }
  return t;
}

State match(const Config& c = config()) { return football().NewState(c, squads()); }

// The third argument is the number, not the time as in play::cmd, so passing a time means filling
// in number and kind first. For delete_event the number is an index into the event list, not a
// shirt number.
Command cmd(std::string type, int64_t team = 0, int64_t number = 0, std::string kind = "", int64_t at = 0) {
  Command c = play::cmd(std::move(type), team, at);
  c.number = number;
  c.kind = std::move(kind);
  return c;
}
// For commands that read typed text. value only counts when the text is empty or blank.
Command typed(std::string type, std::string text, int64_t value = 0) {
  Command c = play::cmd(std::move(type));
  c.text = std::move(text);
  c.value = value;
  return c;
}
// Leaves number at 0, so the rules have just the typed name to tell players apart.
Command named(std::string type, int64_t team, std::string player, std::string kind = "") {
  Command c = cmd(std::move(type), team, 0, std::move(kind));
  c.player = std::move(player);
  return c;
}
// number is the player going off and value the one coming on. The order matters: with the two
// swapped, the line-up check refuses the change.
Command sub(int64_t team, int64_t off, int64_t on) {
  Command c = cmd("sub", team, off);
  c.value = on;
  return c;
}

// Needs a state that has a "match" clock, since the result of FindClock is used without a check.
void setClock(State& st, int64_t ms) { st.FindClock("match")->Set(ms); }

// ASSERT_TRUE returns from the function it stands in and so needs a void one. A failure here ends
// only this helper and the calling test carries on. It also lets lateMatch(), which returns a
// State, check its steps.
void apply(State& st, const Command& c) {
  auto s = football().Apply(st, c);
  ASSERT_TRUE(s.ok()) << c.type << ": " << errorText(s);
}

TEST(Football, DefaultsAreNormal) { play::expectDefaultsKept("football"); }

TEST(Football, NormalizesConfig) {
  // Values just past the limits: 61 minutes, 3 periods and 31 extra minutes go back to 45, 2 and
  // 15, and format 5 to 11. gameTo, winBy, cap and scoring are cleared and bestOf becomes 1, yet
  // shotSec passes through as 12.
  Config odd = config(61, 3, 31);
  odd.format = "5";
  odd.gameTo = 3;
  odd.winBy = 2;
  odd.cap = 9;
  odd.bestOf = 3;
  odd.scoring = "rally";
  odd.shotSec = 12;
  State st = match(odd);
  EXPECT_EQ(st.config.sport, "football");
  EXPECT_EQ(st.config.format, "11");
  EXPECT_EQ(st.config.periodMin, 45);
  EXPECT_EQ(st.config.periods, 2);
  EXPECT_EQ(st.config.extraMin, 15);
  EXPECT_EQ(st.config.gameTo, 0);
  EXPECT_EQ(st.config.winBy, 0);
  EXPECT_EQ(st.config.cap, 0);
  EXPECT_EQ(st.config.bestOf, 1);
  EXPECT_EQ(st.config.scoring, "");
  EXPECT_EQ(st.config.shotSec, 12);
  // Accepted values stay as given. Comparing the whole Config also catches a change to a field not
  // named here; sport and bestOf are the ones filled in.
  Config kept = config(60, 4, 5);
  kept.format = "futsal";
  EXPECT_EQ(match(kept).config, ([] {
              Config c = config(60, 4, 5);
              c.sport = "football";
              c.format = "futsal";
              c.bestOf = 1;
              return c;
            })());

  // st is still the match made from the odd config, so the clock limit is the corrected 45
  // minutes, not 61.
  EXPECT_EQ(st.period, 1);
  EXPECT_EQ(st.possession, (Pair{50, 50}));
  EXPECT_EQ(st.callout, "0-0");
  EXPECT_EQ(st.notice, "");
  ASSERT_EQ(st.clocks.size(), 1u);
  EXPECT_EQ(st.clocks[0], (Clock{"match", "up", 0, false, 0, 45 * kMin}));
}

TEST(Football, MatchMinutes) {
  // Up to the period's limit the minute is the one being played: 12:30 is in the 13th. Past the
  // limit it stays at 45 or 90 and the excess, rounded up, goes to extra: 46:10 is 70 seconds
  // over, so 45+2, and a single millisecond over is 45+1. Exactly 45:00.000 is not over yet and
  // gives 46. The last case subtracts before adding 59999, so the expected value itself does not
  // overflow.
  struct Case {
    const char* name;
    int periods;  // "period" commands before the goal
    int64_t clockMs;
    int64_t minute, extra;
  } cases[] = {
      {"12:30", 0, 12 * kMin + 30000, 13, 0},
      {"46:10 in period 1", 0, 46 * kMin + 10000, 45, 2},
      {"exactly 45:00.000", 0, 45 * kMin, 46, 0},
      {"45:00.001", 0, 45 * kMin + 1, 45, 1},
      {"92:01 in period 2", 1, 92 * kMin + 1000, 90, 3},
      {"start of period 2", 1, 45 * kMin, 46, 0},
      {"a clock at the 64-bit limit", 0, kMax, 45, (kMax - 45 * kMin + 59999) / kMin},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    State st = match();
    // Periods come before setClock because each one moves the clock to its own starting time and
    // would wipe a time set earlier.
    for (int i = 0; i < c.periods; i++) apply(st, cmd("period"));
    setClock(st, c.clockMs);
    apply(st, cmd("goal", 1, 9));
    // Each period command logs an event too, so the goal is the last of periods + 1.
    ASSERT_EQ(st.events.size(), size_t(c.periods + 1));
    const Event& e = st.events.back();
    EXPECT_EQ(e.minute, c.minute);
    EXPECT_EQ(e.extra, c.extra);
    EXPECT_EQ(e.period, c.periods + 1);
    // The command carried just the number 9; the name is looked up in the squad of side 1.
    EXPECT_EQ(e.player, "Cầu thủ B9");
    EXPECT_EQ(e.number, 9);
  }
}

TEST(Football, RunningClockIntoAddedTime) {
  State st = match(config(45));
  Command start = play::cmd("clock_start", 0, 1000);
  start.clock = "match";
  // The clock commands are the store's, never the rule set's.
  EXPECT_EQ(errorText(football().Apply(st, start)), "invalid command: \"clock_start\"");
  ASSERT_TRUE(ApplyClock(st, start).ok());
  apply(st, cmd("goal", 0, 7, "", 1000 + 30 * kMin));
  apply(st, typed("added", "+3"));
  EXPECT_EQ(st.added, 3);
  // 47:05 on the clock is 2:05 past the limit, which rounds up to 45+3. The announced added time
  // plays no part: it would be 45+3 without the "+3" too.
  apply(st, cmd("goal", 0, 9, "penalty", 1000 + 47 * kMin + 5000));
  EXPECT_EQ(st.events.back().minute, 45);
  EXPECT_EQ(st.events.back().extra, 3);
  EXPECT_EQ(st.events.back().kind, "penalty");
  apply(st, cmd("period", 0, 0, "", 1000 + 49 * kMin));
  // Added time belongs to one period, so the next one starts from 0.
  EXPECT_EQ(st.added, 0);
  EXPECT_EQ(st.notice, "HIỆP 2");
  // The clock stood at 49 minutes, but period 2 starts from 45 whatever was played over. It is
  // left stopped, to be started again by a clock command, and startedAt keeps its old 1000.
  EXPECT_EQ(st.clocks[0], (Clock{"match", "up", 45 * kMin, false, 1000, 90 * kMin}));
  EXPECT_EQ(st.callout, "2-0");
  // A period event carries no minute, just the command's time: 1000 + 49 * 60000 = 2941000.
  EXPECT_EQ(base::dumpJSON(toJson(st.events.back())), R"({"type":"period","team":0,"minute":0,"period":2,"at":2941000})");
}

TEST(Football, Periods) {
  State st = match(config(40));
  apply(st, cmd("period", 0, 0, "", 5));
  EXPECT_EQ(st.period, 2);
  // Period 2 runs from 40 to 80 minutes: the base is the length of the periods before it, the
  // limit one period more.
  EXPECT_EQ(st.clocks[0].baseMs, 40 * kMin);
  EXPECT_EQ(st.clocks[0].limitMs, 80 * kMin);
  EXPECT_EQ(st.notice, "HIỆP 2");
  State before = st;
  EXPECT_EQ(errorText(football().Apply(st, cmd("period"))), "invalid command: no more periods");
  EXPECT_TRUE(st == before);

  // With four periods the last two use extraMin: after 2 * 40 = 80 minutes come 80 to 95 and 95 to
  // 110. A fourth command would need a fifth period and is refused.
  st = match(config(40, 4, 15));
  apply(st, cmd("period"));
  apply(st, cmd("period"));
  EXPECT_EQ(st.notice, "HIỆP PHỤ 1");
  EXPECT_EQ(st.clocks[0].baseMs, 80 * kMin);
  EXPECT_EQ(st.clocks[0].limitMs, 95 * kMin);
  apply(st, cmd("period"));
  EXPECT_EQ(st.notice, "HIỆP PHỤ 2");
  EXPECT_EQ(st.clocks[0].baseMs, 95 * kMin);
  EXPECT_EQ(st.clocks[0].limitMs, 110 * kMin);
  EXPECT_EQ(errorText(football().Apply(st, cmd("period"))), "invalid command: no more periods");

  // A period length from a hand-edited file saturates instead of wrapping.
  st = match();
  // Set after NewState, which would have turned this length back into 45. In milliseconds it does
  // not fit 64 bits, so both base and limit stop at kMax.
  st.config.periodMin = kMax / 2;
  apply(st, cmd("period"));
  EXPECT_EQ(st.clocks[0].baseMs, kMax);
  EXPECT_EQ(st.clocks[0].limitMs, kMax);
}

TEST(Football, Cards) {
  State st = match();
  apply(st, cmd("card", 0, 7, "yellow"));
  EXPECT_EQ(st.notice, "");
  apply(st, cmd("card", 0, 7, "yellow"));
  // Two commands, three events: the second yellow is logged as a yellow and then as a red with its
  // own reason. The counts follow, two yellows and one red.
  ASSERT_EQ(st.events.size(), 3u);
  EXPECT_EQ(st.events[1].kind, "yellow");
  EXPECT_EQ(st.events[1].reason, "");
  EXPECT_EQ(st.events[2].kind, "red");
  EXPECT_EQ(st.events[2].reason, "second_yellow");
  EXPECT_EQ(st.events[2].player, "Cầu thủ A7");
  EXPECT_EQ(st.cards[0], (Cards{2, 1}));
  EXPECT_EQ(st.notice, "THẺ ĐỎ");

  // Once sent off, the player can get no further card of either colour, and the refusal leaves
  // events, counts and notice alone.
  State before = st;
  for (const char* kind : {"yellow", "red"}) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(errorText(football().Apply(st, cmd("card", 0, 7, kind))),
              "invalid command: cầu thủ này đã bị đuổi khỏi sân");
    EXPECT_TRUE(st == before);
  }
  apply(st, cmd("card", 1, 7, "yellow"));  // the other side's number 7 is another player
  EXPECT_EQ(st.cards[1], (Cards{1, 0}));

  // Index 2 is the red from the second yellow. Deleting it takes the yellow that caused it along,
  // so four events become two and the counts fall from {2, 1} to {1, 0}. The notice about the red
  // goes as well.
  apply(st, cmd("delete_event", 0, 2));
  ASSERT_EQ(st.events.size(), 2u);
  EXPECT_EQ(st.events[0].kind, "yellow");
  EXPECT_EQ(st.events[0].team, 0);
  EXPECT_EQ(st.events[1].team, 1);
  EXPECT_EQ(st.cards[0], (Cards{1, 0}));
  EXPECT_EQ(st.notice, "");
  apply(st, cmd("card", 0, 7, "yellow"));  // playing again after the deletion
  EXPECT_EQ(st.cards[0], (Cards{2, 1}));
}

TEST(Football, CardsByName) {
  State st = match();
  apply(st, named("goal", 0, "x"));
  // A made-up notice, so that a command which rewrites or clears it would show.
  st.notice = "SOMETHING";
  apply(st, named("card", 1, "Nguyễn  Văn An", "red"));
  EXPECT_EQ(st.notice, "SOMETHING");  // a straight red leaves the notice
  // Without numbers the second yellow rests on matching names. Outer blanks, a tab for a space and
  // letter case, accented letters included, make no difference; the event stores the trimmed name.
  apply(st, named("card", 0, "  Trần Bình ", "yellow"));
  apply(st, named("card", 0, "trần\tBÌNH", "yellow"));
  EXPECT_EQ(st.events.back().reason, "second_yellow");
  EXPECT_EQ(st.events[2].player, "Trần Bình");
  EXPECT_EQ(st.cards[0], (Cards{2, 1}));
  // No name and no number: never a second yellow, never refused.
  apply(st, cmd("card", 1, 0, "yellow"));
  apply(st, cmd("card", 1, 0, "yellow"));
  apply(st, cmd("card", 1, 0, "red"));
  apply(st, cmd("card", 1, 0, "yellow"));
  // Three nameless yellows, then one nameless red and the earlier one by name. Cards that name
  // nobody are counted but not tied together, so even the yellow after a red goes through.
  EXPECT_EQ(st.cards[1], (Cards{3, 2}));
  // A number that is not in the squad records the typed name only.
  Command c = named("card", 1, "Lê C", "red");
  // An unlisted number is dropped and stored as 0, as it would point at nobody in the squad.
  c.number = 77;
  apply(st, c);
  EXPECT_EQ(st.events.back().number, 0);
  EXPECT_EQ(st.events.back().player, "Lê C");
  EXPECT_EQ(errorText(football().Apply(st, cmd("card", 0, 3, "blue"))), "invalid command");
}

TEST(Football, Substitutions) {
  // The rows differ in the first rule they break: side, both players in the squad and distinct,
  // one playing and the other on the bench, then nobody coming on who was sent off.
  struct Case {
    const char* name;
    Command c;
    std::string err;
  } refusals[] = {
      {"side 2", sub(2, 3, 12), "invalid command"},
      {"same player", sub(0, 3, 3), "invalid command: chọn cầu thủ ra và cầu thủ vào trong danh sách đội hình"},
      {"player on not in the squad", sub(0, 3, 40),
       "invalid command: chọn cầu thủ ra và cầu thủ vào trong danh sách đội hình"},
      {"player off not in the squad", sub(0, 0, 12),
       "invalid command: chọn cầu thủ ra và cầu thủ vào trong danh sách đội hình"},
      {"player off on the bench", sub(0, 13, 12),
       "invalid command: cầu thủ ra phải đang đá chính, cầu thủ vào phải đang dự bị"},
      {"player on already playing", sub(0, 3, 4),
       "invalid command: cầu thủ ra phải đang đá chính, cầu thủ vào phải đang dự bị"},
      {"player on sent off", sub(0, 3, 14), "invalid command: cầu thủ này đã bị đuổi khỏi sân"},
  };
  State st = match();
  // Number 14 is listed on the bench, so the last refusal can come from the red card alone.
  apply(st, cmd("card", 0, 14, "red"));  // a red to a player on the bench
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.name);
    State before = st;
    EXPECT_EQ(errorText(football().Apply(st, c.c)), c.err);
    EXPECT_TRUE(st == before);
  }

  Command off = sub(0, 10, 12);
  off.kind = "injury";
  apply(st, off);
  // The event's main player is the one coming on; the one going off is kept in out and outNumber,
  // which is what a deletion needs to swap them back.
  const Event& e = st.events.back();
  EXPECT_EQ(e.type, "sub");
  EXPECT_EQ(e.player, "Cầu thủ A12");
  EXPECT_EQ(e.number, 12);
  EXPECT_EQ(e.out, "Cầu thủ A10");
  EXPECT_EQ(e.outNumber, 10);
  EXPECT_EQ(e.kind, "injury");
  // A reference into the state, so the checks after delete_event see the line-up as it is then.
  // Index 9 is number 10, index 11 number 12.
  const auto& squad = st.teams[0].squad;
  EXPECT_FALSE(squad[9].starter);
  EXPECT_TRUE(squad[11].starter);
  // The captain went off and the armband passes to nobody, the player coming on included.
  for (const auto& p : squad) EXPECT_FALSE(p.captain) << p.number;
  EXPECT_EQ(st.teams[1], squads()[1]);

  // The substitution is the newest event, at size - 1. Deleting it swaps the two starter flags
  // back.
  apply(st, cmd("delete_event", 0, int64_t(st.events.size()) - 1));
  EXPECT_TRUE(squad[9].starter);
  EXPECT_FALSE(squad[11].starter);
  EXPECT_FALSE(squad[9].captain);  // the armband is not given back
}

TEST(Football, Statistics) {
  State st = match();
  auto stat = [](int64_t team, std::string kind, int64_t value) {
    Command c = cmd("stat", team, 0, std::move(kind));
    c.value = value;
    return c;
  };
  // A value of 0 counts as one more. A shot on target is also a shot, so both of the first two
  // fields rise.
  apply(st, stat(1, "on", 0));
  EXPECT_EQ(st.stats[1], (Stats{1, 1, 0, 0, 0}));
  // Shots on target may not exceed shots, so taking back the one shot brings both to 0. Another -1
  // stays at 0 and does not go negative.
  apply(st, stat(1, "shots", -1));
  EXPECT_EQ(st.stats[1], (Stats{0, 0, 0, 0, 0}));
  apply(st, stat(1, "shots", -1));
  EXPECT_EQ(st.stats[1], (Stats{0, 0, 0, 0, 0}));
  apply(st, stat(0, "corners", 1));
  apply(st, stat(0, "fouls", 0));
  apply(st, stat(0, "offsides", 1));
  apply(st, stat(0, "shots", 1));
  EXPECT_EQ(st.stats[0], (Stats{1, 0, 1, 1, 1}));
  // At the 64-bit limit one more foul leaves the count where it is.
  st.stats[0].fouls = kMax;
  apply(st, stat(0, "fouls", 1));
  EXPECT_EQ(st.stats[0].fouls, kMax);
  EXPECT_EQ(st.callout, "0-0");

  // An unknown kind, a step of 2 and a side of 2 are refused before anything is counted.
  State before = st;
  EXPECT_EQ(errorText(football().Apply(st, stat(0, "passes", 1))), "invalid command: thống kê không hợp lệ");
  EXPECT_EQ(errorText(football().Apply(st, stat(0, "shots", 2))), "invalid command");
  EXPECT_EQ(errorText(football().Apply(st, stat(2, "shots", 1))), "invalid command");
  EXPECT_TRUE(st == before);
}

TEST(Football, TypedPossessionAndAddedTime) {
  // Possession takes the first run of digits wherever it stands, and side 1 gets the rest of 100:
  // "60-40" is 60, and the 40 is not read. Added time skips blanks and pluses but then needs a
  // digit at once, so "bù 3" and "-3" are refused. Four hundred nines count as out of range, not
  // as missing digits, while a long row of leading zeros still reads as 42. A refused row expects
  // the starting values, 50-50 and 0.
  struct Case {
    const char* name;
    Command c;
    std::string err;
    Pair possession;
    int64_t added;
  } cases[] = {
      {"55%", typed("possession", "55%"), "", {55, 45}, 0},
      {"two numbers", typed("possession", "60-40"), "", {60, 40}, 0},
      {"words around", typed("possession", "đội A 48 phần trăm"), "", {48, 52}, 0},
      {"value when empty", typed("possession", "", 30), "", {30, 70}, 0},
      {"blank text uses the value", typed("possession", "  ", 100), "", {100, 0}, 0},
      {"no digits", typed("possession", "nửa"), "invalid command: nhập số phần trăm, ví dụ 55", {50, 50}, 0},
      {"101", typed("possession", "101"), "invalid command: tỷ lệ từ 0 đến 100", {50, 50}, 0},
      {"value over 100", typed("possession", "", 101), "invalid command: tỷ lệ từ 0 đến 100", {50, 50}, 0},
      {"negative value", typed("possession", "", -1), "invalid command: tỷ lệ từ 0 đến 100", {50, 50}, 0},
      {"endless digits", typed("possession", std::string(400, '9')), "invalid command: tỷ lệ từ 0 đến 100",
       {50, 50}, 0},
      {"leading zeros", typed("possession", "0000000000000000000000000000042"), "", {42, 58}, 0},
      {"+3", typed("added", "+3"), "", {50, 50}, 3},
      {"blanks and pluses", typed("added", " + +7 phút"), "", {50, 50}, 7},
      {"value when empty", typed("added", "", 4), "", {50, 50}, 4},
      {"30", typed("added", "30"), "", {50, 50}, 30},
      {"31", typed("added", "31"), "invalid command: bù giờ từ 0 đến 30 phút", {50, 50}, 0},
      {"no leading digits", typed("added", "bù 3"), "invalid command: nhập số phút bù giờ, ví dụ 3", {50, 50}, 0},
      {"minus", typed("added", "-3"), "invalid command: nhập số phút bù giờ, ví dụ 3", {50, 50}, 0},
      {"endless minutes", typed("added", "+" + std::string(400, '9')), "invalid command: bù giờ từ 0 đến 30 phút",
       {50, 50}, 0},
      {"negative value", typed("added", "", -2), "invalid command: bù giờ từ 0 đến 30 phút", {50, 50}, 0},
      {"huge value", typed("added", "", kMax), "invalid command: bù giờ từ 0 đến 30 phút", {50, 50}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    State st = match();
    // Neither an accepted nor a refused entry may touch the notice of the period.
    st.notice = "HIỆP 2";
    EXPECT_EQ(errorText(football().Apply(st, c.c)), c.err);
    EXPECT_EQ(st.possession, c.possession);
    EXPECT_EQ(st.added, c.added);
    EXPECT_EQ(st.notice, "HIỆP 2");
  }
}

TEST(Football, EndOfTheMatch) {
  State st = match();
  apply(st, cmd("goal", 0, 9));
  apply(st, cmd("goal", 1, 9));
  // Started at 0, so end_match at 50 minutes has a running clock to stop. The time played moves
  // into baseMs, and the limit stays at 45 minutes.
  st.FindClock("match")->Start(0);
  apply(st, cmd("end_match", 0, 0, "", 50 * kMin));
  // 2 is a draw; 0 and 1 are the sides and -1 a match still open.
  EXPECT_EQ(st.winner, 2);
  EXPECT_EQ(st.notice, "KẾT THÚC");
  EXPECT_EQ(st.clocks[0], (Clock{"match", "up", 50 * kMin, false, 0, 45 * kMin}));
  // Even the unknown type "bogus" gets "match is over": for these types the decided match is
  // checked before the type or its arguments.
  for (const char* type : {"goal", "card", "period", "end_match", "so_start", "delete_event", "added", "bogus"}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(errorText(football().Apply(st, cmd(type, 0, 0, "yellow"))), "match is over");
  }
  // Possession and statistics can still be corrected after the end, unlike goals and cards.
  apply(st, typed("possession", "61"));
  Command s = cmd("stat", 1, 0, "corners");
  apply(st, s);
  EXPECT_EQ(st.stats[1].corners, 1);

  State won = match();
  apply(won, cmd("goal", 1));
  apply(won, cmd("end_match"));
  EXPECT_EQ(won.winner, 1);
}

// Shoot-outs kicked one by one: side 1 first, kicks alternating 1, 0, 1, 0.
TEST(Football, Shootouts) {
  // Five kicks each, ending as soon as one side cannot catch up. After six kicks at 3-0 side 0 has
  // two left and can reach 2 at most, so it is over; after five it could still have made 3. In the
  // second case side 1 has 2 from four and can reach 3, short of 4. From 4-4 after ten it goes on
  // in pairs: a miss by the first kicker decides nothing until the other side has kicked.
  struct Case {
    const char* name;
    std::vector<bool> kicks;  // in kicking order
    int64_t winner;
    size_t decidedAfter;  // kicks taken when decided
  } cases[] = {
      {"decided early: three goals against three misses", {1, 0, 1, 0, 1, 0}, 1, 6},
      {"side 0 out of reach after four each", {1, 1, 0, 1, 1, 1, 0, 1}, 0, 8},
      {"last kick of five", {1, 1, 1, 1, 1, 1, 1, 1, 0, 1}, 0, 10},
      {"into sudden death", {1, 1, 0, 0, 1, 1, 1, 1, 1, 1, 0, 0, 1, 0}, 1, 14},
      {"sudden death, first kicker misses", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1}, 0, 14},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    State st = match();
    apply(st, cmd("goal", 0));
    apply(st, cmd("goal", 1));
    apply(st, cmd("so_start", 1, 0, "", 7000));
    EXPECT_EQ(st.notice, "LUÂN LƯU");
    ASSERT_TRUE(st.shootout.has_value());
    EXPECT_EQ(st.shootout->first, 1);
    EXPECT_EQ(st.events.back().type, "shootout");
    EXPECT_EQ(st.events.back().team, 1);
    for (size_t i = 0; i < c.kicks.size(); i++) {
      SCOPED_TRACE(i);
      // Checked before each kick, so a decision that comes too early fails at the kick where it
      // happened.
      ASSERT_EQ(st.winner, -1);
      int64_t side = i % 2 == 0 ? 1 : 0;
      // The command names side 0 each time. The event must show the side whose turn it is, so the
      // rules take the kicker's side from the order of kicks and look up number 5 in that squad.
      Command k = cmd("so_kick", 0, 5, c.kicks[i] ? "goal" : "miss", int64_t(i));
      apply(st, k);
      const Event& e = st.events.back();
      EXPECT_EQ(e.type, "kick");
      EXPECT_EQ(e.team, side);
      EXPECT_EQ(e.number, 5);
      EXPECT_EQ(e.player, side == 0 ? "Cầu thủ A5" : "Cầu thủ B5");
      EXPECT_EQ(e.minute, 0);
    }
    EXPECT_EQ(st.winner, c.winner);
    EXPECT_EQ(st.notice, "KẾT THÚC");
    EXPECT_EQ(st.shootout->kicks[0].size() + st.shootout->kicks[1].size(), c.decidedAfter);
    // Shoot-out goals decide the winner but stay out of the match score.
    EXPECT_EQ(st.score, (Pair{1, 1}));
    EXPECT_EQ(errorText(football().Apply(st, cmd("so_kick", 0, 0, "goal"))), "match is over");
  }
}

TEST(Football, ShootoutRefusals) {
  State st = match();
  apply(st, cmd("goal", 0));
  EXPECT_EQ(errorText(football().Apply(st, cmd("so_start", 1))),
            "invalid command: luân lưu chỉ dùng khi hai đội hoà nhau");
  // The score is 1-0 at this point, yet the message is about the shoot-out that has not started.
  EXPECT_EQ(errorText(football().Apply(st, cmd("so_kick", 0, 0, "goal"))), "invalid command: chưa bắt đầu luân lưu");
  apply(st, cmd("goal", 1));
  EXPECT_EQ(errorText(football().Apply(st, cmd("so_start", 2))), "invalid command");
  apply(st, cmd("so_start", 0));
  // Side 2 again, but now the running shoot-out is noticed first, so the message differs from the
  // one before the start.
  EXPECT_EQ(errorText(football().Apply(st, cmd("so_start", 2))), "invalid command: đang đá luân lưu");
  EXPECT_EQ(errorText(football().Apply(st, cmd("so_kick", 0, 0, "save"))), "invalid command");
  // An own-goal kind does not turn a kick over to the other side's squad.
  Command k = named("so_kick", 0, " Ai đó ", "goal");
  // 99 is not in the squad, so the typed name is stored, trimmed, with number 0.
  k.number = 99;
  apply(st, k);
  EXPECT_EQ(st.events.back().team, 0);
  EXPECT_EQ(st.events.back().player, "Ai đó");
  EXPECT_EQ(st.events.back().number, 0);
}

TEST(Football, GoalsAndScorers) {
  State st = match();
  // An own goal counts for the side in the command while the scorer is looked up in the other
  // squad: team 0, player B4.
  apply(st, cmd("goal", 0, 4, "own"));
  EXPECT_EQ(st.score, (Pair{1, 0}));
  EXPECT_EQ(st.events[0].team, 0);
  EXPECT_EQ(st.events[0].player, "Cầu thủ B4");
  EXPECT_EQ(st.events[0].kind, "own");
  Command unknown = named("goal", 1, "  Khách  ");
  unknown.number = 50;
  apply(st, unknown);
  EXPECT_EQ(st.events[1].player, "Khách");
  EXPECT_EQ(st.events[1].number, 0);
  EXPECT_EQ(st.callout, "1-1");

  // Renames the goal already logged at index 1 without adding an event. Player, number and kind
  // are replaced; the minute stays as it was when the goal fell.
  apply(st, cmd("goal_info", 1, 11, "penalty"));
  EXPECT_EQ(st.events[1].player, "Cầu thủ B11");
  EXPECT_EQ(st.events[1].number, 11);
  EXPECT_EQ(st.events[1].kind, "penalty");
  EXPECT_EQ(st.events[1].minute, 1);
  State fresh = match();
  // A match without goals has nothing to rename.
  EXPECT_EQ(errorText(football().Apply(fresh, cmd("goal_info", 1, 11))), "invalid command: no goal to name");
  EXPECT_EQ(errorText(football().Apply(st, cmd("goal", 0, 0, "header"))), "invalid command");
  EXPECT_EQ(errorText(football().Apply(st, cmd("goal", -1))), "invalid command");
  EXPECT_EQ(errorText(football().Apply(st, cmd("rally", 0))), "invalid command: \"rally\"");

  // Removing the own goal takes the point from side 0, which had been given it, and not from the
  // scorer's side. The later goal moves to index 0.
  apply(st, cmd("delete_event", 0, 0));
  EXPECT_EQ(st.score, (Pair{0, 1}));
  EXPECT_EQ(st.events.size(), 1u);
  EXPECT_EQ(st.winner, -1);
}

TEST(Football, DeleteEventRefusals) {
  State st = match();
  apply(st, cmd("goal", 0));
  apply(st, cmd("period"));
  State before = st;
  // Index 1 is the period change, which cannot be undone this way. Valid indexes are 0 and 1 here,
  // so -1 and 2 fall outside at either end.
  EXPECT_EQ(errorText(football().Apply(st, cmd("delete_event", 0, 1))),
            "invalid command: chỉ xoá được bàn thắng, thẻ và thay người");
  EXPECT_EQ(errorText(football().Apply(st, cmd("delete_event", 0, -1))), "invalid command");
  EXPECT_EQ(errorText(football().Apply(st, cmd("delete_event", 0, 2))), "invalid command");
  EXPECT_TRUE(st == before);
  st.score = {0, 0};  // a hand-edited file: the count stays at 0
  apply(st, cmd("delete_event", 0, 0));
  EXPECT_EQ(st.score, (Pair{0, 0}));
}

TEST(Football, ResetGame) {
  State st = match();
  st.label = "Chung kết";
  st.link = Link{"cup", "final"};
  apply(st, cmd("goal", 0, 9));
  apply(st, cmd("card", 1, 2, "yellow"));
  apply(st, sub(0, 3, 12));
  apply(st, cmd("end_match"));
  // Copied after the substitution, so the comparison expects the changed line-up to outlast the
  // reset: number 12 starts and number 3 is on the bench. Score, events, label and link do not
  // survive.
  Teams teams = st.teams;
  ASSERT_TRUE(football().Apply(st, cmd("reset_game")).ok());
  EXPECT_TRUE(st == football().NewState(config(), teams));
  EXPECT_TRUE(st.events.empty());
  EXPECT_EQ(st.label, "");
  EXPECT_FALSE(st.link.has_value());
}

// Builds a match with most kinds of event for the JSON test, which reads events 3 and 4 by index:
// the goal and two yellows take 0 to 2, the red that follows is 3 and the substitution 4. Another
// step put in front would shift them.
State lateMatch() {
  State st = match(config(45, 4, 15));
  apply(st, cmd("goal", 0, 9));
  apply(st, cmd("card", 1, 5, "yellow"));
  apply(st, cmd("card", 1, 5, "yellow"));
  apply(st, sub(0, 10, 12));
  apply(st, cmd("period"));
  apply(st, typed("added", "4"));
  apply(st, cmd("goal", 1, 7, "penalty"));
  apply(st, typed("possession", "58"));
  // Allowed because the score is level at 1-1. A single kick leaves the shoot-out undecided, with
  // no kicks yet for side 1.
  apply(st, cmd("so_start", 0));
  apply(st, cmd("so_kick", 0, 9, "goal"));
  return st;
}

TEST(Football, JsonRoundTrip) {
  State st = lateMatch();
  st.link = Link{"cup", "sf1"};
  base::Json j = toJson(st);
  // link and shootout appear as keys because both are set here.
  EXPECT_EQ(play::keys(j), (std::vector<std::string>{"config", "teams", "score", "server", "gameNo", "games", "wins",
                                                      "winner", "period", "timeouts", "cards", "events", "clocks",
                                                      "label", "link", "callout", "notice", "pointFor", "added",
                                                      "streak", "stats", "possession", "shootout", "serverNumbers"}));
  // The side that has not kicked yet is written as null, not as an empty list.
  EXPECT_EQ(base::dumpJSON(j["shootout"]), R"({"first":0,"kicks":[[true],null]})");
  EXPECT_EQ(base::dumpJSON(j["events"][3]), R"({"type":"card","team":1,"player":"Cầu thủ B5","kind":"red",)"
                                            R"("minute":1,"number":5,"reason":"second_yellow","period":1,"at":0})");
  EXPECT_EQ(base::dumpJSON(j["events"][4]), R"({"type":"sub","team":0,"player":"Cầu thủ A12","minute":1,)"
                                            R"("number":12,"out":"Cầu thủ A10","outNumber":10,"period":1,"at":0})");
  // Number 10 lost the armband when substituted, and a false captain is left out, while starter is
  // written even when false.
  EXPECT_EQ(base::dumpJSON(j["teams"][0]["squad"][9]),
            R"({"number":10,"name":"Cầu thủ A10","pos":"MF","starter":false})");
  play::expectRoundTrip(st);
  // A new match as well, where the optional parts and the event list are empty.
  play::expectRoundTrip(match());
}

class FootballStore : public play::StoreTest {};

TEST_F(FootballStore, UndoGivesBackEachState) {
  Config c = config();
  c.sport = "football";
  start(c);
  for (int side = 0; side < 2; side++) {
    // Squads go in through set_squad, since the match is created by the fixture and not by
    // match(). Both sides get the same four players, so the numbers 3, 5 and 9 used below exist on
    // either side.
    Command squad = cmd("set_squad", side);
    squad.squad = sport::Squad{"HLV",
                               "4-4-2",
                               {{.number = 3, .name = "An", .pos = "DF", .starter = true},
                                {.number = 5, .name = "Bình", .pos = "MF", .starter = true, .captain = true},
                                {.number = 9, .name = "Cường", .pos = "FW", .starter = true},
                                {.number = 12, .name = "Dũng", .pos = "FW", .starter = false}}};
    // One argument, so this is the fixture's apply and not the helper above, which also takes a
    // State.
    apply(squad);
  }
  // The order carries the list: the own goal makes it 1-1, without which so_start would be
  // refused, and delete_event 2 refers to the second yellow after the goal and the first one.
  // end_match and reset_game come last, so undo also has to bring back a finished match and one
  // that was wiped.
  std::vector<Command> plays = {
      cmd("goal", 0, 9),           cmd("card", 1, 5, "yellow"), cmd("card", 1, 5, "yellow"),
      typed("added", "+2"),        cmd("goal", 1, 0, "own"),    cmd("goal_info", 1, 3, "own"),
      cmd("stat", 0, 0, "on"),     typed("possession", "47%"),  cmd("delete_event", 0, 2),
      cmd("so_start", 1),          cmd("so_kick", 0, 0, "goal"), cmd("so_kick", 0, 0, "miss"),
      cmd("end_match"),            cmd("reset_game"),
  };
  expectUndoWalk(plays);
}

}  // namespace
}  // namespace quarro::sport
