// The store's own editing commands: label, names, profile, squad and the
// next match's label.
#include <limits>

#include "base/text.h"

#include "store/fixture.h"

namespace quarro::store::testing {
namespace {

using sport::Command;

// Runs of white space, including the no-break and the ideographic space, become one blank and the
// ends are trimmed. The limit applies to what is left: the forty-character label with four extra
// blanks is accepted. It counts code points, not bytes.
TEST_F(StoreTest, SetLabel) {
  open();
  struct Case {
    const char* name;
    std::string label;
    std::string want;  // empty with err
    std::string err;
  };
  const std::string forty = "Giải vô địch quốc gia — trận đấu số 1234";  // 40 code points
  // Guards the table itself: if someone edits this text to another length, the cases at and over
  // the limit would no longer test the limit.
  ASSERT_EQ(base::runeCount(forty), 40u);
  const std::vector<Case> cases = {
      {"collapsed and trimmed", " \t Bán \u00a0 kết\n1\u3000", "Bán kết 1", ""},
      {"forty with blanks around", "  " + forty + "  ", forty, ""},
      {"forty-one", forty + "5", "", "invalid command: tên trận tối đa 40 ký tự"},
      {"empty clears", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Command cmdL = cmd("set_label");
    cmdL.label = c.label;
    auto r = store->Apply(cmdL);
    if (!c.err.empty()) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().message(), c.err);
      continue;
    }
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->state.label, c.want);
  }
}

TEST_F(StoreTest, SetNames) {
  open();
  // Side 0 gets a logo, colour, coach and player first, so that the test can tell which of them a
  // change of names leaves alone.
  Command profile = cmd("set_profile");
  profile.logo = "0123456789abcdef.png";
  profile.color = "#112233";
  apply(profile);
  Command squad = cmd("set_squad");
  squad.squad = sport::Squad{.coach = "Park", .players = {{.number = 9, .name = "Tuấn"}}};
  apply(squad);

  // Without an avatars list only the name and the player names are taken over. The logo sent along
  // is dropped, and the profile and squad set above survive.
  Command names = cmd("set_names");
  names.teams = sport::Teams{};
  (*names.teams)[0].name = "Hà Nội";
  (*names.teams)[0].players = {"An", "Bình"};
  (*names.teams)[0].logo = "ignored";
  (*names.teams)[1].name = "Huế";
  Snapshot s = apply(names);
  EXPECT_EQ(s.state.teams[0].name, "Hà Nội");
  EXPECT_EQ(s.state.teams[0].players, (std::vector<std::string>{"An", "Bình"}));
  EXPECT_EQ(s.state.teams[0].logo, "0123456789abcdef.png");
  EXPECT_EQ(s.state.teams[0].color, "#112233");
  EXPECT_EQ(s.state.teams[0].coach, "Park");
  EXPECT_EQ(s.state.teams[0].squad.size(), 1u);

  // With an avatars list (even empty) the side is replaced whole.
  names.teamsHaveAvatars = {true, false};
  // The same teams are sent again, now flagged for side 0 only. Its logo is taken this time, and
  // the colour and squad, absent from the command, are cleared. Side 1 is not flagged and keeps
  // its name.
  s = apply(names);
  EXPECT_EQ(s.state.teams[0].logo, "ignored");
  EXPECT_EQ(s.state.teams[0].color, "");
  EXPECT_TRUE(s.state.teams[0].squad.empty());
  EXPECT_EQ(s.state.teams[1].name, "Huế");
}

// All cases run against one store, so accepted values carry over to later cases. The last one
// expects an empty logo because an earlier case set a picture and the next one cleared it. Keep
// that in mind when adding or moving cases.
TEST_F(StoreTest, SetProfile) {
  open();
  struct Case {
    const char* name;
    std::function<void(Command&)> fill;
    std::string err;
    // May be null when being accepted or refused is all the case has to show.
    std::function<void(const sport::Team&)> check;
  };
  // Some of the lambdas hold this by reference, so it has to outlive the table.
  const std::string hexJpg = "0123456789abcdef.jpg";
  // Colours are trimmed and lower-cased but must have six hex digits. The short name is
  // upper-cased, accented letters included, before it is compared. Length limits are 8 for the
  // short name, 40 for the club, 24 for the country and 16 for the rating. Picture names must have
  // the stored form of sixteen lower-case hex digits, and a logo has to be a png. A bad side or
  // slot refuses the whole command, even if the club it carries is fine.
  const std::vector<Case> cases = {
      {"colour trimmed and lower-cased", [](Command& c) { c.color = "  #AABBCC\u00a0"; }, "",
       [](const sport::Team& t) { EXPECT_EQ(t.color, "#aabbcc"); }},
      {"second colour", [](Command& c) { c.color2 = "#0a0b0c"; }, "",
       [](const sport::Team& t) { EXPECT_EQ(t.color2, "#0a0b0c"); }},
      {"bad colour", [](Command& c) { c.color = "red"; }, "invalid command: màu phải có dạng #rrggbb", nullptr},
      {"short colour", [](Command& c) { c.color2 = "#abc"; }, "invalid command: màu phải có dạng #rrggbb", nullptr},
      {"short upper-cased", [](Command& c) { c.shortName = "  hà  nội "; }, "",
       [](const sport::Team& t) { EXPECT_EQ(t.shortName, "HÀ NỘI"); }},
      {"short too long", [](Command& c) { c.shortName = "ĐỘI BÓNG A"; }, "invalid command: tối đa 8 ký tự", nullptr},
      {"club at 40", [](Command& c) { c.club = std::string(40, 'x'); }, "", nullptr},
      {"club over 40", [](Command& c) { c.club = std::string(41, 'x'); }, "invalid command: tối đa 40 ký tự", nullptr},
      {"country over 24", [](Command& c) { c.country = std::string(25, 'x'); }, "invalid command: tối đa 24 ký tự",
       nullptr},
      {"rating over 16", [](Command& c) { c.rating = std::string(17, 'x'); }, "invalid command: tối đa 16 ký tự",
       nullptr},
      {"avatar in slot 1 pads slot 0", [&](Command& c) { c.slot = 1, c.avatar = hexJpg; }, "",
       [&](const sport::Team& t) { EXPECT_EQ(t.avatars, (std::vector<std::string>{"", hexJpg})); }},
      {"avatar that is not a stored picture", [](Command& c) { c.avatar = "../../etc/passwd"; }, "invalid command",
       nullptr},
      {"avatar with upper-case hex", [](Command& c) { c.avatar = "0123456789ABCDEF.jpg"; }, "invalid command", nullptr},
      {"logo png", [](Command& c) { c.logo = "0123456789abcdef.png"; }, "",
       [](const sport::Team& t) { EXPECT_EQ(t.logo, "0123456789abcdef.png"); }},
      {"empty logo clears", [](Command& c) { c.logo = ""; }, "", [](const sport::Team& t) { EXPECT_EQ(t.logo, ""); }},
      {"logo jpg", [](Command& c) { c.logo = "0123456789abcdef.jpg"; }, "invalid command", nullptr},
      {"side 2", [](Command& c) { c.team = 2; }, "invalid command", nullptr},
      {"side -1", [](Command& c) { c.team = -1; }, "invalid command", nullptr},
      {"slot 2 before anything else", [](Command& c) { c.slot = 2, c.club = "x"; }, "invalid command", nullptr},
      {"absent fields stay", [](Command& c) {}, "",
       [](const sport::Team& t) { EXPECT_EQ(t.logo, ""); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Command p = cmd("set_profile");
    c.fill(p);
    auto r = store->Apply(p);
    if (!c.err.empty()) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().message(), c.err);
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error().message();
    // Reached only for accepted commands, so the sides 2 and -1 of the refused cases never index
    // the teams. The check is tested first because calling an empty std::function throws.
    if (c.check) c.check(r->state.teams[p.team]);
  }
}

TEST_F(StoreTest, SetSquad) {
  open();
  Command c = cmd("set_squad", 1);
  // The third player has only blanks for a name and is dropped, so his repeated number 10 is no
  // clash and two players remain. The first player's photo is not a stored picture name; here it
  // is emptied and the squad still accepted, whereas set_profile refuses such an avatar.
  c.squad = sport::Squad{
      "  Park  Hang-seo ",
      "4-4-2",
      {{.number = 1, .name = "Văn  Lâm", .pos = "GK", .starter = true, .photo = "../x.jpg"},
       {.number = 10, .name = "Quang Hải", .pos = "MF", .starter = true, .captain = true, .photo = "0123456789abcdef.jpg"},
       {.number = 10, .name = "   "}}};
  Snapshot s = apply(c);
  // This refers into s, so it shows other data once s is assigned again below.
  const sport::Team& t = s.state.teams[1];
  EXPECT_EQ(t.coach, "Park Hang-seo");
  EXPECT_EQ(t.formation, "4-4-2");
  ASSERT_EQ(t.squad.size(), 2u);
  EXPECT_EQ(t.squad[0].name, "Văn Lâm");
  EXPECT_EQ(t.squad[0].photo, "");
  EXPECT_EQ(t.squad[1].photo, "0123456789abcdef.jpg");
  EXPECT_TRUE(t.squad[1].captain);
  // The command was for side 1; the other side must not be touched.
  EXPECT_TRUE(s.state.teams[0].squad.empty());

  // {} clears squad, coach and formation; the name list stays.
  Command names = cmd("set_names");
  // Starts from the current teams, so that only the list of player names changes before the squad
  // is cleared.
  names.teams = s.state.teams;
  (*names.teams)[1].players = {"Lâm"};
  apply(names);
  // A squad that is present but empty means clear. That differs from a command with no squad at
  // all, which is refused. The command still points at side 1.
  c.squad = sport::Squad{};
  s = apply(c);
  EXPECT_TRUE(s.state.teams[1].squad.empty());
  EXPECT_EQ(s.state.teams[1].coach, "");
  EXPECT_EQ(s.state.teams[1].formation, "");
  EXPECT_EQ(s.state.teams[1].players, (std::vector<std::string>{"Lâm"}));

  Command side2 = cmd("set_squad", 2);
  // The squad itself is acceptable, so the refusal can only come from the side number.
  side2.squad = sport::Squad{};
  EXPECT_EQ(refuse(side2).message(), "invalid command");
}

// The payload as a client sends it, read by the command route and checked
// by the store.
TEST_F(StoreTest, SquadRefusals) {
  open();
  // Builds a squad of n players numbered from 1, all with the same name. The numbers are distinct
  // and within 1 to 99, so at 41 nothing but the count is wrong; equal names are allowed.
  auto players = [](int n) {
    std::string s = R"({"players":[)";
    for (int i = 1; i <= n; i++) s += (i > 1 ? "," : "") + std::string(R"({"number":)") + std::to_string(i) + R"(,"name":"P"})";
    return s + "]}";
  };
  struct Case {
    const char* name;
    std::string payload;
    // Empty when the store must accept the squad.
    std::string err;
  };
  // A formation needs more than one group and at most five, each free of zeros and written in
  // ASCII digits, and unlike the coach's name it is not trimmed. Positions are case-sensitive: GK
  // passes in the test above, gk does not. Nameless players are removed before numbers are
  // compared, so the nameless second 10 passes while two named tens are refused.
  const std::vector<Case> cases = {
      {"empty payload", "", "invalid command"},
      {"null", "null", "invalid command"},
      {"a list", "[]", "invalid command"},
      {"a number", "3", "invalid command"},
      {"not json", "{", "invalid command"},
      {"players not a list", R"({"players":{}})", "invalid command"},
      {"wrong player field", R"({"players":[{"number":"7","name":"A"}]})", "invalid command"},
      {"forty players", players(40), ""},
      {"forty-one players", players(41), "invalid command: tối đa 40 cầu thủ"},
      {"long coach", R"({"coach":")" + std::string(41, 'c') + R"("})", "invalid command: tên huấn luyện viên tối đa 40 ký tự"},
      {"formation 4-4-2", R"({"formation":"4-4-2"})", ""},
      {"formation of five", R"({"formation":"1-2-3-4-5"})", ""},
      {"formation of six", R"({"formation":"1-2-3-4-5-6"})", "invalid command: sơ đồ phải có dạng 4-4-2"},
      {"formation with 0", R"({"formation":"4-0-2"})", "invalid command: sơ đồ phải có dạng 4-4-2"},
      {"formation of one", R"({"formation":"4"})", "invalid command: sơ đồ phải có dạng 4-4-2"},
      {"formation trimmed is not", R"({"formation":" 4-4-2"})", "invalid command: sơ đồ phải có dạng 4-4-2"},
      {"formation with a full-width digit", R"({"formation":"4-４-2"})", "invalid command: sơ đồ phải có dạng 4-4-2"},
      {"long name", R"({"players":[{"number":1,"name":")" + std::string(41, 'n') + R"("}]})",
       "invalid command: tên cầu thủ tối đa 40 ký tự"},
      {"number 0", R"({"players":[{"number":0,"name":"An"}]})", "invalid command: số áo của An phải từ 1 đến 99"},
      {"number 100", R"({"players":[{"number":100,"name":"An"}]})", "invalid command: số áo của An phải từ 1 đến 99"},
      {"two tens", R"({"players":[{"number":10,"name":"A"},{"number":10,"name":"B"}]})",
       "invalid command: số áo 10 dùng cho hai cầu thủ"},
      {"nameless repeat dropped", R"({"players":[{"number":10,"name":"A"},{"number":10,"name":""}]})", ""},
      {"bad position", R"({"players":[{"number":1,"name":"An","pos":"gk"}]})", "invalid command: vị trí của An không hợp lệ"},
      {"two captains", R"({"players":[{"number":1,"name":"A","captain":true},{"number":2,"name":"B","captain":true}]})",
       "invalid command: chỉ có một đội trưởng"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty payload leaves the key out altogether, which is a different case from "null", where
    // the key is there with a null value.
    auto command = sport::parseCommand(R"({"type":"set_squad","team":0)" +
                                 (c.payload.empty() ? std::string() : ",\"payload\":" + c.payload) + "}");
    // Text that is no JSON never becomes a command: the route answers it as a bad body.
    if (c.name == std::string_view("not json")) {
      EXPECT_FALSE(command.ok());
      continue;
    }
    // A payload of the wrong shape, such as a list or a number, still has to parse as a command;
    // it is the store that refuses it.
    ASSERT_TRUE(command.ok()) << command.error().message();
    auto r = store->Apply(*command);
    if (c.err.empty()) {
      EXPECT_TRUE(r.ok()) << r.error().message();
      continue;
    }
    ASSERT_FALSE(r.ok());
    // The kind of error is checked apart from its text, since callers can tell refusals by kind
    // without reading the message.
    EXPECT_TRUE(r.error().is(sport::ErrInvalidCommand));
    EXPECT_EQ(r.error().message(), c.err);
  }
}

// Only a finished match moves the label on, and only when it ends in digits once trailing white
// space is ignored. "Vòng 09 " is read as 9 and comes back as "Vòng 10", without the zero or the
// blank. Digits followed by other text are left alone.
TEST(NextLabel, Cases) {
  struct Case {
    const char* name;
    std::string label;
    bool finished;
    std::string want;
  };
  // One more than this does not fit in an int64, so the label stays as it is. The number one below
  // still moves up to it, and twenty nines, too large to read at all, are returned unchanged.
  const std::string max = std::to_string(std::numeric_limits<int64_t>::max());
  const std::vector<Case> cases = {
      {"number goes up", "Trận 3", true, "Trận 4"},
      {"unfinished stays", "Trận 3", false, "Trận 3"},
      {"leading zeros and trailing blank", "Vòng 09 ", true, "Vòng 10"},
      {"Unicode white space after", "Trận 7\u00a0\u3000", true, "Trận 8"},
      {"only digits", "41", true, "42"},
      {"digits inside", "Bảng A1 lượt", true, "Bảng A1 lượt"},
      {"no digits", "Chung kết", true, "Chung kết"},
      {"empty", "", true, ""},
      {"largest number stays", "Trận " + max, true, "Trận " + max},
      {"one below the largest", "Trận 9223372036854775806", true, "Trận " + max},
      {"too big to read", "Trận 99999999999999999999", true, "Trận 99999999999999999999"},
      {"full-width digit is not a digit", "Trận ３", true, "Trận ３"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NextLabel(c.label, c.finished), c.want);
  }
}

}  // namespace
}  // namespace quarro::store::testing
