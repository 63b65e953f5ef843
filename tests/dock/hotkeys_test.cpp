// The hotkey table and the keys in force per sport.
#include <gtest/gtest.h>

#include "dock/hotkeys.h"
#include "sport/rules.h"

namespace quarro::dock {
namespace {

// Reduces rows to their ids in the same order, so the tests below can check position and count
// without comparing whole rows.
std::vector<std::string> ids(const std::vector<HotkeyRow>& rows) {
  std::vector<std::string> out;
  for (auto& r : rows) out.emplace_back(r.def.id);
  return out;
}

TEST(Hotkeys, TableOrderAndDocks) {
  auto t = HotkeyTable();
  // Must hold before the fixed positions below are read.
  ASSERT_EQ(t.size(), 23u);
  EXPECT_EQ(t.front().id, "point0");
  EXPECT_EQ(t[5].Node, "clocktoggle");
  EXPECT_EQ(t[9].Node, "period-next");
  // Positions 9 and 10 mark the change from score to broadcast buttons, which fits the count of 10
  // score rows at the end.
  EXPECT_EQ(t[10].Node, "replay-press");
  EXPECT_EQ(t.back().id, "ticker");
  EXPECT_EQ(t.back().defaultKey, "");
  int score = 0;
  for (auto& d : t) score += d.Dock == "score";
  EXPECT_EQ(score, 10);
}

// Checks both views of the same overrides: HotkeyRows lists what a sport offers, and ResolveKeys
// keeps only the rows that have a key.
TEST(Hotkeys, RowsFollowTheSportsFeaturesAndOverrides) {
  sport::Info none;
  sport::Info serve;
  serve.features = {"serve", "timeouts"};
  struct Case {
    std::string name;
    const sport::Info* info;
    Overrides overrides;
    std::string id;
    bool offered;
    std::string key;
  };
  // An empty override still leaves undo offered, with no key, so it is missing only from the
  // resolved map. An override for yellow does not make that row appear without its feature.
  std::vector<Case> cases = {
      {"shared row, default", &none, {}, "point0", true, "A"},
      {"feature missing", &none, {}, "serve0", false, ""},
      {"feature present", &serve, {}, "serve0", true, "1"},
      {"override", &serve, {{"point1", "Ctrl+B"}}, "point1", true, "Ctrl+B"},
      {"empty override unbinds", &serve, {{"undo", ""}}, "undo", true, ""},
      {"override of a row not offered", &none, {{"yellow", "Y"}}, "yellow", false, ""},
      {"no default", &none, {}, "ticker", true, ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto rows = HotkeyRows(&c.overrides, *c.info);
    auto it = std::find_if(rows.begin(), rows.end(), [&](auto& r) { return r.def.id == c.id; });
    EXPECT_EQ(it != rows.end(), c.offered);
    if (it != rows.end()) {
      EXPECT_EQ(it->key, c.key);
    }
    auto keys = ResolveKeys(&c.overrides, *c.info);
    EXPECT_EQ(keys.count(c.id) == 1, c.offered && !c.key.empty());
  }
  // Table order is kept.
  auto rows = ids(HotkeyRows(nullptr, serve));
  EXPECT_EQ(rows[0], "point0");
  // Serve0 comes fourth, ahead of later shared rows, so feature rows keep their table position and
  // are not appended.
  EXPECT_EQ(rows[3], "serve0");
  EXPECT_EQ(rows.size(), 15u);  // twelve for every sport, two serve rows, timeout
}

TEST(Hotkeys, EverySportOffersTheSharedRows) {
  for (auto& info : sport::List()) {
    SCOPED_TRACE(info.id);
    auto rows = ids(HotkeyRows(nullptr, info));
    EXPECT_EQ(rows[0], "point0");
    EXPECT_EQ(rows.back(), "ticker");
  }
}

// Only the Space part is replaced by its symbol; modifiers and other key names pass through
// unchanged.
TEST(Hotkeys, KeyLabel) {
  EXPECT_EQ(KeyLabel("Space"), "␣");
  EXPECT_EQ(KeyLabel("Ctrl+Shift+Space"), "Ctrl+Shift+␣");
  EXPECT_EQ(KeyLabel("F5"), "F5");
}

}  // namespace
}  // namespace quarro::dock
