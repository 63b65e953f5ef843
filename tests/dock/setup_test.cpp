// The score dock's setup page.
#include <gtest/gtest.h>

#include "fixture.h"

namespace quarro::dock {
namespace {

using test::body;
using test::freshInput;
using test::node;

// Takes the input by value, so choosing the page stays inside this function and the caller can
// change its own copy and build again.
Node setup(Input in) {
  in.Page = "setup";
  return Build("score", in)->root;
}

// The question protects a match in play. It needs a point or a logged event and no winner, and it
// appears only on a choice that would change something.
TEST(SetupPage, RestartQuestionOnlyWhileInProgress) {
  const std::string q = "Đổi thiết lập sẽ bắt đầu lại trận đang đấu. Tiếp tục?";
  auto in = freshInput("badminton");
  auto root = setup(in);
  EXPECT_EQ(node(root, "to-15").confirm, "");
  in.Match.state.score = {1, 0};
  root = setup(in);
  EXPECT_EQ(node(root, "to-15").confirm, q);
  // The id is built from the current gameTo, so this finds the lit chip whatever target the sport
  // starts with.
  EXPECT_EQ(node(root, "to-" + std::to_string(in.Match.state.config.gameTo)).confirm, "");  // the current choice
  EXPECT_EQ(node(root, "to-" + std::to_string(in.Match.state.config.gameTo)).style, "chip-on");
  // Index 0 is a win by the first team, so the match is over and nothing is left to protect. The
  // score is still 1 - 0.
  in.Match.state.winner = 0;
  EXPECT_EQ(node(setup(in), "to-15").confirm, "");
  // A logged event counts as play too.
  in = freshInput("badminton");
  // An empty event is enough, with the score still 0 - 0: the log's length counts, not what is in
  // it.
  in.Match.state.events.push_back(sport::Event{});
  EXPECT_EQ(node(setup(in), "bestof-5").confirm, q);
}

// A button sends the full configuration with its one change already made, so the fields it doesn't
// touch have to be copied from the current state.
TEST(SetupPage, ConfigurationButtonsCarryTheWholeNewConfiguration) {
  auto in = freshInput("badminton");
  // A cap that isn't the default 0, so the test can tell whether a button keeps it. Choosing a new
  // target clears it, since a cap belongs to the old target: 11 goes with cap 0. Changing only the
  // number of games keeps 30.
  in.Match.state.config.cap = 30;
  auto b = body(node(setup(in), "to-11"));
  EXPECT_EQ(b["type"], "set_config");
  EXPECT_EQ(b["config"]["gameTo"], 11);
  EXPECT_EQ(b["config"]["cap"], 0);
  EXPECT_EQ(b["config"]["sport"], "badminton");
  EXPECT_EQ(b["config"]["bestOf"], in.Match.state.config.bestOf);
  // The body's own keys sorted, the configuration in its own order.
  EXPECT_TRUE(node(setup(in), "to-11").act->body.starts_with(R"({"config":{"sport":"badminton",)"));
  auto bo = body(node(setup(in), "bestof-5"));
  EXPECT_EQ(bo["config"]["bestOf"], 5);
  EXPECT_EQ(bo["config"]["cap"], 30);
}

TEST(SetupPage, Texts) {
  struct Case {
    std::string id;
    std::string text;
  };
  auto in = freshInput("pickleball");
  // A name of nothing but spaces counts as no name, so the button falls back to the side's own
  // label.
  in.Match.state.teams[1].name = "   ";
  // The pair is joined with " / " both on the button and in the prompt, so the operator edits the
  // same text that is on show.
  in.Match.state.teams[0].players = {"An", "Bình"};
  in.Match.state.config.format = "doubles";
  auto root = setup(in);
  std::vector<Case> cases = {
      {"match-label", "✎ Tên trận: chưa đặt"}, {"name0", "✎ Đội A: Hà Nội"}, {"name1", "Đội B"},
      {"players0", "✎ Cặp VĐV: An / Bình"},   {"players1", "✎ Cặp VĐV: chưa nhập"},
      {"bestof-1", "1 game"},                  {"bestof-3", "Thắng 2/3"},    {"bestof-5", "Thắng 3/5"},
      {"scoring-sideout", "Side-out"},         {"scoring-rally", "Rally"},   {"l-format", "Thể thức"},
      {"reset-game", "Reset điểm game"},       {"reset-match", "Trận mới (xoá hết)"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(node(root, c.id).text, c.text);
  }
  // The blank name is offered unchanged.
  EXPECT_EQ(node(root, "name1").prompt->value, "   ");
  EXPECT_EQ(node(root, "name1").prompt->title, "Tên đội B");
  EXPECT_EQ(node(root, "name1").prompt->field, "name");
  // The body holds only the team. The typed text is added under the prompt's field, here "name".
  EXPECT_EQ(body(node(root, "name1")), base::parseJSON(R"({"team":1})").value());
  EXPECT_EQ(node(root, "players0").prompt->title, "Cặp vận động viên của đội A");
  EXPECT_EQ(node(root, "players0").prompt->value, "An / Bình");
  EXPECT_EQ(node(root, "players0").prompt->field, "players");
  const auto& label = node(root, "match-label");
  EXPECT_EQ(label.act->path, "/api/match/label");
  // The match label has an address of its own and no fixed body; the typed text under "label" is
  // all there is to send.
  EXPECT_EQ(label.act->body, "");
  EXPECT_EQ(label.prompt->field, "label");
  EXPECT_EQ(node(root, "reset-game").confirm, "Đưa điểm game hiện tại về 0-0?");
  EXPECT_EQ(node(root, "reset-match").style, "danger");
  // Singles names the players plainly.
  in.Match.state.config.format = "singles";
  root = setup(in);
  EXPECT_EQ(node(root, "players1").text, "✎ VĐV: chưa nhập");
  EXPECT_EQ(node(root, "players1").prompt->title, "Vận động viên của đội B");
  in.Match.state.label = "CHUNG KẾT";
  EXPECT_EQ(node(setup(in), "match-label").text, "✎ Tên trận: CHUNG KẾT");
}

// Football leaves out the players, the general format label and the game reset, and brings its own
// rows for half length and extra time.
TEST(SetupPage, Football) {
  auto in = freshInput("football");
  in.Match.state.config.periodMin = 25;
  auto root = setup(in);
  EXPECT_EQ(FindNode(root, "players0"), nullptr);
  EXPECT_EQ(FindNode(root, "l-format"), nullptr);
  EXPECT_EQ(node(root, "cap-format").text, "Số cầu thủ mỗi đội");
  EXPECT_EQ(FindNode(root, "reset-game"), nullptr);
  std::vector<std::string> halves;
  // Collects the ids from the row itself, so the comparison checks their order as well as their
  // presence.
  for (auto& n : node(root, "setup-halflen").c) halves.push_back(n.id);
  // The 25 is in the list only because it is the current setting; it takes its place in falling
  // order. With 45 chosen it disappears again, so an unusual length is always shown but never
  // offered.
  EXPECT_EQ(halves, (std::vector<std::string>{"half-45", "half-40", "half-35", "half-30", "half-25", "half-20"}));
  EXPECT_EQ(node(root, "half-25").text, "25'");
  EXPECT_EQ(node(root, "half-25").style, "chip-on");
  in.Match.state.config.periodMin = 45;
  EXPECT_EQ(FindNode(setup(in), "half-25"), nullptr);
  // Extra time.
  in.Match.state.score = {1, 0};
  root = setup(in);
  // Extra time is off to begin with, so "no" is the current choice and asks nothing. "Yes" would
  // restart a match that stands at 1 - 0, so it asks first.
  EXPECT_EQ(node(root, "extra-no").style, "chip-on");
  EXPECT_EQ(node(root, "extra-no").confirm, "");
  EXPECT_NE(node(root, "extra-yes").confirm, "");
  // Extra time is stored as a count of periods: four of them, the two halves and the two extra
  // ones.
  EXPECT_EQ(body(node(root, "extra-yes"))["config"]["periods"], 4);
}

TEST(SetupPage, BilliardsHasOnlyTheNewMatchButton) {
  auto root = setup(freshInput("billiards"));
  const auto& reset = node(root, "setup-reset");
  // Must hold before the first child is read on the next line.
  ASSERT_EQ(reset.c.size(), 1u);
  EXPECT_EQ(reset.c[0].id, "reset-match");
  EXPECT_EQ(FindNode(root, "setup-bestof"), nullptr);
  EXPECT_EQ(node(root, "tab-setup").style, "chip-on");
  EXPECT_EQ(node(root, "tab-match").style, "chip");
}

}  // namespace
}  // namespace quarro::dock
