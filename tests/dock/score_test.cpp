// The score dock's match page, sport by sport.
#include <gtest/gtest.h>

#include "fixture.h"

namespace quarro::dock {
namespace {

using test::body;
using test::freshInput;
using test::node;

// Gives the test its own copy of the tree, so nodes looked up in it stay valid after the result of
// Build is gone. A test that changes the input has to call page again, because an existing tree
// doesn't follow the input.
Node page(const Input& in) { return Build("score", in)->root; }

// The state keeps everything an open match would show, a callout, a notice and a serving team, and
// adds a winner. The checks then prove that the winner alone suppresses them, not that they were
// never set.
TEST(MatchPage, AFinishedMatch) {
  auto in = freshInput("badminton");
  auto& st = in.Match.state;
  // The winner is a team index, so 1 is the second side and score1 gets the "win" style. A value
  // of 0 would be a win for the first team, not "no winner".
  st.winner = 1;
  st.score = {15, 21};
  st.callout = "GAME POINT";
  st.notice = "MATCH POINT";
  st.server.team = 1;
  in.Match.canUndo = true;
  auto root = page(in);
  EXPECT_EQ(node(root, "name1").text, "Sài Gòn");  // no serve marker
  EXPECT_EQ(node(root, "score1").style, "win");
  EXPECT_EQ(node(root, "score0").style, "huge");
  EXPECT_EQ(node(root, "callout").text, "");
  EXPECT_EQ(node(root, "notice").text, "");
  EXPECT_EQ(node(root, "info").text, "Trận đã kết thúc");
  for (auto id : {"point0", "point1", "serve0", "serve1"}) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(node(root, id).off);
  }
  // Undo follows canUndo and not the winner, so a wrong last point can still be taken back after
  // the match has ended.
  EXPECT_FALSE(node(root, "undo").off);
  EXPECT_FALSE(node(root, "reset").off);
  EXPECT_EQ(node(root, "reset").style, "active");
  EXPECT_FALSE(node(root, "swap").off);
  EXPECT_FALSE(node(root, "tab-setup").off);
  // The serve chips show no choice once the match is over.
  EXPECT_EQ(node(root, "serve1").style, "chip");
}

// The counterpart of the finished match: no winner is set, so the serve marker, the callout and
// the lit serve chip all appear. canUndo stays as the fixture gives it, and undo is off.
TEST(MatchPage, AnOpenMatch) {
  auto in = freshInput("volleyball");
  auto& st = in.Match.state;
  st.config.bestOf = 3;
  st.gameNo = 2;
  st.wins = {1, 0};
  // Team first, then server number: team 1 serves, with number 0. The marker therefore goes before
  // name1, and name0 stays plain.
  st.server = {1, 0};
  st.callout = "SET POINT";
  auto root = page(in);
  EXPECT_EQ(node(root, "name1").text, "● Sài Gòn");
  EXPECT_EQ(node(root, "name0").text, "Hà Nội");
  // Comes from gameNo 2 and wins {1, 0}. The wins are part of the line here because bestOf is 3; a
  // single-game match leaves them out, as the InfoLine table shows.
  EXPECT_EQ(node(root, "info").text, "SET 2 · đã thắng 1 - 0");
  EXPECT_EQ(node(root, "callout").text, "SET POINT");
  EXPECT_TRUE(node(root, "undo").off);
  EXPECT_TRUE(node(root, "reset").off);
  EXPECT_EQ(node(root, "reset").style, "");
  EXPECT_EQ(node(root, "serve1").style, "chip-on");
  // The server's number 0 is sent as 1.
  EXPECT_EQ(body(node(root, "serve0")), base::parseJSON(R"({"number":1,"team":0,"type":"set_server"})").value());
  EXPECT_EQ(body(node(root, "point1")), base::parseJSON(R"({"team":1,"type":"rally"})").value());
  // The button sends the state it wants, not a toggle: true while the columns are unswapped, false
  // once they are swapped. Sending it twice therefore can't flip the columns back.
  EXPECT_EQ(body(node(root, "swap")), base::parseJSON(R"({"swap":true})").value());
  EXPECT_EQ(node(root, "swap").flex, 0);
}

// Football takes its line from the period alone, while the game sports use gameNo and bestOf. Each
// row sets all three values, so the fields a sport doesn't use must have no effect on its text.
TEST(MatchPage, InfoLine) {
  struct Case {
    std::string sport;
    int64_t period, bestOf, gameNo;
    std::string want;
  };
  // Period 0 is "not started", 4 is the second half of extra time, and 5 has no text at all. With
  // bestOf 1 the games won are left out, giving "GAME 3"; with bestOf 3 they follow the game
  // number. A gameNo of 0 is still shown as game 1.
  std::vector<Case> cases = {
      {"football", 0, 0, 1, "Chưa bắt đầu"}, {"football", 4, 0, 1, "Hiệp phụ 2"},
      {"football", 5, 0, 1, ""},             {"badminton", 0, 1, 3, "GAME 3"},
      {"pickleball", 0, 3, 0, "GAME 1 · đã thắng 0 - 0"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.sport + " " + c.want);
    auto in = freshInput(c.sport);
    in.Match.state.period = c.period;
    in.Match.state.config.bestOf = c.bestOf;
    in.Match.state.gameNo = c.gameNo;
    EXPECT_EQ(node(page(in), "info").text, c.want);
  }
  auto in = freshInput("billiards");
  // Billiards has no game or period line. Its text is the race target, so gameTo 7 gives a race to
  // 7.
  in.Match.state.config.gameTo = 7;
  EXPECT_EQ(node(page(in), "info").text, "Đua tới 7 ván");
}

// The sides as the look view gives them (the server fills them from the
// skin), a team's own colour written #rrggbb over its side's.
TEST(MatchPage, SideColours) {
  // The four side values are in the order fill 0, ink 0, fill 1, ink 1, the same order as the
  // expected fields. own0 is a colour set on team 0 itself.
  struct Case {
    std::string name;
    std::array<std::string, 4> sides;
    std::string own0;
    std::string color0, ink0, color1, ink1;
  };
  const std::array<std::string, 4> navy = {"#3ef0a0", "#06152e", "#0e5db8", "#ffffff"};
  // A team's own colour counts only as # and six hex digits, and its letter case is kept, as
  // "#0000FF" shows. It also replaces the side's ink: dark on yellow, white on blue. Anything
  // else, such as "#fff", "yellow!" or "#12345z", leaves both the side's colour and its ink in
  // place. Empty sides fall back to a fixed red and blue pair.
  std::vector<Case> cases = {
      {"a skin's sides", navy, "", "#3ef0a0", "#06152e", "#0e5db8", "#ffffff"},
      {"another skin's", {"#e00018", "#ffffff", "#f2f2f2", "#111111"}, "", "#e00018", "#ffffff", "#f2f2f2", "#111111"},
      {"a skin without sides", {}, "", "#d7263d", "#ffffff", "#1b8dff", "#ffffff"},
      {"pure yellow", navy, "#ffff00", "#ffff00", "#111111", "#0e5db8", "#ffffff"},
      {"pure blue", navy, "#0000FF", "#0000FF", "#ffffff", "#0e5db8", "#ffffff"},
      {"four characters", navy, "#fff", "#3ef0a0", "#06152e", "#0e5db8", "#ffffff"},
      {"a colour name", navy, "yellow!", "#3ef0a0", "#06152e", "#0e5db8", "#ffffff"},
      {"seven characters, not hex", navy, "#12345z", "#3ef0a0", "#06152e", "#0e5db8", "#ffffff"},
      {"quote inside", navy, "#1\"3456", "#3ef0a0", "#06152e", "#0e5db8", "#ffffff"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto in = freshInput("pickleball");
    in.Look.sides = c.sides;
    // Team 1 gets no colour of its own, so color1 and ink1 also show that one team's colour never
    // reaches the other side.
    in.Match.state.teams[0].color = c.own0;
    auto root = page(in);
    EXPECT_EQ(node(root, "point0").color, c.color0);
    EXPECT_EQ(node(root, "point0").ink, c.ink0);
    EXPECT_EQ(node(root, "point1").color, c.color1);
    EXPECT_EQ(node(root, "point1").ink, c.ink1);
  }
}

// Swapping changes only the order of the children under "sides". An id and the team in a button's
// body keep naming the same team, so a press after a swap still scores for the team whose column
// it is in.
TEST(MatchPage, SwapMovesTheColumnsButNotTheirIds) {
  auto in = freshInput("badminton");
  in.Swap = true;
  auto root = page(in);
  const Node& sides = node(root, "sides");
  // Stops the test here if the count is wrong, since the next lines index into the vector.
  ASSERT_EQ(sides.c.size(), 2u);
  EXPECT_EQ(sides.c[0].id, "team1");
  EXPECT_EQ(sides.c[0].c[2].id, "point1");
  // The first column now belongs to team 1, and its point button must send team 1, not the
  // column's position 0.
  EXPECT_EQ(body(sides.c[0].c[2])["team"], 1);
  EXPECT_EQ(body(node(root, "swap")), base::parseJSON(R"({"swap":false})").value());
}

TEST(MatchPage, ServeRowsAndTheMarker) {
  // Billiards marks the player at the table but has no serve row.
  auto bil = freshInput("billiards");
  bil.Match.state.server.team = 1;
  auto root = page(bil);
  EXPECT_EQ(node(root, "name1").text, "● Sài Gòn");
  EXPECT_EQ(FindNode(root, "serve"), nullptr);
  // The turn chip does for billiards what the serve chip does for the other sports: it lights up
  // for the team in server.team.
  EXPECT_EQ(node(root, "turn1").style, "chip-on");
  EXPECT_EQ(body(node(root, "shotreset")), base::parseJSON(R"({"clock":"shot","type":"clock_reset"})").value());
  // The node's clock is compared with the state's own clock, so the test doesn't depend on which
  // mode the sport starts its shot clock in.
  EXPECT_EQ(node(root, "shotclock").clock->mode, bil.Match.state.FindClock("shot")->mode);
  // The look's hideServe takes both away.
  auto pb = freshInput("pickleball");
  pb.HasLook = true;
  pb.Look.hideServe = true;
  root = page(pb);
  EXPECT_EQ(FindNode(root, "serve"), nullptr);
  EXPECT_EQ(FindNode(root, "servenums"), nullptr);
  // The name comes without "● ", so hiding the serve also removes the marker and not just the two
  // rows of chips.
  EXPECT_EQ(node(root, "name0").text, "Hà Nội");
  // Server numbers.
  pb.Look.hideServe = false;
  // Team 1, server number 2. The second number chip is lit, and the first one must send team 1 as
  // well, because a number chip changes the number within the serving team.
  pb.Match.state.server = {1, 2};
  root = page(pb);
  EXPECT_EQ(node(root, "servenum2").style, "chip-on");
  EXPECT_EQ(node(root, "servenum1").text, "Người 1");
  EXPECT_EQ(body(node(root, "servenum1")), base::parseJSON(R"({"number":1,"team":1,"type":"set_server"})").value());
}

TEST(MatchPage, MatchClock) {
  auto in = freshInput("football");
  // The pointer leads into the input's own state, so the writes below are what page sees. The
  // ASSERT comes before the first write through it.
  auto* clock = in.Match.state.FindClock("match");
  ASSERT_NE(clock, nullptr);
  clock->running = true;
  clock->startedAt = 1700000000000;
  clock->baseMs = 61000;
  auto root = page(in);
  EXPECT_EQ(node(root, "clocktoggle").text, "❚❚ Dừng");
  EXPECT_EQ(node(root, "clocktoggle").style, "chip-on");
  EXPECT_EQ(body(node(root, "clocktoggle")), base::parseJSON(R"({"clock":"match","type":"clock_pause"})").value());
  // The clock node carries the raw fields, not a computed time: base 61000 ms, running, and the
  // moment it started. The description can thus stay the same while the time on show moves on.
  EXPECT_EQ(*node(root, "matchclock").clock, (ClockData{clock->mode, 61000, true, 1700000000000, clock->limitMs}));
}

// With no squads there are no players to choose from. A goal therefore has no prompt, substitution
// is off, and a card asks only for the team, in a wizard of one step.
TEST(MatchPage, FootballWithoutSquads) {
  auto in = freshInput("football");
  auto root = page(in);
  EXPECT_FALSE(node(root, "point0").prompt.has_value());
  EXPECT_TRUE(node(root, "sub").off);
  const auto& yellow = node(root, "yellow");
  ASSERT_TRUE(yellow.prompt.has_value());
  EXPECT_EQ(yellow.prompt->mode, "wizard");
  EXPECT_EQ(yellow.prompt->title, "Thẻ vàng cho ai?");
  ASSERT_EQ(yellow.prompt->steps.size(), 1u);
  EXPECT_EQ(yellow.prompt->steps[0].field, "team");
  // Items are in team order, so index 1 is team 1.
  EXPECT_EQ(yellow.prompt->steps[0].groups[0].items[1].label, "Sài Gòn");
  EXPECT_EQ(yellow.icon, "yellow");
  EXPECT_EQ(node(root, "possession-set").text, "✎ Kiểm soát bóng: HN 50% · SG 50%");
  // The prompt starts from team 0's share as a bare number, without the percent sign or the other
  // team's share.
  EXPECT_EQ(node(root, "possession-set").prompt->value, "50");
  EXPECT_EQ(node(root, "cardsinfo").text, "Thẻ vàng / đỏ:  HN 0/0  ·  SG 0/0");
  // Substitutions show their limit here, 0 of 5. With format "7", in the squad test below, only
  // the count is left.
  EXPECT_EQ(node(root, "subsinfo").text, "Thay người:  HN 0/5  ·  SG 0/5");
  EXPECT_EQ(node(root, "stat-corners").text, "Phạt góc  0 – 0");
  EXPECT_EQ(node(root, "stat-corners").flex, 3);
  EXPECT_EQ(body(node(root, "stat-on1")), base::parseJSON(R"({"kind":"on","team":1,"type":"stat"})").value());
}

TEST(MatchPage, FootballWithSquads) {
  auto in = freshInput("football");
  auto& st = in.Match.state;
  st.config.format = "7";
  st.teams[0].squad = test::squad(1, 4, 2);  // 1, 2 start; 3, 4 on the bench
  // Numbers 10 and 11, of whom only the first starts. Both squads are filled, so each team can be
  // offered the other's players for an own goal.
  st.teams[1].squad = test::squad(10, 2, 1);
  sport::Event y;
  y.type = "card";
  y.kind = "yellow";
  y.team = 0;
  y.number = 3;
  // Copied from the yellow card, so it keeps the type and the team; only the kind and the number
  // change.
  sport::Event r = y;
  r.kind = "red";
  r.number = 2;
  sport::Event sub;
  sub.type = "sub";
  sub.team = 1;
  // The same yellow card is logged twice on purpose: player 3 must then carry two "(vàng)" marks.
  st.events = {y, y, r, sub};
  auto root = page(in);
  const auto& goal = node(root, "point0");
  ASSERT_TRUE(goal.prompt.has_value());
  const auto& p = *goal.prompt;
  EXPECT_EQ(p.mode, "pick");
  // The pick belongs to a second action: then sends goal_info with the team already in it, and the
  // chosen player goes into the field "number".
  EXPECT_EQ(p.when, "after");
  EXPECT_EQ(p.title, "Ai ghi bàn? Hà Nội");
  EXPECT_EQ(p.field, "number");
  EXPECT_EQ(body(*p.then), base::parseJSON(R"({"team":0,"type":"goal_info"})").value());
  ASSERT_EQ(p.groups.size(), 2u);
  // Each item is label, value, off. Player 2, shown the red card, is off and can't be picked.
  // Player 3 has two yellow cards and stays available, since only the red card in the log turns an
  // item off here.
  std::vector<PickItem> want = {{"1  Cầu thủ 1", 1, false},
                                {"2  Cầu thủ 2", 2, true},
                                {"3  Cầu thủ 3  (vàng)  (vàng)", 3, false},
                                {"4  Cầu thủ 4", 4, false}};
  EXPECT_EQ(p.groups[0].items, want);
  // An own goal by Hà Nội's opponents counts for Hà Nội, so this group lists the squad of the
  // other team and is marked with its own kind.
  EXPECT_EQ(p.groups[1].title, "Phản lưới (SG)");
  EXPECT_EQ(p.groups[1].kind, "own");
  EXPECT_EQ(p.groups[1].items.size(), 2u);
  EXPECT_EQ(p.options, (std::vector<PickOption>{{"Bàn thắng từ chấm phạt đền", "penalty"}}));
  // Cards go to a player, the group answers the team.
  const auto& step = node(root, "red").prompt->steps.at(0);
  // One step answers two fields: the item picked gives the number, and the group it is in gives
  // the team.
  EXPECT_EQ(step.field, "number");
  EXPECT_EQ(step.groupField, "team");
  EXPECT_EQ(step.groups[1].value, 1);
  // Substitution: the team, then a starter going off, then a bench player coming on.
  const auto& s = node(root, "sub");
  EXPECT_FALSE(s.off);
  ASSERT_EQ(s.prompt->steps.size(), 3u);
  const auto& off = s.prompt->steps[1];
  const auto& on = s.prompt->steps[2];
  // Ties this step to the answer for "team" given in the first step, so the groups have to carry
  // team indexes as their values.
  EXPECT_EQ(off.from, "team");
  // Starters 1 and 2 are both listed, so the player shown the red card still counts as an entry in
  // this group.
  EXPECT_EQ(off.groups[0].items.size(), 2u);
  EXPECT_EQ(off.groups[0].items[1].value, 2);
  EXPECT_EQ(on.field, "value");
  EXPECT_EQ(on.groups[0].items.size(), 2u);
  EXPECT_EQ(on.groups[0].items[0].value, 3);
  EXPECT_EQ(on.groups[1].value, 1);
  // The counts come from the event log, which holds one "sub" event, for team 1.
  EXPECT_EQ(node(root, "subsinfo").text, "Thay người:  HN 0  ·  SG 1");
  // Team 1 has a squad too, so its goal asks as well.
  EXPECT_TRUE(node(root, "point1").prompt.has_value());
}

TEST(MatchPage, Shootout) {
  auto in = freshInput("football");
  auto& st = in.Match.state;
  // The fourth period with level scores is where a shootout makes sense, so its button is
  // prominent. At 2 - 1 the same button is plain and off.
  st.period = 4;
  st.score = {1, 1};
  auto root = page(in);
  EXPECT_EQ(node(root, "so-start").style, "primary");
  EXPECT_FALSE(node(root, "so-start").off);
  // st refers to the state inside in, so a change here shows up the next time page is called.
  st.score = {2, 1};
  root = page(in);
  EXPECT_EQ(node(root, "so-start").style, "chip");
  EXPECT_TRUE(node(root, "so-start").off);
  // There is a leader at 2 - 1, so the question is the short one. Level scores bring the long
  // question about a draw, which PeriodRow checks.
  EXPECT_EQ(node(root, "end-match").confirm, "Kết thúc trận đấu?");

  st.score = {1, 1};
  // Team 0 kicks first; true is a goal and false a miss. Team 0 has two goals from three kicks and
  // team 1 two from two, so it stands 2 - 2. Team 0 is one kick ahead, so team 1 is next.
  st.shootout = sport::Shootout{0, {std::vector<bool>{true, false, true}, std::vector<bool>{true, true}}};
  in.HasLook = true;
  root = page(in);
  EXPECT_EQ(FindNode(root, "shootout"), nullptr);
  EXPECT_EQ(node(root, "so-info").text, "Luân lưu HN 2 - 2 SG  ·  lượt SG");
  EXPECT_EQ(node(root, "so-marks0").text, "HN  ●○●");
  EXPECT_EQ(node(root, "so-marks1").text, "SG  ●●");
  EXPECT_EQ(node(root, "so-show").text, "Bảng luân lưu: BẬT");
  EXPECT_EQ(node(root, "so-show").style, "chip-on");
  // The key says whether to show the board, while the look stores the opposite, hideShootout. The
  // button sends the reverse of what is on show now.
  EXPECT_EQ(body(node(root, "so-show")), base::parseJSON(R"({"shootout":false})").value());
  // The match score is still 1 - 1, yet the long question about a draw is gone once a shootout
  // exists.
  EXPECT_EQ(node(root, "end-match").confirm, "Kết thúc trận đấu?");
  in.Look.hideShootout = true;
  root = page(in);
  EXPECT_EQ(node(root, "so-show").text, "Bảng luân lưu: TẮT");
  EXPECT_EQ(body(node(root, "so-show")), base::parseJSON(R"({"shootout":true})").value());
  // Without a look the board switch is absent.
  in.HasLook = false;
  EXPECT_EQ(FindNode(page(in), "so-panel"), nullptr);
  // Level kicks: the first team again.
  st.shootout->kicks[1].push_back(false);
  EXPECT_EQ(node(page(in), "so-info").text, "Luân lưu HN 2 - 2 SG  ·  lượt HN");
}

TEST(MatchPage, PeriodRow) {
  // One row is one state of the football period controls, always at 1 - 1, so that the long
  // question about a draw is present in every case.
  struct Case {
    int64_t period, periods, added;
    bool finished;
    std::string next;
    bool nextOff;
    std::string addedText;
    std::string how;  // the end question's ending for a draw
  };
  // The next button names the coming period: from 1 of 2 that is the second half, from 2 of 4 the
  // first extra half. At 2 of 2 nothing follows, so it is off and the advice drops extra time. At
  // 4 of 6 it stays on under the general name. In the last row the match is over: the text stays,
  // but the button is off.
  std::vector<Case> cases = {
      {1, 2, 0, false, "→ Hiệp 2", false, "Bù giờ: nhập", "sang hiệp phụ hoặc bấm \"Đá luân lưu\""},
      {2, 2, 3, false, "Hiệp tiếp", true, "Bù giờ: +3", "bấm \"Đá luân lưu\""},
      {2, 4, 0, false, "→ Hiệp phụ 1", false, "Bù giờ: nhập", "sang hiệp phụ hoặc bấm \"Đá luân lưu\""},
      {4, 6, 0, false, "Hiệp tiếp", false, "Bù giờ: nhập", "sang hiệp phụ hoặc bấm \"Đá luân lưu\""},
      {1, 2, 0, true, "→ Hiệp 2", true, "Bù giờ: nhập", "sang hiệp phụ hoặc bấm \"Đá luân lưu\""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.next + " " + std::to_string(c.period));
    auto in = freshInput("football");
    auto& st = in.Match.state;
    st.period = c.period;
    st.config.periods = c.periods;
    st.added = c.added;
    st.score = {1, 1};
    // Neither team has index 2; it records a draw. The match counts as finished, but no score may
    // get the "win" style.
    if (c.finished) st.winner = 2;
    auto root = page(in);
    EXPECT_EQ(node(root, "period-next").text, c.next);
    EXPECT_EQ(node(root, "period-next").off, c.nextOff);
    EXPECT_EQ(node(root, "added").text, c.addedText);
    EXPECT_EQ(node(root, "added").style, c.added > 0 ? "chip-on" : "chip");
    // The prompt starts from the plain number: "3" where the button says "+3", and "0" where it
    // asks for a value.
    EXPECT_EQ(node(root, "added").prompt->value, std::to_string(c.added));
    EXPECT_EQ(node(root, "end-match").off, c.finished);
    // Checked in the finished row too: the button is off there but keeps its question.
    EXPECT_EQ(node(root, "end-match").confirm,
              "Hai đội đang hoà 1 - 1. Kết thúc trận với tỷ số hoà?\n\nTrận loại trực tiếp cần đội thắng: hãy " +
                  c.how + ".");
    if (c.finished) {
      // A drawn football match is finished, with no winner's style.
      EXPECT_EQ(node(root, "score0").style, "huge");
      EXPECT_EQ(node(root, "score1").style, "huge");
      // Statistics and possession can still be corrected after the final whistle, unlike the point
      // buttons of a finished match.
      EXPECT_FALSE(node(root, "stat-shots0").off);
      EXPECT_FALSE(node(root, "possession-set").off);
    }
  }
}

// Both shares come from the state, 62 and 38, but only team 0's is typed in; the label tells the
// operator that the other team gets the rest.
TEST(MatchPage, PossessionShares) {
  auto in = freshInput("football");
  in.Match.state.possession = {62, 38};
  auto root = page(in);
  EXPECT_EQ(node(root, "possession-set").text, "✎ Kiểm soát bóng: HN 62% · SG 38%");
  EXPECT_EQ(node(root, "possession-set").prompt->value, "62");
  EXPECT_EQ(node(root, "possession-set").prompt->label,
            "Tỷ lệ của Hà Nội (0 đến 100, đội kia tự tính phần còn lại)");
}

}  // namespace
}  // namespace quarro::dock
