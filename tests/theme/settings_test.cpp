/*
 * Checks the rules a look must meet and its form as JSON, without a manager: Normalize() turns a
 * Settings into its stored form or names the first fault, and toJson() and fromJson() carry it out
 * and back. The two jobs are kept apart: decoding judges the types of the keys present, while
 * ranges, lists and lengths are left to Normalize(). The tests work on values in memory, except
 * the one on skins, which also reads a file of the source tree found through QUARRO_SOURCE_DIR.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/json.h"
#include "theme/json.h"
#include "theme/settings.h"

namespace quarro::theme {
namespace {

// Repeats text of several bytes per character, which std::string(n, c) cannot do. The limits count
// characters: 80 times "Đ" is 160 bytes in UTF-8 and still fits a title of 80. A count of 0 or
// less gives an empty string.
std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; i++) out += s;
  return out;
}

// The third member, data, stays empty. Normalize() empties it as well, so a row built here can be
// compared with a normalised one.
TickerItem row(std::string text, std::string logo = {}) { return TickerItem{std::move(text), std::move(logo), {}}; }

// The table of faults below starts each case from Defaults(), so a refusal there can be put down
// to the change made only while the defaults themselves pass.
TEST(ThemeNormalize, DefaultsPassUnchanged) {
  auto norm = Normalize(Defaults());
  ASSERT_TRUE(norm.ok()) << norm.error().message();
  EXPECT_EQ(*norm, Defaults());
  EXPECT_EQ(Defaults().skin, "navy-gold");
  EXPECT_TRUE(Defaults().ticker.items.empty());
  EXPECT_TRUE(Defaults().mark.on);
}

// One case per rule: the first fault it finds with its message, and the
// values at both ends of each bound.
TEST(ThemeNormalize, EachStepsFaultAndBounds) {
  // One row of the table: `change` edits a fresh copy of the defaults, and `want` is the message
  // without the "invalid: " that the loop puts in front.
  struct Case {
    std::string name;
    std::function<void(Settings&)> change;
    std::string want;  // "" = accepted
  };
  const std::string pic = "0123456789abcdef.png";
  // Zero and empty are treated in two ways: scale 0, ticker speed 0 and an empty anchor or ticker
  // position are faults, whereas 0 passes for subHold, scorerHold and goalHold although 1, 1 and 2
  // are refused. Text is trimmed before it is measured, so a palette of two blanks, 20 letters, a
  // blank and a tab is accepted. A title may have two lines, and two line ends already make three.
  std::vector<Case> cases = {
      {"empty anchor", [](Settings& s) { s.anchor = ""; }, "vị trí không hợp lệ"},
      {"anchor case counts", [](Settings& s) { s.anchor = "Top-Left"; }, "vị trí không hợp lệ"},
      {"scale 0 is not filled", [](Settings& s) { s.scale = 0; }, "kích thước phải từ 50% đến 200%"},
      {"scale 49", [](Settings& s) { s.scale = 49; }, "kích thước phải từ 50% đến 200%"},
      {"scale 50", [](Settings& s) { s.scale = 50; }, ""},
      {"scale 200", [](Settings& s) { s.scale = 200; }, ""},
      {"scale 201", [](Settings& s) { s.scale = 201; }, "kích thước phải từ 50% đến 200%"},
      {"marginX -1", [](Settings& s) { s.marginX = -1; }, "lề phải từ 0 đến 20"},
      {"marginY 21", [](Settings& s) { s.marginY = 21; }, "lề phải từ 0 đến 20"},
      {"marginY 20", [](Settings& s) { s.marginY = 20; }, ""},
      {"colour of three digits", [](Settings& s) { s.colors.panel = "#abc"; }, "màu phải có dạng #rrggbb"},
      {"colour without #", [](Settings& s) { s.colors.text = "aabbcc"; }, "màu phải có dạng #rrggbb"},
      {"colour beyond f", [](Settings& s) { s.colors.header = "#aabbcg"; }, "màu phải có dạng #rrggbb"},
      {"palette 21", [](Settings& s) { s.palette = std::string(21, 'p'); }, "tên bộ màu quá dài"},
      {"palette 20 plus blanks", [](Settings& s) { s.palette = "  " + repeat("ơ", 20) + " \t"; }, ""},
      {"replayTitle 31", [](Settings& s) { s.replayTitle = std::string(31, 'r'); },
       "chữ trên huy hiệu replay quá dài (tối đa 30 và 40 ký tự)"},
      {"replaySub 41", [](Settings& s) { s.replaySub = std::string(41, 'r'); },
       "chữ trên huy hiệu replay quá dài (tối đa 30 và 40 ký tự)"},
      {"title 80", [](Settings& s) { s.title = repeat("Đ", 80); }, ""},
      {"title 81", [](Settings& s) { s.title = repeat("Đ", 81); }, "tên giải tối đa 80 ký tự"},
      {"title of three lines", [](Settings& s) { s.title = "A\r\nB\r\nC"; }, "tên giải tối đa 2 dòng"},
      {"subtitle 61", [](Settings& s) { s.subtitle = std::string(61, 's'); }, "dòng nội dung tối đa 60 ký tự"},
      {"bar layout", [](Settings& s) { s.barLayout = "wide"; }, "kiểu bố cục hoặc hiệu ứng thẻ không hợp lệ"},
      {"card style", [](Settings& s) { s.cardStyle = "big"; }, "kiểu bố cục hoặc hiệu ứng thẻ không hợp lệ"},
      {"goal style", [](Settings& s) { s.goalStyle = "boom"; }, "kiểu hiệu ứng hoặc dáng bảng điểm không hợp lệ"},
      {"bar shape", [](Settings& s) { s.barShape = "oval"; }, "kiểu hiệu ứng hoặc dáng bảng điểm không hợp lệ"},
      {"scorer style", [](Settings& s) { s.scorerStyle = "x"; }, "kiểu hoặc vị trí dải tên người ghi bàn không hợp lệ"},
      {"scorer pos", [](Settings& s) { s.scorerPos = "mm"; }, "kiểu hoặc vị trí dải tên người ghi bàn không hợp lệ"},
      {"sub pos", [](Settings& s) { s.subPos = "x"; }, "dải thay người: kiểu, vị trí hoặc thời gian không hợp lệ"},
      {"subHold 1", [](Settings& s) { s.subHold = 1; }, "dải thay người: kiểu, vị trí hoặc thời gian không hợp lệ"},
      {"subHold 0", [](Settings& s) { s.subHold = 0; }, ""},
      {"subHold 30", [](Settings& s) { s.subHold = 30; }, ""},
      {"scorerDelay 30", [](Settings& s) { s.scorerDelay = 30; }, ""},
      {"scorerDelay 31", [](Settings& s) { s.scorerDelay = 31; },
       "dải tên người ghi bàn: hiện sau 0 đến 30 giây, giữ 2 đến 30 giây"},
      {"scorerHold 1", [](Settings& s) { s.scorerHold = 1; },
       "dải tên người ghi bàn: hiện sau 0 đến 30 giây, giữ 2 đến 30 giây"},
      {"scorerHold 0", [](Settings& s) { s.scorerHold = 0; }, ""},
      {"goalHold 0", [](Settings& s) { s.goalHold = 0; }, ""},
      {"goalHold 2", [](Settings& s) { s.goalHold = 2; }, "thời gian hiệu ứng GOAL từ 3 đến 15 giây"},
      {"goalHold 15", [](Settings& s) { s.goalHold = 15; }, ""},
      {"goalHold 16", [](Settings& s) { s.goalHold = 16; }, "thời gian hiệu ứng GOAL từ 3 đến 15 giây"},
      {"lineup style", [](Settings& s) { s.lineupStyle = "433"; }, "kiểu đội hình không hợp lệ"},
      {"skin outside the list", [](Settings& s) { s.skin = "gold"; }, "mẫu bảng điểm không hợp lệ"},
      {"custom skin without a picture", [](Settings& s) { s.skin = "custom"; }, ""},
      {"boardW 59", [](Settings& s) { s.boardW = 59; }, "chiều dài và chiều cao bảng điểm phải từ 60% đến 140%"},
      {"boardH 141", [](Settings& s) { s.boardH = 141; }, "chiều dài và chiều cao bảng điểm phải từ 60% đến 140%"},
      {"boardW 140", [](Settings& s) { s.boardW = 140; }, ""},
      {"win style", [](Settings& s) { s.winStyle = "stars"; }, "kiểu hiển thị trận thắng không hợp lệ"},
      {"timeout opacity 9", [](Settings& s) { s.timeoutOpacity = 9; }, "độ mờ màn timeout phải từ 10% đến 100%"},
      {"timeout opacity 101", [](Settings& s) { s.timeoutOpacity = 101; }, "độ mờ màn timeout phải từ 10% đến 100%"},
      {"mark anchor", [](Settings& s) { s.mark.anchor = "middle"; }, "vị trí logo không hợp lệ"},
      {"mark size 2", [](Settings& s) { s.mark.size = 2; }, "kích thước logo phải từ 3% đến 40%"},
      {"mark size 40", [](Settings& s) { s.mark.size = 40; }, ""},
      {"mark margin 21", [](Settings& s) { s.mark.marginY = 21; }, "lề logo phải từ 0 đến 20"},
      {"mark effect", [](Settings& s) { s.mark.effect = "wobble"; }, "hiệu ứng logo không hợp lệ"},
      {"mark every 61", [](Settings& s) { s.mark.every = 61; }, "thời gian lặp hiệu ứng phải từ 2 đến 60 giây"},
      {"mark every 1", [](Settings& s) { s.mark.every = 1; }, "thời gian lặp hiệu ứng phải từ 2 đến 60 giây"},
      {"ticker size 59", [](Settings& s) { s.ticker.size = 59; }, "kích thước chữ chạy phải từ 60% đến 200%"},
      {"ticker offset 21", [](Settings& s) { s.ticker.offset = 21; }, "khoảng cách chữ chạy phải từ 0 đến 20"},
      {"ticker logo effect", [](Settings& s) { s.ticker.logoEffect = "x"; }, "hiệu ứng logo chữ chạy không hợp lệ"},
      {"ticker logo every 61", [](Settings& s) { s.ticker.logoEvery = 61; },
       "thời gian lặp hiệu ứng logo chữ chạy phải từ 2 đến 60 giây"},
      {"ticker speed 0 is not filled", [](Settings& s) { s.ticker.speed = 0; }, "tốc độ chữ chạy phải từ 20 đến 400"},
      {"ticker speed 400", [](Settings& s) { s.ticker.speed = 400; }, ""},
      {"ticker speed 401", [](Settings& s) { s.ticker.speed = 401; }, "tốc độ chữ chạy phải từ 20 đến 400"},
      {"ticker position empty", [](Settings& s) { s.ticker.position = ""; }, "vị trí chữ chạy không hợp lệ"},
      {"ticker position top", [](Settings& s) { s.ticker.position = "top"; }, ""},
      {"row logo off the form", [](Settings& s) { s.ticker.items = {row("a", "../x.png")}; },
       "logo của dòng chữ chạy không hợp lệ"},
      {"row of 160", [](Settings& s) { s.ticker.items = {row(repeat("ư", 160))}; }, ""},
      {"row of 161", [](Settings& s) { s.ticker.items = {row(repeat("ư", 161))}; }, "mỗi dòng chữ chạy tối đa 160 ký tự"},
      {"nine rows", [](Settings& s) { s.ticker.items = std::vector<TickerItem>(9, row("x")); }, "tối đa 8 dòng chữ chạy"},
      {"only the first fault", [](Settings& s) {
         // Both fields are wrong; the anchor is checked first and its message is the one returned.
         s.anchor = "x";
         s.colors.accent = "bad";
       },
       "vị trí không hợp lệ"},
      {"a later colour", [&](Settings& s) {
         // Upper-case digits are accepted, so the fault comes from the header, which has five
         // digits instead of six. A check that stopped after the first colour would miss it.
         s.colors.accent = "#AABBCC";
         s.colors.header = "#12345";
       },
       "màu phải có dạng #rrggbb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Settings s = Defaults();
    c.change(s);
    auto norm = Normalize(s);
    if (c.want.empty()) {
      EXPECT_TRUE(norm.ok()) << norm.error().message();
    } else {
      ASSERT_FALSE(norm.ok());
      // The kind of error is checked apart from the text, as a caller can tell a refusal by it
      // without reading the message.
      EXPECT_TRUE(norm.error().is(ErrInvalid));
      EXPECT_EQ(norm.error().message(), "invalid: " + c.want);
    }
  }
}

TEST(ThemeNormalize, AllZeroStopsAtTheAnchorThenAtTheScale) {
  // A zeroed Settings is not a valid look, though many of its zeros would be filled in. The order
  // of the checks shows in two steps: the empty anchor is reported first, and once it is set the
  // next fault is scale 0. A sender must therefore supply at least these two.
  auto zero = Normalize(Settings{});
  ASSERT_FALSE(zero.ok());
  EXPECT_EQ(zero.error().message(), "invalid: vị trí không hợp lệ");
  Settings s;
  s.anchor = "bottom-right";
  auto scale = Normalize(s);
  ASSERT_FALSE(scale.ok());
  EXPECT_EQ(scale.error().message(), "invalid: kích thước phải từ 50% đến 200%");
}

TEST(ThemeNormalize, FillsTrimsAndLowerCases) {
  Settings s = Defaults();
  s.colors.accent = "#AbCdEF";
  s.palette = "  custom ";
  s.title = "  A\r\nB \r";
  s.subtitle = "\tVòng bảng ";
  s.replayTitle = " REPLAY ";
  // Empty choices and zero sizes here take the defaults, unlike the anchor, scale and ticker
  // speed, which are faults when empty or zero.
  s.barLayout = s.cardStyle = s.goalStyle = s.barShape = "";
  s.scorerStyle = s.scorerPos = s.subStyle = s.subPos = s.lineupStyle = s.skin = s.winStyle = "";
  s.boardW = s.boardH = s.timeoutOpacity = 0;
  s.mark = Mark{};  // on false, anchor "" and size 0: the whole default mark
  s.ticker.size = s.ticker.logoEvery = 0;
  s.ticker.logoEffect = "";
  // Four rows go in and two come out. The first is trimmed to "ABC"; the second is blank and has
  // no logo, so it is dropped like the last; the third has no text but a logo and stays. The data
  // of a kept row is emptied, with or without a logo.
  s.ticker.items = {row("  ABC  "), row(" ", ""), TickerItem{"", "0123456789abcdef.gif", "data:x"}, row("")};
  s.ticker.items[0].data = "data:old";

  auto norm = Normalize(s);
  ASSERT_TRUE(norm.ok()) << norm.error().message();
  const Settings& n = *norm;
  EXPECT_EQ(n.colors.accent, "#abcdef");
  EXPECT_EQ(n.palette, "custom");
  // A lone CR stays; trimming takes the CR at the end as white space.
  EXPECT_EQ(n.title, "A\nB");
  EXPECT_EQ(n.subtitle, "Vòng bảng");
  EXPECT_EQ(n.replayTitle, "REPLAY");
  Settings d = Defaults();
  EXPECT_EQ(n.barLayout, d.barLayout);
  EXPECT_EQ(n.cardStyle, d.cardStyle);
  EXPECT_EQ(n.goalStyle, d.goalStyle);
  EXPECT_EQ(n.barShape, d.barShape);
  EXPECT_EQ(n.scorerStyle, d.scorerStyle);
  EXPECT_EQ(n.scorerPos, d.scorerPos);
  EXPECT_EQ(n.subStyle, d.subStyle);
  EXPECT_EQ(n.subPos, d.subPos);
  EXPECT_EQ(n.lineupStyle, "ucl");
  EXPECT_EQ(n.skin, "navy-gold");
  EXPECT_EQ(n.winStyle, "dots");
  EXPECT_EQ(n.boardW, 100);
  EXPECT_EQ(n.boardH, 100);
  EXPECT_EQ(n.timeoutOpacity, 70);
  // `on` was false in the mark sent and comes back true: with no anchor and no size the whole mark
  // is replaced, not just its empty fields. To stay off, a mark has to be sent with its other
  // fields set.
  EXPECT_EQ(n.mark, DefaultMark());
  EXPECT_TRUE(n.mark.on);
  EXPECT_EQ(n.ticker.size, 100);
  EXPECT_EQ(n.ticker.logoEvery, 8);
  EXPECT_EQ(n.ticker.logoEffect, "none");
  ASSERT_EQ(n.ticker.items.size(), 2u);
  EXPECT_EQ(n.ticker.items[0], row("ABC"));
  EXPECT_EQ(n.ticker.items[1], row("", "0123456789abcdef.gif"));
  // Normalising is a fixed point.
  auto again = Normalize(n);
  // A look that is read and saved once more passes through here again, so a second pass must
  // change nothing.
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, n);
}

TEST(ThemeNormalize, BlankRowsDoNotCountTowardsTheLimit) {
  Settings s = Defaults();
  // Ten rows are sent: r0 to r7, a blank one put in at index 3 and an empty one at the end. The
  // blanks go before the limit of 8 is applied, and the rest close up in order, so index 3 holds
  // r3 again.
  for (int i = 0; i < 8; i++) s.ticker.items.push_back(row("r" + std::to_string(i)));
  s.ticker.items.insert(s.ticker.items.begin() + 3, row("   "));
  s.ticker.items.push_back(row(""));
  auto norm = Normalize(s);
  ASSERT_TRUE(norm.ok()) << norm.error().message();
  ASSERT_EQ(norm->ticker.items.size(), 8u);
  EXPECT_EQ(norm->ticker.items[3].text, "r3");
}

TEST(ThemeNormalize, KeepsPictureNamesAndFlagsAsSent) {
  Settings s = Defaults();
  // Normalize() does not judge these two names, so its caller has to deal with them, as the
  // manager does on reading a file and in Set(). The logo of a ticker row differs: one off the
  // form is refused here.
  s.logo = "not a name";
  s.standbyImage = "../../etc/passwd";
  s.hideServe = s.barGlass = s.serveClock = true;
  auto norm = Normalize(s);
  ASSERT_TRUE(norm.ok());
  EXPECT_EQ(norm->logo, s.logo);
  EXPECT_EQ(norm->standbyImage, s.standbyImage);
  EXPECT_TRUE(norm->hideServe && norm->barGlass && norm->serveClock);
}

TEST(ThemeNames, PictureNameForm) {
  for (std::string_view ok : {"0123456789abcdef.png", "0123456789abcdef.jpg", "ffffffffffffffff.gif",
                              "0000000000000000.webp"}) {
    EXPECT_TRUE(isPictureName(ok)) << ok;
  }
  // Each name breaks the form in some way. "../3456789abcdef" is exactly 16 characters long, so a
  // check of the length alone would let it pass.
  for (std::string_view bad : {"", "0123456789ABCDEF.png", "0123456789abcdef.mp4", "0123456789abcde.png",
                               "/0123456789abcdef.png", "0123456789abcdef.png ", "0123456789abcdef.PNG",
                               "../3456789abcdef.png", "0123456789abcdef.pngx"}) {
    EXPECT_FALSE(isPictureName(bad)) << bad;
  }
  EXPECT_TRUE(oneOf("spin3d", kLogoEffects));
  EXPECT_FALSE(oneOf("Spin3d", kLogoEffects));
  // A list that gains or loses a name fails here until its number is changed too.
  EXPECT_EQ(kSkins.size(), 13u);
  EXPECT_EQ(kGoalStyles.size(), 25u);
  EXPECT_EQ(kCardStyles.size(), 9u);
}

// The keys and their order are what every page and dock reads.
// The skins the look takes are the ones the look tab lists, and the look
// tab's tests list them from tests/web/look-info.json: a skin added here and
// not there would leave those tests checking a list the program no longer
// sends.
TEST(ThemeSkins, OneListForTheLookTheTabAndItsTests) {
  // Asserted and not just expected: the loop uses one index for both lists and must not run past
  // the shorter.
  ASSERT_EQ(kSkins.size(), Skins().size());
  for (size_t i = 0; i < kSkins.size(); i++) {
    EXPECT_EQ(kSkins[i], Skins()[i].id);
    // Addresses are compared, so FindSkin() has to return the entry of the one list that Skins()
    // hands out, not an equal copy.
    EXPECT_EQ(FindSkin(kSkins[i]), &Skins()[i]);
    auto look = Defaults();
    look.skin = std::string(kSkins[i]);
    EXPECT_TRUE(Normalize(look).ok()) << kSkins[i];
  }
  EXPECT_EQ(FindSkin("gold-navy"), nullptr);
  EXPECT_EQ(Defaults().skin, Skins().front().id);
  const char* src = std::getenv("QUARRO_SOURCE_DIR");
  // The run must have this variable set to the source folder. The assertion keeps a null pointer
  // from reaching the path below.
  ASSERT_NE(src, nullptr);
  auto text = base::readFile(std::filesystem::path(src) / "tests" / "web" / "look-info.json");
  ASSERT_TRUE(text.ok()) << text.error().message();
  auto file = base::parseJSON(*text);
  ASSERT_TRUE(file.ok()) << file.error().message();
  // Both sides go through dumpJSON(), so the spacing of the file does not matter. On a mismatch
  // the message holds the text the file should contain.
  EXPECT_EQ(base::dumpJSON(*file), base::dumpJSON(infoJson())) << "write this to tests/web/look-info.json:\n"
                                                               << infoJson().dump(2);
}

TEST(ThemeJSON, KeyOrderOfTheRecords) {
  base::Json j = toJson(Defaults());
  std::vector<std::string> keys;
  // The keys come out in the order toJson() adds them, which needs a JSON type that keeps
  // insertion order; `want` is not alphabetical.
  for (auto& [k, v] : j.items()) keys.push_back(k);
  const std::vector<std::string> want = {
      "anchor",      "scale",       "marginX",    "marginY",     "palette",      "colors",       "logo",
      "mark",        "boardW",      "boardH",     "winStyle",    "hideServe",    "teamBar",      "summaryAuto",
      "hideAvatars", "hideStreak",  "serveClock", "serveClockManual", "shortNames", "hideScorers", "lineupStyle",
      "hideBench",   "hideCoach",   "plainShirt", "goalStyle",   "noSparks",     "goalLogoBg",   "goalHold",
      "scorerOff",   "hideShootout", "scorerStyle", "scorerPos", "scorerDelay",  "scorerHold",   "subStyle",
      "subPos",      "subHold",     "barLayout",  "cardStyle",   "barShape",     "barGlass",     "hideLogos",
      "hideKit",     "timeoutOpacity", "title",   "subtitle",    "skin",         "skinImage",    "replayLogo",
      "standbyImage", "leagueLogo", "replayTitle", "replaySub",  "ticker"};
  EXPECT_EQ(keys, want);
  // Comparing the text and not the values fixes the order inside the nested records as well.
  EXPECT_EQ(base::dumpJSON(j["colors"]), R"({"accent":"","accentInk":"","panel":"","header":"","text":""})");
  EXPECT_EQ(base::dumpJSON(j["mark"]),
            R"({"on":true,"anchor":"top-right","size":10,"marginX":2,"marginY":3,"effect":"none","every":8})");
  EXPECT_EQ(base::dumpJSON(j["ticker"]),
            R"({"enabled":false,"transparent":false,"size":100,"offset":0,"logoEffect":"none","logoEvery":8,)"
            R"("items":[],"speed":120,"position":"bottom"})");

  View v{Defaults(), 7, ""};
  v.settings.ticker.items = {row("a"), TickerItem{"b", "0123456789abcdef.png", "data:image/png;base64,AA=="}};
  base::Json vj = toJson(v);
  // The 54 keys of the settings and "version".
  EXPECT_EQ(vj.size(), 55u);  // no logoData when empty
  EXPECT_EQ(vj["version"], 7);
  EXPECT_EQ(base::dumpJSON(vj["ticker"]["items"]),
            R"([{"text":"a","logo":""},{"text":"b","logo":"0123456789abcdef.png","data":"data:image/png;base64,AA=="}])");
  v.logoData = "data:image/png;base64,AA==";
  vj = toJson(v);
  EXPECT_EQ(std::prev(vj.end()).key(), "logoData");
}

TEST(ThemeJSON, DecodingTakesPresentKeysAndRefusesWrongTypes) {
  struct Case {
    std::string name;
    std::string body;
    bool ok;
  };
  // A null keeps the member as it was. An integer must be written as one: 1e2 is refused although
  // it equals 100, and 18446744073709551616 is 2 to the power 64, one past the largest unsigned
  // 64-bit value. A ticker row may be plain text, null or an object. One wrong type, nested or
  // not, refuses the record.
  std::vector<Case> cases = {
      {"unknown keys ignored", R"({"anchor":"top-left","version":9,"logoData":"x","zzz":[1]})", true},
      {"nulls keep the member", R"({"anchor":null,"colors":null,"mark":null,"ticker":{"items":null}})", true},
      {"a fraction into an integer", R"({"scale":100.5})", false},
      {"an exponent into an integer", R"({"scale":1e2})", false},
      {"a text into a flag", R"({"teamBar":"true"})", false},
      {"a number into a text", R"({"anchor":1})", false},
      {"an integer past 64 bits", R"({"scale":18446744073709551616})", false},
      {"a list as colours", R"({"colors":[]})", false},
      {"a nested wrong type", R"({"mark":{"size":"10"}})", false},
      {"a row that is a number", R"({"ticker":{"items":[1]}})", false},
      {"rows as text, null and object", R"({"ticker":{"items":["ABC",null,{"text":"x","logo":"y","data":"z"}]}})",
       true},
      {"not an object", R"([1,2])", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto j = base::parseJSON(c.body);
    // The bodies are all well-formed JSON, so a refusal below comes from fromJson() and not from
    // the parser.
    ASSERT_TRUE(j.ok());
    Settings s;
    auto st = fromJson(*j, s);
    EXPECT_EQ(st.ok(), c.ok) << (st.ok() ? "" : st.error().message());
  }

  // marginX is absent from the body and keeps the 0 that a new Settings starts with; decoding adds
  // no defaults. The null still takes its place as an empty row, so three items come out, and
  // dropping it is left to Normalize().
  Settings s;
  auto j = base::parseJSON(R"({"anchor":"top-right","scale":120,"ticker":{"items":["ABC",null,{"text":"x"}]}})");
  ASSERT_TRUE(fromJson(*j, s));
  EXPECT_EQ(s.anchor, "top-right");
  EXPECT_EQ(s.scale, 120);
  EXPECT_EQ(s.marginX, 0);
  ASSERT_EQ(s.ticker.items.size(), 3u);
  EXPECT_EQ(s.ticker.items[0], row("ABC"));
  EXPECT_EQ(s.ticker.items[1], TickerItem{});
  EXPECT_EQ(s.ticker.items[2], row("x"));

  // Encoding and decoding agree on every key.
  Settings full = Defaults();
  // Quotes, a line end and letters outside ASCII have to survive the way out and back.
  full.title = "Giải \"mở rộng\"\nVòng 2";
  full.colors.panel = "#102030";
  full.ticker.items = {row("một", "0123456789abcdef.png")};
  // It starts zeroed, so a key that either side left out would show as a difference where `full`
  // holds another value, such as scale 100.
  Settings back;
  ASSERT_TRUE(fromJson(toJson(full), back));
  EXPECT_EQ(back, full);
}

}  // namespace
}  // namespace quarro::theme
