/*
 * Pins the JSON forms of match states, commands and sport infos, in both directions. The state
 * tests start from one shared sample, change a single thing, and compare exact text, a parsed
 * copy, or the verdict of usable. encodeState writes text directly while toJson builds a document,
 * so the two are held against each other. The command tests feed raw text to parseCommand and look
 * at which optional fields were filled. The info tests fix the words and keys sent to pages, and
 * one of them reads a list from disk and needs QUARRO_SOURCE_DIR to be set.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <limits>

#include "base/files.h"

#include "sport/json.h"
#include "sport/rules.h"

namespace quarro::sport {
namespace {

using base::dumpJSON;
using base::Json;

// Starts from NewState so that the config, clocks and callout are those of a real match, then adds
// squad, event and game entries by hand. Side 1 keeps its lists empty, which lets one state show
// both filled and empty output. The exact strings in the tests below depend on these values.
State sample() {
  const Rules* pb = Get("pickleball");
  Teams teams;
  teams[0].name = "ĐỘI A";
  teams[0].players = {"An", "Bình"};
  // The first player fills every field. The second has no captain mark and no photo, the two keys
  // that must then be left out, while the empty position and the false starter are still written.
  teams[0].squad = {{10, "Cường", "MF", true, true, "0123456789abcdef.jpg"}, {4, "Dũng", "", false, false, ""}};
  teams[1].name = "ĐỘI B";
  State st = pb->NewState(pb->Info().defaults, teams);
  Event e;
  e.type = "timeout";
  e.team = 1;
  e.period = 1;
  // Too large for 32 bits, so the time must stay a 64-bit integer all the way to the text.
  e.at = 1700000000000;
  st.events.push_back(e);
  // Pushed directly, so wins and gameNo stay as NewState set them; the JSON code does not ask for
  // a consistent match.
  st.games.push_back({{11, 9}, 0});
  return st;
}

TEST(StateJSON, KeyOrderAndLeftOutKeys) {
  State st = sample();
  Json j = toJson(st);
  std::vector<std::string> keys;
  // Walks the document in its stored order, so the comparison fails on a moved key as well as on a
  // missing or extra one.
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  const std::vector<std::string> want = {"config", "teams",   "score",  "server",   "gameNo",     "games",
                                         "wins",   "winner",  "period", "timeouts", "cards",      "events",
                                         "clocks", "label",   "callout", "notice",  "pointFor",   "added",
                                         "streak", "stats",   "possession", "serverNumbers"};
  EXPECT_EQ(keys, want);  // no link, no shootout
  // minute was never set and still appears as 0, while the other event fields left at their
  // defaults have no key.
  EXPECT_EQ(dumpJSON(j["events"][0]), R"({"type":"timeout","team":1,"minute":0,"period":1,"at":1700000000000})");
  EXPECT_EQ(dumpJSON(j["teams"][0]["squad"][0]),
            R"({"number":10,"name":"Cường","pos":"MF","starter":true,"captain":true,"photo":"0123456789abcdef.jpg"})");
  EXPECT_EQ(dumpJSON(j["teams"][0]["squad"][1]), R"({"number":4,"name":"Dũng","pos":"","starter":false})");
  EXPECT_EQ(dumpJSON(j["teams"][1]["players"]), "[]");
  EXPECT_EQ(dumpJSON(j["server"]), R"({"team":0,"number":2})");

  st.link = Link{"t1", "m2"};
  st.shootout = Shootout{1, {}};
  j = toJson(st);
  EXPECT_EQ(dumpJSON(j["link"]), R"({"tournament":"t1","match":"m2"})");
  // A side without kicks is written as null, unlike the empty player list above, which is [].
  // Adding a kick to side 0 turns only that side into a list.
  EXPECT_EQ(dumpJSON(j["shootout"]), R"({"first":1,"kicks":[null,null]})");
  st.shootout->kicks[0].push_back(true);
  EXPECT_EQ(dumpJSON(toJson(st)["shootout"]["kicks"]), "[[true],null]");
}

TEST(StateJSON, RoundTripKeepsTheBytes) {
  State st = sample();
  st.link = Link{"t1", "m2"};
  // Side 1 goes out as null and has to come back as an empty list, or the states would not compare
  // equal.
  st.shootout = Shootout{0, {std::vector<bool>{true, false}, std::vector<bool>{}}};
  st.label = "Chung kết \"A\" <b>";
  std::string once = encodeState(st);
  auto back = parseState(once);
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_EQ(*back, st);
  // Encoding the parsed state again shows that loading and saving a match leaves its text
  // unchanged.
  EXPECT_EQ(encodeState(*back), once);
}

// The direct writer and the document builder must never disagree: files,
// streams and replies mix the two.
TEST(StateJSON, WriterMatchesTheDocument) {
  struct Case {
    const char* name;
    std::function<void(State&)> change;
  };
  // Each case aims at a spot where two writers could choose differently: control characters with
  // and without a short escape, DEL, the slash and angle brackets, and broken UTF-8. In that last
  // one 0xff can never occur, and 0xc3 starts a two-byte character that the following space does
  // not finish.
  const std::vector<Case> cases = {
      {"fresh", [](State&) {}},
      {"escapes", [](State& s) { s.label = "a\"b\\c\n\t\r\b\f\x01\x1f\x7f</script>&"; }},
      {"Vietnamese and emoji", [](State& s) { s.teams[1].name = "Đội bóng Hà Nội 🏆"; }},
      {"invalid UTF-8", [](State& s) { s.notice = "bad \xff\xc3 end"; }},
      {"link and shoot-out", [](State& s) {
         s.link = Link{"t1", "m\"2"};
         s.shootout = Shootout{1, {std::vector<bool>{true, false}, std::vector<bool>{}}};
       }},
      {"events with every field", [](State& s) {
         s.events.push_back(Event{"sub", 1, "An", "tactical", 46, 2, 7, "r", "Bình", 9, 2, -5});
         // Sets nothing but type and side, so the leaving out of keys is compared right beside an
         // event that has them all.
         s.events.push_back(Event{"goal", 0});
       }},
      {"extreme numbers", [](State& s) {
         // The smallest int64 has no positive counterpart, so a writer that drops the sign before
         // printing digits would overflow here.
         s.score = {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()};
         s.clocks.push_back(Clock{"x", "up", -1, true, std::numeric_limits<int64_t>::max(), 0});
       }},
      {"flags", [](State& s) {
         s.pointFor = {true, false};
         s.serverNumbers = true;
         s.teams[0].avatars = {"", "0123456789abcdef.jpg"};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    State st = sample();
    c.change(st);
    // Shows only that both paths agree, not that the text is right; the key order test above pins
    // the actual text.
    EXPECT_EQ(encodeState(st), dumpJSON(toJson(st)));
  }
}

TEST(StateJSON, DecodeFromFiles) {
  struct Case {
    const char* name;
    const char* text;
    bool ok;
    std::function<void(const State&)> check;
  };
  // Decoding is lenient about what is absent and strict about types. Missing keys, null lists and
  // pairs of the wrong length are accepted, whereas text in place of a number, a fraction, a
  // document that is no object, or a second document after the first is refused.
  const std::vector<Case> cases = {
      {"missing keys are zero", R"({"config":{"sport":"pickleball"}})", true,
       [](const State& s) {
         EXPECT_EQ(s.gameNo, 0);
         // A missing winner reads as 0, which is side 0, and not as the -1 of an undecided match.
         // Text for a match still being played therefore has to carry the key.
         EXPECT_EQ(s.winner, 0);
         EXPECT_FALSE(s.link.has_value());
       }},
      {"long pairs keep the first two", R"({"score":[3,4,5],"teams":[{"name":"x"},{"name":"y"},{"name":"z"}]})", true,
       [](const State& s) {
         // The third number is dropped without an error, so [3,4,5] gives {3, 4}.
         EXPECT_EQ(s.score, (Pair{3, 4}));
         EXPECT_EQ(s.teams[1].name, "y");
       }},
      {"short pairs fill with zero", R"({"score":[3],"wins":[],"teams":[{"name":"x"}]})", true,
       [](const State& s) {
         EXPECT_EQ(s.score, (Pair{3, 0}));
         EXPECT_EQ(s.teams[1].name, "");
       }},
      {"null lists are empty", R"({"games":null,"events":null,"clocks":null})", true,
       [](const State& s) { EXPECT_TRUE(s.games.empty()); }},
      {"wrong type", R"({"score":["3",4]})", false, nullptr},
      {"fraction", R"({"gameNo":1.5})", false, nullptr},
      {"nested wrong type", R"({"teams":[{"players":[1]},{}]})", false, nullptr},
      {"not an object", R"([1,2])", false, nullptr},
      {"trailing data", R"({} {})", false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = parseState(c.text);
    ASSERT_EQ(r.ok(), c.ok) << (r.ok() ? "" : r.error().message());
    // Refused texts carry no check, because there is no state to look at.
    if (c.check) c.check(*r);
  }
}

TEST(StateJSON, UsableRefusesOutOfRangeIndices) {
  struct Case {
    const char* name;
    std::function<void(State&)> damage;
    bool want;
  };
  // parseState takes any integer, but side numbers are used to pick from pairs, so usable has to
  // check their range. The winner has a wider range than the others: -1 is undecided and 2 is a
  // draw, so -1 to 2 pass while -2 and 3 do not.
  const std::vector<Case> cases = {
      {"fresh", [](State&) {}, true},
      {"server side 2", [](State& s) { s.server.team = 2; }, false},
      {"server side -1", [](State& s) { s.server.team = -1; }, false},
      {"winner 3", [](State& s) { s.winner = 3; }, false},
      {"winner -2", [](State& s) { s.winner = -2; }, false},
      {"drawn football", [](State& s) { s.winner = 2; }, true},
      {"game won by side 7", [](State& s) { s.games.push_back({{11, 2}, 7}); }, false},
      {"event of side 5", [](State& s) { s.events.push_back(Event{"goal", 5}); }, false},
      {"shoot-out first 2", [](State& s) { s.shootout = Shootout{2, {}}; }, false},
      {"streak of side 9", [](State& s) { s.streak = {9, 1}; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    State st = sample();
    // The fresh case shows that the sample itself is usable, so a refusal can only come from the
    // one field changed here.
    c.damage(st);
    EXPECT_EQ(usable(st), c.want);
  }
}

TEST(CommandJSON, Decode) {
  auto r = parseCommand(R"({"type":"rally"})");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->type, "rally");
  EXPECT_EQ(r->team, 0);
  EXPECT_FALSE(r->teams.has_value());
  EXPECT_FALSE(r->squad.has_value());
  EXPECT_FALSE(r->club.has_value());

  r = parseCommand(
      R"({"type":"set_profile","team":1,"slot":1,"club":"","short":"hn","At":5,"ServeClock":true,"link":null,"teams":null})");
  ASSERT_TRUE(r.ok());
  // An empty club is a given value and must stay apart from a missing one, as color shows below.
  ASSERT_TRUE(r->club.has_value());
  EXPECT_EQ(*r->club, "");
  EXPECT_EQ(*r->shortName, "hn");
  EXPECT_FALSE(r->color.has_value());
  EXPECT_EQ(r->At, 0);  // never read from JSON
  EXPECT_FALSE(r->ServeClock);
  // null reads like a missing key here, so it does not count as a pair of teams.
  EXPECT_FALSE(r->teams.has_value());

  r = parseCommand(R"({"type":"set_names","teams":[{"name":"A","avatars":[]},{"name":"B","avatars":null}]})");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ((*r->teams)[0].name, "A");
  // An empty avatar list counts as given and null does not. The flags keep that difference, since
  // both could otherwise end up as the same empty list.
  EXPECT_EQ(r->teamsHaveAvatars, (std::array<bool, 2>{true, false}));

  // null is no squad, so the store refuses it instead of clearing the side.
  r = parseCommand(R"({"type":"set_squad","payload":null})");
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->squad.has_value());
  r = parseCommand(R"({"type":"set_squad","payload":{"coach":"X","players":[{"number":7,"name":"An","captain":true}]}})");
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE(r->squad.has_value());
  EXPECT_EQ(r->squad->coach, "X");
  ASSERT_EQ(r->squad->players.size(), 1u);
  EXPECT_EQ(r->squad->players[0].name, "An");
  EXPECT_TRUE(r->squad->players[0].captain);
  // A malformed squad does not fail the command as a wrongly typed team would. The command decodes
  // and squad stays empty, so the code applying it has to check for that.
  r = parseCommand(R"({"type":"set_squad","payload":{"players":[{"number":"7"}]}})");
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->squad.has_value());
}

TEST(CommandJSON, Refusals) {
  struct Case {
    const char* name;
    const char* text;
    base::Kind kind;
  };
  // The value in the third case is one above the largest int64, 9223372036854775807, and must be
  // refused instead of wrapped or rounded. The config case shows that types are checked inside
  // nested objects too.
  const std::vector<Case> cases = {
      {"text team", R"({"type":"rally","team":"1"})", base::ErrJSON},
      {"fraction", R"({"type":"rally","team":0.5})", base::ErrJSON},
      {"too big", R"({"type":"clock_add","value":9223372036854775808})", base::ErrJSON},
      {"wrong config", R"({"type":"set_config","config":{"gameTo":"11"}})", base::ErrJSON},
      {"not an object", R"("rally")", base::ErrJSON},
      {"bad syntax", R"({"type":)", base::ErrJSON},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = parseCommand(c.text);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().is(c.kind)) << r.error().message();
  }
}

TEST(CommandJSON, TeamsMustBeTwoObjects) {
  for (const char* text : {R"({"type":"set_names","teams":[{"name":"A"}]})", R"({"type":"set_names","teams":[{},{},{}]})",
                           R"({"type":"set_names","teams":[]})", R"({"type":"set_names","teams":[{},null]})",
                           R"({"type":"load_match","teams":{}})", R"({"type":"set_names","teams":"AB"})"}) {
    SCOPED_TRACE(text);
    auto r = parseCommand(text);
    ASSERT_TRUE(r.ok()) << r.error().message();
    // A wrong teams value is not a parse error. It has to be told from a missing key by badTeams,
    // because teams is empty in both cases.
    EXPECT_TRUE(r->badTeams);
    EXPECT_FALSE(r->teams.has_value());
  }
  // Only the count and the type of the entries matter, so two objects without a name are enough.
  auto r = parseCommand(R"({"type":"set_names","teams":[{},{}]})");
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->badTeams);
  EXPECT_TRUE(r->teams.has_value());
}

TEST(CommandJSON, EncodeLeavesOutEmptyKeys) {
  Command c;
  c.type = "rally";
  // team and number are written even at 0, while the fields nobody set have no key.
  EXPECT_EQ(encodeCommand(c), R"({"type":"rally","team":0,"number":0})");
  // Once set, an optional text is written even when empty, so a command that clears the club keeps
  // its meaning.
  c.club = "";
  c.value = -3;
  EXPECT_EQ(encodeCommand(c), R"({"type":"rally","team":0,"number":0,"club":"","value":-3})");
}

TEST(InfoJSON, Shape) {
  Info i = Get("pickleball")->Info();
  Json j = toJson(i);
  // An empty list of period lengths drops its key, whereas empty periodNames and stats are written
  // as [].
  EXPECT_FALSE(j.contains("periodMinOptions"));
  EXPECT_EQ(dumpJSON(j["formats"]), R"([{"id":"doubles","name":"Đôi"},{"id":"singles","name":"Đơn"}])");
  EXPECT_EQ(dumpJSON(j["defaults"]),
            R"({"sport":"","format":"doubles","gameTo":11,"winBy":2,"cap":0,"bestOf":3,"scoring":"sideout","decidingTo":0,"timeouts":2,"periodMin":0,"periods":0,"extraMin":0,"shotSec":0})");
  // j was built before this change, so the checks on it below still see the unchanged info.
  i.periodMinOptions = {45};
  EXPECT_EQ(dumpJSON(toJson(i)["periodMinOptions"]), "[45]");
  EXPECT_EQ(dumpJSON(j["periodNames"]), "[]");
  EXPECT_EQ(j["gameName"], "Game");
  EXPECT_EQ(dumpJSON(j["stats"]), "[]");
}

TEST(InfoJSON, TheWordsPagesPrint) {
  struct Case {
    std::string sport, periodNames, gameName;
  };
  const std::vector<Case> cases = {
      {"football", R"(["Hiệp 1","Hiệp 2","Hiệp phụ 1","Hiệp phụ 2"])", ""},
      {"volleyball", "[]", "Set"},
      {"badminton", "[]", "Game"},
      {"billiards", "[]", "Frame"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sport);
    Json j = toJson(Get(c.sport)->Info());
    EXPECT_EQ(dumpJSON(j["periodNames"]), c.periodNames);
    EXPECT_EQ(j["gameName"], c.gameName);
  }
  // Reads the entry by position, so reordering the football statistics breaks this check. Its id
  // and field differ, which is why a page needs both.
  EXPECT_EQ(dumpJSON(toJson(Get("football")->Info())["stats"][1]),
            R"({"id":"on","label":"Trúng đích","field":"onTarget","onAirLabel":"Sút trúng đích"})");
}

// The on-air pages' browser tests draw from a stand-in of the program that
// sends tests/web/sports.json as its sport list: a word changed here and
// not there would let those tests pass on words the program never sends.
TEST(InfoJSON, TheOverlayStandInSendsTheProgramsList) {
  // The path comes from the environment, so the test does not depend on the directory it runs in.
  // Without the variable it fails here, before any file is read.
  const char* src = std::getenv("QUARRO_SOURCE_DIR");
  ASSERT_NE(src, nullptr);
  auto text = base::readFile(std::filesystem::path(src) / "tests" / "web" / "sports.json");
  ASSERT_TRUE(text.ok()) << text.error().message();
  auto file = base::parseJSON(*text);
  ASSERT_TRUE(file.ok()) << file.error().message();
  // Both sides are dumped in the same way, so spacing in the file does not count. A mismatch
  // prints the whole list, ready to be stored.
  EXPECT_EQ(dumpJSON(*file), dumpJSON(infoList())) << "write this list to tests/web/sports.json:\n"
                                                    << infoList().dump(2);
}

// A page counts a statistic by its id and reads it back by its field: each
// listed count must raise exactly the field its JSON names, or the console
// shows one number and changes another.
TEST(InfoJSON, EachCountRaisesTheFieldItNames) {
  const Rules* r = Get("football");
  auto stats = r->Info().stats;
  // Guards the loop, which would pass without checking anything if the list were empty.
  ASSERT_EQ(stats.size(), 5u);
  for (const auto& k : stats) {
    SCOPED_TRACE(k.id);
    Config cfg = r->Info().defaults;
    // A new match for each statistic starts the counts at 0, so one command must give exactly 1.
    State st = r->NewState(cfg, Teams{});
    Command c;
    c.type = "stat";
    c.team = 1;
    c.kind = k.id;
    ASSERT_TRUE(r->Apply(st, c).ok());
    Json side = toJson(st)["stats"][1];
    // Goes through all keys of the side, so a command that raises a second field fails too. For
    // the id "on", shots and onTarget must both be 1 and the rest 0.
    for (const auto& [key, value] : side.items()) {
      // A shot on target is also a shot.
      bool raised = key == k.field || (k.id == "on" && key == "shots");
      EXPECT_EQ(value, raised ? 1 : 0) << key;
    }
  }
}

}  // namespace
}  // namespace quarro::sport
