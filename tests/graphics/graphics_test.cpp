/*
 * Tests the panel rules, the state a Manager keeps and the JSON form of both. The Manager tests
 * share a fixture with a hand-set clock and a shortened auto-hide second, so reported times are
 * exact while timers run out in tens of milliseconds. Changes go in through Show, Hide and the two
 * switches. Results are read from the returned State, from Snapshot and from a subscription's
 * queue, whose length tells how many states were published.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/json.h"
#include "graphics/graphics.h"
#include "graphics/json.h"

namespace quarro::graphics {
namespace {

using namespace std::chrono_literals;

Panel panel(std::string kind) {
  Panel p;
  p.kind = std::move(kind);
  return p;
}

TEST(GraphicsValidate, RulesInOrder) {
  struct Case {
    std::string name;
    Panel p;
    std::string want;  // "" = valid
  };
  // Builds a panel of the given kind and lets f adjust it, so a row states only the fields its
  // rule looks at.
  auto with = [](std::string kind, auto f) {
    Panel p = panel(std::move(kind));
    f(p);
    return p;
  };
  // Đ takes two bytes in UTF-8, so title80 is 160 bytes long and must still pass: the limit of 80
  // counts characters, not bytes.
  std::string title80, title81;
  for (int i = 0; i < 80; ++i) title80 += "Đ";
  title81 = title80 + "a";
  std::vector<Case> cases = {
      {"unknown kind", panel("poster"), "invalid: unknown kind \"poster\""},
      {"empty kind", panel(""), "invalid: unknown kind \"\""},
      {"title 80 runes", with("lowerthird", [&](Panel& p) { p.title = title80; }), ""},
      {"title 81 runes", with("lowerthird", [&](Panel& p) { p.title = title81; }), "invalid: text too long"},
      {"subtitle 121", with("lowerthird", [&](Panel& p) { p.subtitle = std::string(121, 'x'); }), "invalid: text too long"},
      {"autohide 600", with("standby", [](Panel& p) { p.autoHideSec = 600; }), ""},
      {"autohide 601", with("standby", [](Panel& p) { p.autoHideSec = 601; }), "invalid: autoHideSec must be 0..600"},
      {"autohide -1", with("standby", [](Panel& p) { p.autoHideSec = -1; }), "invalid: autoHideSec must be 0..600"},
      {"matchup without tournament", panel("matchup"), "invalid: matchup needs a tournament"},
      {"matchup without match", with("matchup", [](Panel& p) { p.tournamentId = "t1"; }), "invalid: matchup needs a match"},
      {"bracket with tournament", with("bracket", [](Panel& p) { p.tournamentId = "t1"; }), ""},
      {"lineup team 2", with("lineup", [](Panel& p) { p.team = 2; }), "invalid: lineup needs team 0 or 1"},
      {"lineup team 1", with("lineup", [](Panel& p) { p.team = 1; }), ""},
      {"other kinds ignore team", with("summary", [](Panel& p) { p.team = 7; }), ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto st = Validate(c.p);
    if (c.want.empty()) {
      EXPECT_TRUE(st.ok()) << st.error().message();
    } else {
      ASSERT_FALSE(st.ok());
      EXPECT_EQ(st.error().message(), c.want);
      EXPECT_TRUE(st.error().is(ErrInvalid));
    }
  }
}

struct Fixture : ::testing::Test {
  // Declared before m and so destroyed after it: the manager's clock callback reads this member
  // through the captured this.
  std::atomic<int64_t> now{1000};
  // The second argument is the real length of one auto-hide second. It shortens the wait only;
  // shownAt and hideAt stay in the clock's own milliseconds.
  std::unique_ptr<Manager> m = Manager::New([this] { return now.load(); }, 10ms);
};

TEST_F(Fixture, StartsEmptyWithScoreboardOn) {
  State s = m->Snapshot();
  EXPECT_EQ(s.panel.kind, "");
  EXPECT_FALSE(s.visible);
  EXPECT_EQ(s.generation, 0);
  EXPECT_TRUE(s.scoreboard);
  EXPECT_FALSE(s.timeout);
  EXPECT_EQ(s.shownAt, 0);
  EXPECT_EQ(s.hideAt, 0);
  EXPECT_EQ(s.now, 1000);
}

TEST_F(Fixture, ShowHideKeepsFieldsAndCountsGenerations) {
  auto sub = m->Subscribe();
  Panel p = panel("lowerthird");
  p.title = "Nguyễn Văn A";
  auto s = m->Show(p);
  ASSERT_TRUE(s.ok());
  EXPECT_TRUE(s->visible);
  EXPECT_EQ(s->generation, 1);
  EXPECT_EQ(s->shownAt, 1000);
  EXPECT_TRUE(s->On("lowerthird"));
  now = 2000;
  State h = m->Hide();
  EXPECT_FALSE(h.visible);
  EXPECT_EQ(h.panel.title, "Nguyễn Văn A");
  EXPECT_EQ(h.generation, 1);
  // The clock stood at 2000 when Hide ran, so 1000 here shows that hiding leaves the time of the
  // show alone.
  EXPECT_EQ(h.shownAt, 1000);
  // Hiding again publishes nothing.
  m->Hide();
  // One state for the show and one for the first hide; nothing has been popped, so the size counts
  // what was published.
  EXPECT_EQ(sub.queue->size(), 2u);
  auto again = m->Show(p);
  EXPECT_EQ(again->generation, 2);
  // An invalid panel changes nothing.
  EXPECT_FALSE(m->Show(panel("nope")).ok());
  EXPECT_EQ(m->Snapshot().generation, 2);
  sub.cancel();
}

TEST_F(Fixture, SwitchesPublishOnlyOnChange) {
  auto sub = m->Subscribe();
  m->SetTimeout(true);
  State s = m->SetTimeout(true);
  EXPECT_TRUE(s.timeout);
  EXPECT_EQ(sub.queue->size(), 1u);
  // The scoreboard starts out on, so this call changes nothing and the queue stays at one.
  m->SetScoreboard(true);
  EXPECT_EQ(sub.queue->size(), 1u);
  m->SetScoreboard(false);
  EXPECT_EQ(sub.queue->size(), 2u);
  sub.cancel();
  m->SetScoreboard(true);
  // The scoreboard did change here, but after cancel() the queue receives nothing more.
  EXPECT_EQ(sub.queue->size(), 2u);
}

TEST_F(Fixture, AutoHideTakesThePanelOff) {
  auto sub = m->Subscribe();
  Panel p = panel("standby");
  p.autoHideSec = 5;  // 50 ms here
  auto s = m->Show(p);
  ASSERT_TRUE(s.ok());
  // Five full seconds on the reported clock, although the timer fires after about 50 ms.
  EXPECT_EQ(s->hideAt, s->shownAt + 5000);
  ASSERT_TRUE(sub.queue->popFor(1s));  // the show
  auto off = sub.queue->popFor(5s);
  ASSERT_TRUE(off);
  EXPECT_FALSE(off->visible);
  EXPECT_EQ(off->hideAt, 0);
  // Hiding by timer keeps the generation, as Hide does; only a successful Show raises it.
  EXPECT_EQ(off->generation, 1);
}

TEST_F(Fixture, ALaterShowCancelsTheOlderTimer) {
  Panel p = panel("standby");
  p.autoHideSec = 3;  // 30 ms
  ASSERT_TRUE(m->Show(p).ok());
  ASSERT_TRUE(m->Show(panel("summary")).ok());
  // More than three times the first panel's 30 ms, so a timer left running would have hidden the
  // summary by now.
  std::this_thread::sleep_for(100ms);
  State s = m->Snapshot();
  EXPECT_TRUE(s.visible);
  EXPECT_EQ(s.panel.kind, "summary");
  EXPECT_EQ(s.hideAt, 0);
}

TEST_F(Fixture, CloseStopsTheTimer) {
  Panel p = panel("standby");
  p.autoHideSec = 2;
  ASSERT_TRUE(m->Show(p).ok());
  m->Close();
  // The timer was due after 20 ms. The panel is still visible after 60 ms, and Snapshot still
  // answers after Close.
  std::this_thread::sleep_for(60ms);
  EXPECT_TRUE(m->Snapshot().visible);
}

TEST(GraphicsJson, KeysInOrderAndStrictPanels) {
  State s;
  s.panel.kind = "summary";
  s.now = 5;
  EXPECT_EQ(base::dumpJSON(toJson(s)),
            R"({"kind":"summary","title":"","subtitle":"","tournamentId":"","matchId":"","autoHideSec":0,"team":0,)"
            R"("scoreboard":true,"timeout":false,"visible":false,"generation":0,"shownAt":0,"hideAt":0,"now":5})");
  struct Case {
    std::string name, json;
    bool ok;
  };
  // Unknown keys are ignored and absent ones accepted, but a key of the wrong type or a value that
  // is no object is refused.
  std::vector<Case> cases = {
      {"full", R"({"kind":"lineup","team":1,"autoHideSec":5,"extra":true})", true},
      {"missing keys", R"({})", true},
      {"float for integer", R"({"kind":"lineup","team":1.5})", false},
      {"string for integer", R"({"autoHideSec":"5"})", false},
      {"number for text", R"({"kind":5})", false},
      {"null record", R"(null)", false},
      {"array", R"([])", false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto j = base::parseJSON(c.json);
    // Each text is well-formed JSON, so a refusal below comes from fromJson and not from the
    // parser.
    ASSERT_TRUE(j.ok());
    Panel p;
    EXPECT_EQ(fromJson(*j, p), c.ok);
  }
}

}  // namespace
}  // namespace quarro::graphics
