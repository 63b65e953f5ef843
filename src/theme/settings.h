#pragma once
// The broadcast look: how the on-air pages draw the match. Each sport keeps
// a look of its own; the floating logo (logo, mark) and the scrolling text
// (ticker) are one part shared by every sport. Every look that is saved or
// put in force has passed Normalize.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace quarro::theme {

// A refused look is base::ErrInvalid; the detail is the operator's Vietnamese
// message.
using base::ErrInvalid;
// "invalid: " followed by the message.
base::Error invalid(std::string message);

struct Colors {
  std::string accent;
  std::string accentInk;
  std::string panel;
  std::string header;
  std::string text;
  friend bool operator==(const Colors&, const Colors&) = default;
};

// Placement and effect of the floating logo.
struct Mark {
  bool on = false;
  std::string anchor;
  int64_t size = 0;
  int64_t marginX = 0;
  int64_t marginY = 0;
  std::string effect;
  int64_t every = 0;
  friend bool operator==(const Mark&, const Mark&) = default;
};

// One row of the scrolling text. data is filled only in a View (the row's
// logo as a data URL) and cleared by every normalisation.
struct TickerItem {
  std::string text;
  std::string logo;
  std::string data;
  friend bool operator==(const TickerItem&, const TickerItem&) = default;
};

struct Ticker {
  bool enabled = false;
  bool transparent = false;
  int64_t size = 0;
  int64_t offset = 0;
  std::string logoEffect;
  int64_t logoEvery = 0;
  std::vector<TickerItem> items;
  int64_t speed = 0;
  std::string position;
  friend bool operator==(const Ticker&, const Ticker&) = default;
};

// The look of one sport; members in the order of its JSON keys. A value
// made with {} is the all-zero look a client's body is decoded into.
struct Settings {
  std::string anchor;
  int64_t scale = 0;
  int64_t marginX = 0;
  int64_t marginY = 0;
  std::string palette;
  Colors colors;
  std::string logo;
  Mark mark;
  int64_t boardW = 0;
  int64_t boardH = 0;
  std::string winStyle;
  bool hideServe = false;
  bool teamBar = false;
  bool summaryAuto = false;
  bool hideAvatars = false;
  bool hideStreak = false;
  bool serveClock = false;
  bool serveClockManual = false;
  bool shortNames = false;
  bool hideScorers = false;
  std::string lineupStyle;
  bool hideBench = false;
  bool hideCoach = false;
  bool plainShirt = false;
  std::string goalStyle;
  bool noSparks = false;
  bool goalLogoBg = false;
  int64_t goalHold = 0;
  bool scorerOff = false;
  bool hideShootout = false;
  std::string scorerStyle;
  std::string scorerPos;
  int64_t scorerDelay = 0;
  int64_t scorerHold = 0;
  std::string subStyle;
  std::string subPos;
  int64_t subHold = 0;
  std::string barLayout;
  std::string cardStyle;
  std::string barShape;
  bool barGlass = false;
  bool hideLogos = false;
  bool hideKit = false;
  int64_t timeoutOpacity = 0;
  std::string title;
  std::string subtitle;
  std::string skin;
  std::string skinImage;
  std::string replayLogo;
  std::string standbyImage;
  std::string leagueLogo;
  std::string replayTitle;
  std::string replaySub;
  Ticker ticker;
  friend bool operator==(const Settings&, const Settings&) = default;
};

// The look as clients see it: the look in force with the shared part laid
// over it, the manager's change counter and the floating logo as a data URL
// (empty: the pages load it by its address). Each ticker row carries data.
struct View {
  Settings settings;
  int64_t version = 0;
  std::string logoData;
  friend bool operator==(const View&, const View&) = default;
};

// A board design. The overlay pages draw it by its id (their style sheets
// hold the drawing); the look tab lists it by `name` over a band of its
// `hint` colours (none: a rainbow), to every sport or only to one whose Info
// has `feature`; the score dock paints side A and side B in `sides` (colour
// and ink of each), or in the sides' default colours when it has none.
struct Skin {
  std::string_view id;
  std::string_view name;
  std::string_view feature;
  std::array<std::string_view, 3> hint;  // all empty: none
  std::array<std::string_view, 4> sides;  // all empty: none
};

// Every skin, in the look tab's order; the first is the default.
std::span<const Skin> Skins();
// The skin with that id, or null.
const Skin* FindSkin(std::string_view id);

// The value lists; where an empty value is filled from a list, its first
// entry is the default.
using List = std::span<const std::string_view>;
extern const List kAnchors;
// The skins' ids, in the order of Skins().
extern const List kSkins;
extern const List kStripStyles;
extern const List kStripPositions;
extern const List kGoalStyles;
extern const List kBarLayouts;
extern const List kCardStyles;
extern const List kBarShapes;
extern const List kLineupStyles;
extern const List kLogoEffects;
extern const List kWinStyles;

// True when s equals one entry exactly (case counts).
bool oneOf(std::string_view s, List list);
// "#rrggbb" in either case.
bool isColor(std::string_view s);
// A stored picture of the look: 16 lower-case hexadecimal digits, a dot and
// png, jpg, gif or webp, nothing before or after.
bool isPictureName(std::string_view s);

// The default look; normalising it succeeds and changes nothing.
Settings Defaults();
// The default placement of the floating logo.
Mark DefaultMark();
// Fills empty choices with their defaults and checks every bound and list,
// stopping at the first fault (ErrInvalid with its message). Works on a copy.
base::Result<Settings> Normalize(Settings s);

// The shared part, one value for every sport.
struct SharedPart {
  std::string logo;
  Mark mark;
  Ticker ticker;
  friend bool operator==(const SharedPart&, const SharedPart&) = default;
};
// Splits a full look into the shared part and the sport's own look (whose
// logo, mark and ticker are left empty).
std::pair<SharedPart, Settings> splitShared(Settings s);
// The sport's own look with the shared part laid over it.
Settings withShared(Settings own, const SharedPart& shared);

}  // namespace quarro::theme
