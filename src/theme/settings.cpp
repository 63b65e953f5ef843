/*
 * Holds the permitted values, the defaults and the rules of a look. Normalize takes a look by
 * value and returns it cleaned, or the first broken rule as an ErrInvalid error with a Vietnamese
 * message. For many keys an empty text or a zero means "not given" and is replaced by a default
 * before the check. splitShared and withShared take the logo, mark and ticker out of a look and
 * put them back, which lets the manager store them once for all sports. Nothing here changes state
 * outside its arguments, so the functions need no lock.
 */
#include "theme/settings.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include <fmt/format.h>

#include "base/text.h"

namespace quarro::theme {

namespace {

constexpr std::string_view anchors[] = {"top-left",    "top-center",    "top-right",
                                        "bottom-left", "bottom-center", "bottom-right"};
constexpr std::string_view stripStyles[] = {"bar", "card", "hex", "plain", "none"};
constexpr std::string_view stripPositions[] = {"br", "bl", "bc", "tr", "tl", "tc"};
constexpr std::string_view goalStyles[] = {"epl",     "simple",   "ucl",      "wc",      "letters",
                                           "team",    "hex",      "curtain",  "vlslide", "teamslide",
                                           "net",     "netlogo",  "netnight", "neon",    "flame",
                                           "stadium", "glitch",   "ribbon",   "burst",   "flip3d",
                                           "marquee", "confetti", "shock",    "flash",   "none"};
constexpr std::string_view barLayouts[] = {"classic", "vcompact", "vbroad", "logos"};
constexpr std::string_view cardStyles[] = {"corner", "bar", "flip", "slam", "stripe", "pulse", "spin", "wipe", "none"};
constexpr std::string_view barShapes[] = {"auto", "slanted", "round", "square"};
// The first entry is the default: Defaults() and Normalize both use lineupStyles[0], so reordering
// the list changes it.
constexpr std::string_view lineupStyles[] = {"ucl", "worldcup", "pitch"};
constexpr std::string_view logoEffects[] = {"none", "glint", "pulse", "float", "spin3d"};
constexpr std::string_view winStyles[] = {"dots", "scores"};

// The six designs every sport offers paint the score dock's sides as the
// scoreboard paints them; the football designs leave the teams' colours.
constexpr Skin kSkinList[] = {
    {"navy-gold", "Navy vàng", "", {"#0b1f4b", "#f5b700", "#ffffff"}, {"#3ef0a0", "#06152e", "#0e5db8", "#ffffff"}},
    {"black-blue", "Đen xanh", "", {"#0d0f14", "#1b8dff", "#ffffff"}, {"#0a5cff", "#ffffff", "#e8ecf5", "#0b0d10"}},
    {"orange-navy", "Cam navy", "", {"#ff7a1a", "#14213d", "#ffffff"}, {"#ff6a00", "#ffffff", "#1d4f9a", "#ffffff"}},
    {"light-green", "Sáng lá", "", {"#f4f7f2", "#2e9e4f", "#10231b"}, {"#0a6b3d", "#ffffff", "#a6d82b", "#0b3b24"}},
    {"red-black", "Đỏ đen", "", {"#d7263d", "#111111", "#ffffff"}, {"#e00018", "#ffffff", "#f2f2f2", "#111111"}},
    {"night-redgold", "Đêm đỏ", "", {"#1a0b12", "#c8102e", "#f5b700"}, {"#f7203f", "#ffffff", "#ffb400", "#111111"}},
    {"premier", "Ngoại hạng Anh", "footballskins", {"#37003c", "#00ff85", "#ffffff"}, {}},
    {"worldcup", "World Cup", "footballskins", {"#8a1538", "#f5d90a", "#ffffff"}, {}},
    {"ucl", "Cúp C1", "footballskins", {"#0a1a5c", "#ffffff", "#1b8dff"}, {}},
    {"clean", "Sáng", "footballskins", {"#ffffff", "#e6e9ee", "#101418"}, {}},
    {"vleague", "V.League", "footballskins", {"#c8102e", "#f5b700", "#0b1f4b"}, {}},
    {"neon", "Neon", "footballskins", {"#0b0b1a", "#00f0ff", "#ff2bd6"}, {}},
    {"custom", "Của bạn", "customskin", {}, {}},
};

// Built from kSkinList at compile time, so the permitted ids follow the table. The first row,
// "navy-gold", is the default skin through skins[0].
constexpr auto skins = [] {
  std::array<std::string_view, std::size(kSkinList)> ids{};
  for (size_t i = 0; i < ids.size(); i++) ids[i] = kSkinList[i].id;
  return ids;
}();

constexpr size_t kMaxTickerRows = 8;
constexpr size_t kMaxRowText = 160;

// Both ends belong to the range.
bool within(int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; }
// 0 (left to the page) or the range.
bool zeroOr(int64_t v, int64_t lo, int64_t hi) { return v == 0 || within(v, lo, hi); }

// Replaces only an empty value; a wrong word is left for the check that follows to refuse.
void fill(std::string& v, std::string_view def) {
  if (v.empty()) v = def;
}
// Fits only keys whose range excludes 0, such as boardW with 60 to 140. Margins, the ticker's
// offset and scorerDelay accept 0 as a real choice and must not go through here.
void fill(int64_t& v, int64_t def) {
  if (v == 0) v = def;
}

std::string trimmed(std::string_view s) { return std::string(base::trimSpace(s)); }

// Works on the ASCII letters alone, independent of the locale, and leaves the bytes of other UTF-8
// characters as they are.
std::string lowerASCII(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return s;
}

// Only a carriage return directly before a line feed is dropped: "a\r\nb" becomes "a\nb", while a
// lone one stays.
std::string crlfToLF(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
    out += s[i];
  }
  return out;
}

base::Status checkColors(Colors& c) {
  for (std::string* v : {&c.accent, &c.accentInk, &c.panel, &c.header, &c.text}) {
    // An empty colour is valid and stays empty. Others are stored in lower case, so "#FFAA00"
    // becomes "#ffaa00".
    if (!v->empty() && !isColor(*v)) return invalid("màu phải có dạng #rrggbb");
    *v = lowerASCII(std::move(*v));
  }
  return {};
}

base::Status checkMark(Mark& m) {
  // A mark with neither anchor nor size counts as never set and is replaced whole, including its
  // switch and margins. If only one of the two is missing there is no fallback: anchor "top-left"
  // with size 0 is refused by the range check.
  if (m.anchor.empty() && m.size == 0) m = DefaultMark();
  if (!oneOf(m.anchor, kAnchors)) return invalid("vị trí logo không hợp lệ");
  if (!within(m.size, 3, 40)) return invalid(fmt::format("kích thước logo phải từ {}% đến {}%", 3, 40));
  if (!within(m.marginX, 0, 20) || !within(m.marginY, 0, 20)) return invalid(fmt::format("lề logo phải từ 0 đến {}", 20));
  fill(m.effect, "none");
  if (!oneOf(m.effect, kLogoEffects)) return invalid("hiệu ứng logo không hợp lệ");
  fill(m.every, 8);
  if (!within(m.every, 2, 60)) return invalid(fmt::format("thời gian lặp hiệu ứng phải từ {} đến {} giây", 2, 60));
  return {};
}

// Speed and position have no fallback, unlike size and the logo effect: a speed of 0 or an empty
// position is refused, so a new ticker should start from Defaults().
base::Status checkTicker(Ticker& t) {
  fill(t.size, 100);
  if (!within(t.size, 60, 200)) return invalid(fmt::format("kích thước chữ chạy phải từ {}% đến {}%", 60, 200));
  if (!within(t.offset, 0, 20)) return invalid(fmt::format("khoảng cách chữ chạy phải từ 0 đến {}", 20));
  fill(t.logoEffect, "none");
  if (!oneOf(t.logoEffect, kLogoEffects)) return invalid("hiệu ứng logo chữ chạy không hợp lệ");
  fill(t.logoEvery, 8);
  if (!within(t.logoEvery, 2, 60)) {
    return invalid(fmt::format("thời gian lặp hiệu ứng logo chữ chạy phải từ {} đến {} giây", 2, 60));
  }
  if (!within(t.speed, 20, 400)) return invalid(fmt::format("tốc độ chữ chạy phải từ {} đến {}", 20, 400));
  if (t.position != "top" && t.position != "bottom") return invalid("vị trí chữ chạy không hợp lệ");

  // Rows are copied over one by one, and those left with neither text nor logo are dropped. The
  // limit is tested on what remains, so ten rows of which two are blank pass as eight.
  std::vector<TickerItem> kept;
  for (TickerItem row : t.items) {
    row.text = trimmed(row.text);
    // data holds a thumbnail that viewLocked makes for each View; clearing it keeps a look sent
    // back by a client from carrying it into the file.
    row.data.clear();
    // Only the form of the name is tested here; whether the file exists is checked by the manager
    // when it loads.
    if (!row.logo.empty() && !isPictureName(row.logo)) return invalid("logo của dòng chữ chạy không hợp lệ");
    if (row.text.empty() && row.logo.empty()) continue;
    if (base::runeCount(row.text) > kMaxRowText) {
      return invalid(fmt::format("mỗi dòng chữ chạy tối đa {} ký tự", kMaxRowText));
    }
    kept.push_back(std::move(row));
  }
  if (kept.size() > kMaxTickerRows) return invalid(fmt::format("tối đa {} dòng chữ chạy", kMaxTickerRows));
  t.items = std::move(kept);
  return {};
}

}  // namespace

const List kAnchors{anchors};
const List kSkins{skins};

std::span<const Skin> Skins() { return kSkinList; }

// The pointer leads into the constant table and stays valid for the whole run; an unknown id gives
// null.
const Skin* FindSkin(std::string_view id) {
  for (const auto& k : kSkinList)
    if (k.id == id) return &k;
  return nullptr;
}
const List kStripStyles{stripStyles};
const List kStripPositions{stripPositions};
const List kGoalStyles{goalStyles};
const List kBarLayouts{barLayouts};
const List kCardStyles{cardStyles};
const List kBarShapes{barShapes};
const List kLineupStyles{lineupStyles};
const List kLogoEffects{logoEffects};
const List kWinStyles{winStyles};

// One kind for every broken rule lets a caller tell a refused look from a failed write.
base::Error invalid(std::string message) { return base::Error::make(ErrInvalid, message); }

// Compares exactly, including case. None of the lists here contains an empty text, so an optional
// key must be filled before it is tested.
bool oneOf(std::string_view s, List list) { return std::find(list.begin(), list.end(), s) != list.end(); }

bool isColor(std::string_view s) {
  // The short form is refused: "#fff" has 4 characters, not 7.
  if (s.size() != 7 || s[0] != '#') return false;
  return std::all_of(s.begin() + 1, s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

bool isPictureName(std::string_view s) {
  // Sixteen lower-case hex digits, a dot and one of four extensions, as in "0123456789abcdef.png".
  // The length test comes first because it keeps s[16] and the later substr(17) within the text.
  if (s.size() < 18 || s[16] != '.' || !base::isLowerHex(s.substr(0, 16))) return false;
  auto ext = s.substr(17);
  return ext == "png" || ext == "jpg" || ext == "gif" || ext == "webp";
}

Mark DefaultMark() {
  Mark m;
  m.on = true;
  m.anchor = "top-right";
  m.size = 10;
  m.marginX = 2;
  m.marginY = 3;
  m.effect = "none";
  m.every = 8;
  return m;
}

// Must itself pass Normalize: cleanLocked checks the shared part inside this look, and ResetSport
// saves it without another check. Members not set here keep the initial values of Settings.
Settings Defaults() {
  Settings s;
  s.anchor = "top-left";
  s.scale = 100;
  s.marginX = 3;
  s.marginY = 4;
  s.mark = DefaultMark();
  s.boardW = 100;
  s.boardH = 100;
  s.winStyle = "dots";
  s.lineupStyle = lineupStyles[0];
  s.goalStyle = "epl";
  s.scorerStyle = "bar";
  s.scorerPos = "br";
  s.scorerDelay = 3;
  s.scorerHold = 7;
  s.subStyle = "bar";
  s.subPos = "br";
  s.subHold = 7;
  s.barLayout = "classic";
  s.cardStyle = "corner";
  s.barShape = "auto";
  s.timeoutOpacity = 70;
  s.skin = skins[0];
  s.ticker.size = 100;
  s.ticker.logoEffect = "none";
  s.ticker.logoEvery = 8;
  s.ticker.speed = 120;
  s.ticker.position = "bottom";
  return s;
}

// Stops at the first broken rule, so the error names one problem even if there are several. The
// order matters within each key: trim or fill first, then check.
base::Result<Settings> Normalize(Settings s) {
  if (!oneOf(s.anchor, kAnchors)) return invalid("vị trí không hợp lệ");
  if (!within(s.scale, 50, 200)) return invalid(fmt::format("kích thước phải từ {}% đến {}%", 50, 200));
  if (!within(s.marginX, 0, 20) || !within(s.marginY, 0, 20)) return invalid(fmt::format("lề phải từ 0 đến {}", 20));
  if (auto st = checkColors(s.colors); !st) return st.error();

  s.palette = trimmed(s.palette);
  if (base::runeCount(s.palette) > 20) return invalid("tên bộ màu quá dài");

  s.replayTitle = trimmed(s.replayTitle);
  s.replaySub = trimmed(s.replaySub);
  if (base::runeCount(s.replayTitle) > 30 || base::runeCount(s.replaySub) > 40) {
    return invalid("chữ trên huy hiệu replay quá dài (tối đa 30 và 40 ký tự)");
  }

  // Line ends are unified and the edges trimmed before anything is counted. "Cup\r\nFinal\r\n"
  // becomes "Cup\nFinal", which has one line feed and passes as two lines.
  s.title = trimmed(crlfToLF(s.title));
  if (base::runeCount(s.title) > 80) return invalid(fmt::format("tên giải tối đa {} ký tự", 80));
  if (std::count(s.title.begin(), s.title.end(), '\n') > 1) return invalid("tên giải tối đa 2 dòng");

  s.subtitle = trimmed(s.subtitle);
  if (base::runeCount(s.subtitle) > 60) return invalid(fmt::format("dòng nội dung tối đa {} ký tự", 60));

  fill(s.barLayout, "classic");
  fill(s.cardStyle, "corner");
  if (!oneOf(s.barLayout, kBarLayouts) || !oneOf(s.cardStyle, kCardStyles)) {
    return invalid("kiểu bố cục hoặc hiệu ứng thẻ không hợp lệ");
  }
  fill(s.goalStyle, "epl");
  fill(s.barShape, "auto");
  if (!oneOf(s.goalStyle, kGoalStyles) || !oneOf(s.barShape, kBarShapes)) {
    return invalid("kiểu hiệu ứng hoặc dáng bảng điểm không hợp lệ");
  }
  fill(s.scorerStyle, "bar");
  fill(s.scorerPos, "br");
  if (!oneOf(s.scorerStyle, kStripStyles) || !oneOf(s.scorerPos, kStripPositions)) {
    return invalid("kiểu hoặc vị trí dải tên người ghi bàn không hợp lệ");
  }
  fill(s.subStyle, "bar");
  fill(s.subPos, "br");
  // A hold of 0 stays 0 and is not replaced by the default of 7; a hold of 1 is refused, since the
  // range starts at 2.
  if (!oneOf(s.subStyle, kStripStyles) || !oneOf(s.subPos, kStripPositions) || !zeroOr(s.subHold, 2, 30)) {
    return invalid("dải thay người: kiểu, vị trí hoặc thời gian không hợp lệ");
  }
  // A delay of 0 is kept as it is, meaning the strip shows at once, whereas a hold of 0 leaves the
  // time to the page.
  if (!within(s.scorerDelay, 0, 30) || !zeroOr(s.scorerHold, 2, 30)) {
    return invalid("dải tên người ghi bàn: hiện sau 0 đến 30 giây, giữ 2 đến 30 giây");
  }
  // Accepts 0 or 3 to 15, so 1 and 2 are refused.
  if (!zeroOr(s.goalHold, 3, 15)) return invalid("thời gian hiệu ứng GOAL từ 3 đến 15 giây");
  fill(s.lineupStyle, lineupStyles[0]);
  if (!oneOf(s.lineupStyle, kLineupStyles)) return invalid("kiểu đội hình không hợp lệ");
  // Filled from the table's first row, the same source Defaults() uses, so a look without a skin
  // and a new look agree.
  fill(s.skin, skins[0]);
  if (!oneOf(s.skin, kSkins)) return invalid("mẫu bảng điểm không hợp lệ");
  fill(s.boardW, 100);
  fill(s.boardH, 100);
  if (!within(s.boardW, 60, 140) || !within(s.boardH, 60, 140)) {
    return invalid(fmt::format("chiều dài và chiều cao bảng điểm phải từ {}% đến {}%", 60, 140));
  }
  fill(s.winStyle, "dots");
  if (!oneOf(s.winStyle, kWinStyles)) return invalid("kiểu hiển thị trận thắng không hợp lệ");
  fill(s.timeoutOpacity, 70);
  if (!within(s.timeoutOpacity, 10, 100)) return invalid(fmt::format("độ mờ màn timeout phải từ {}% đến 100%", 10));

  // Both change s in place, so the returned look carries their filled defaults and the reduced row
  // list.
  if (auto st = checkMark(s.mark); !st) return st.error();
  if (auto st = checkTicker(s.ticker); !st) return st.error();
  return s;
}

std::pair<SharedPart, Settings> splitShared(Settings s) {
  SharedPart shared{std::move(s.logo), std::move(s.mark), std::move(s.ticker)};
  // A moved-from member has no specified content, so the three are reset explicitly. The sport's
  // half then always has blank shared keys, which usedLocked relies on when it skips own.logo.
  s.logo.clear();
  s.mark = Mark{};
  s.ticker = Ticker{};
  return {std::move(shared), std::move(s)};
}

// Overwrites whatever the look had under the shared keys. Applied to the two halves from
// splitShared, it gives back the full look.
Settings withShared(Settings own, const SharedPart& shared) {
  own.logo = shared.logo;
  own.mark = shared.mark;
  own.ticker = shared.ticker;
  return own;
}

}  // namespace quarro::theme
