// The broadcast dock.
#include <gtest/gtest.h>

#include "fixture.h"

namespace quarro::dock {
namespace {

using test::body;
using test::freshInput;
using test::node;

// Builds the broadcast tree for an input and hands back its own copy of the root. The result is
// dereferenced unchecked, so this relies on "broadcast" being an accepted kind. Tests change the
// input and call it again, because a tree already built does not follow later edits. References
// returned by node() point into the tree, so a test that keeps one must hold the root in a
// variable, while a one-line check may use the temporary.
Node dock(const Input& in) { return Build("broadcast", in)->root; }

// Each row sets the flow, the buffer and the player mode, then checks the button and the status
// line together, since both are derived from the same three inputs.
TEST(BroadcastDock, ReplayButtonAndStatus) {
  using replayflow::Buffer;
  using replayflow::Phase;
  // The fields up to playerMode are inputs; those from text onwards are what the tree must show.
  struct Case {
    std::string name;
    bool hasFlow;
    Phase phase;
    std::string message;
    Buffer buffer;
    std::string bufferMessage, playerMode;
    std::string text, style;
    bool off;
    std::string status, statusStyle;
  };
  // The rows fix which input wins. With an idle flow and no phase message, the buffer's message
  // becomes the status, styled "warn". Without a flow the button is off and the status asks for
  // OBS, yet player mode "clip" still gives the stop text and the "active" style, so those two
  // come from the player and not from the flow.
  std::vector<Case> cases = {
      {"no flow", false, Phase::Idle, "", Buffer::Unknown, "", "", "▶  REPLAY", "hero", true,
       "Cần kết nối OBS để dùng replay.", "dim"},
      {"idle, buffer running", true, Phase::Idle, "", Buffer::Running, "", "off", "▶  REPLAY", "hero", false, "",
       "dim"},
      {"buffer off", true, Phase::Idle, "", Buffer::NotEnabled, "Replay Buffer chưa bật.", "off", "▶  REPLAY", "hero",
       false, "Replay Buffer chưa bật.", "warn"},
      {"saving", true, Phase::Saving, "Đang lưu cảnh quay…", Buffer::Running, "", "cue", "Đang chuẩn bị…  bấm để huỷ",
       "active", false, "Đang lưu cảnh quay…", "ok"},
      {"playing", true, Phase::Playing, "Đang phát replay", Buffer::Running, "", "clip", "■  DỪNG REPLAY", "active",
       false, "Đang phát replay", "ok"},
      {"clip on air without a flow", false, Phase::Idle, "", Buffer::Unknown, "", "clip", "■  DỪNG REPLAY", "active",
       true, "Cần kết nối OBS để dùng replay.", "dim"},
      {"failed", true, Phase::Failed, "Không lưu được", Buffer::Running, "", "off", "▶  REPLAY", "hero", false,
       "Không lưu được", "warn"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto in = freshInput("badminton");
    in.HasFlow = c.hasFlow;
    // Positional: phase, its message, buffer state, buffer message. Swapping the two strings would
    // still compile.
    in.Flow = {c.phase, c.message, c.buffer, c.bufferMessage};
    in.Replay.player.mode = c.playerMode;
    auto root = dock(in);
    const auto& press = node(root, "replay-press");
    EXPECT_EQ(press.text, c.text);
    EXPECT_EQ(press.style, c.style);
    EXPECT_EQ(press.off, c.off);
    // The request is the same in each row, whether the button reads as start, cancel or stop. The
    // state is not sent with the press.
    EXPECT_EQ(press.act->path, "/api/replay/press");
    EXPECT_EQ(press.act->body, "");
    EXPECT_EQ(node(root, "replay-status").text, c.status);
    EXPECT_EQ(node(root, "replay-status").style, c.statusStyle);
  }
}

TEST(BroadcastDock, ReplayOptions) {
  auto in = freshInput("badminton");
  // Positional again; the body checked below shows the order to be dir, seconds, speed, mute,
  // keep, repeat.
  in.Replay.settings = {"/tmp/r", 4, 0.6, true, 30, 2};
  auto root = dock(in);
  const auto& sec = node(root, "sec");
  const auto& spd = node(root, "spd");
  // Seconds 4 and speed 0.6 both select entry 0; further down, 10 and 0.25 both select entry 3,
  // the last of four.
  EXPECT_EQ(sec.sel, 0);
  EXPECT_EQ(spd.sel, 0);
  // These stop the test on a wrong size, because the lines below index up to entry 3.
  ASSERT_EQ(sec.opts.size(), 4u);
  ASSERT_EQ(spd.opts.size(), 4u);
  EXPECT_EQ(sec.opts[2].label, "Đoạn 8s");
  EXPECT_EQ(spd.opts[1].label, "Tốc độ 75%");
  EXPECT_EQ(spd.opts[3].label, "Tốc độ 25%");
  EXPECT_EQ(sec.opts[2].act.method, "PUT");
  EXPECT_EQ(sec.opts[2].act.path, "/api/replay/settings");
  // An option sends the complete settings with one value replaced: seconds goes from 4 to 8 while
  // speed stays 0.6. The comparison is on text, so the alphabetical key order is checked as well.
  EXPECT_EQ(sec.opts[2].act.body, R"({"dir":"/tmp/r","keep":30,"mute":true,"repeat":2,"seconds":8,"speed":0.6})");
  // The same rule from the other list: the third speed option changes speed to 0.5 and keeps
  // seconds at 4.
  EXPECT_EQ(body(spd.opts[2].act)["speed"], 0.5);
  EXPECT_EQ(body(spd.opts[2].act)["seconds"], 4);
  in.Replay.settings.seconds = 10;
  in.Replay.settings.speed = 0.25;
  // Assigning root replaces the tree that sec and spd refer to, so the checks after this look the
  // nodes up again instead of using those references.
  root = dock(in);
  EXPECT_EQ(node(root, "sec").sel, 3);
  EXPECT_EQ(node(root, "spd").sel, 3);
}

// A switch shows the current state and its request carries the opposite one, so text and body are
// checked in pairs.
TEST(BroadcastDock, GraphicsSwitches) {
  auto in = freshInput("football");
  in.Graphics.scoreboard = true;
  in.Graphics.visible = true;
  in.Graphics.panel.kind = "intro";
  auto root = dock(in);
  EXPECT_EQ(node(root, "scoreboard").text, "Bảng điểm: BẬT");
  // Both sides are parsed before comparing, so only the content of the body counts, not its
  // spacing.
  EXPECT_EQ(body(node(root, "scoreboard")), base::parseJSON(R"({"visible":false})").value());
  EXPECT_EQ(node(root, "intro").style, "chip-on");
  EXPECT_EQ(node(root, "standby").text, "Màn chờ: TẮT");
  EXPECT_EQ(body(node(root, "standby")), base::parseJSON(R"({"kind":"standby"})").value());
  // No look: the team bar is off and cannot be pressed; no ticker, scorers or timeout.
  EXPECT_EQ(node(root, "teambar").text, "Tên 2 đội: TẮT");
  EXPECT_TRUE(node(root, "teambar").off);
  // FindNode is used for absent ids because the node() helper records a test failure when it finds
  // nothing.
  for (auto id : {"ticker", "scorerlist", "timeout"}) EXPECT_EQ(FindNode(root, id), nullptr) << id;
  in.HasLook = true;
  in.Look.teamBar = true;
  // This flag is the inverse of what the button shows and sends: hiding true reads TẮT, and the
  // press asks for "scorers":true. The strip button below has its own flag and stays on.
  in.Look.hideScorers = true;
  root = dock(in);
  EXPECT_FALSE(node(root, "teambar").off);
  EXPECT_EQ(body(node(root, "teambar")), base::parseJSON(R"({"teamBar":false})").value());
  EXPECT_EQ(node(root, "scorerlist").text, "Danh sách bàn thắng: TẮT");
  EXPECT_EQ(body(node(root, "scorerlist")), base::parseJSON(R"({"scorers":true})").value());
  EXPECT_EQ(node(root, "scorerstrip").text, "Dải tên ghi bàn: BẬT");
  EXPECT_EQ(body(node(root, "scorerstrip")), base::parseJSON(R"({"scorerStrip":false})").value());
}

TEST(BroadcastDock, LineupButtons) {
  auto in = freshInput("football");
  // Shirts 1 to 11, all starters, for team 0 only. Team 1 has no squad, which is what turns its
  // button off.
  in.Match.state.teams[0].squad = test::squad(1, 11, 11);
  auto root = dock(in);
  EXPECT_FALSE(node(root, "lineup0").off);
  EXPECT_TRUE(node(root, "lineup1").off);
  EXPECT_EQ(node(root, "lineup1").text, "Đội hình SG: TẮT");
  EXPECT_EQ(body(node(root, "lineup1")), base::parseJSON(R"({"kind":"lineup","team":1})").value());
  // On air for team 1: lit and pressable to take it off, even without a squad.
  in.Graphics.visible = true;
  in.Graphics.panel.kind = "lineup";
  // The panel's team picks the lit button: with 1 here, lineup1 becomes "chip-on" and lineup0
  // stays "chip".
  in.Graphics.panel.team = 1;
  root = dock(in);
  EXPECT_EQ(node(root, "lineup1").style, "chip-on");
  EXPECT_FALSE(node(root, "lineup1").off);
  EXPECT_EQ(node(root, "lineup0").style, "chip");
  // A tournament's line-up is not this match's.
  in.Graphics.panel.tournamentId = "t";
  // Kind, team and visibility are still those that lit the button above; the tournament id alone
  // puts it out.
  EXPECT_EQ(node(dock(in), "lineup1").style, "chip");
}

TEST(BroadcastDock, TournamentBoards) {
  auto in = freshInput("badminton");
  in.Match.state.link = sport::Link{"t1", "m1"};
  in.Graphics.visible = true;
  in.Graphics.panel.kind = "results";
  // A different tournament from the match's own "t1". The results button lights all the same, but
  // its request names "t1", so the lit state follows the panel and the request follows the match
  // link.
  in.Graphics.panel.tournamentId = "other";
  auto root = dock(in);
  EXPECT_EQ(node(root, "results").style, "chip-on");
  EXPECT_EQ(body(node(root, "results")), base::parseJSON(R"({"kind":"results","tournamentId":"t1"})").value());
  EXPECT_EQ(body(node(root, "matchup")),
            base::parseJSON(R"({"kind":"matchup","matchId":"m1","tournamentId":"t1"})").value());
  // The matchup button is stricter than results: the tournament agrees with the link but match
  // "m2" is not "m1", so it stays unlit until the match id agrees too.
  in.Graphics.panel = {"matchup", "", "", "t1", "m2", 0, 0};
  EXPECT_EQ(node(dock(in), "matchup").style, "chip");
  in.Graphics.panel.matchId = "m1";
  EXPECT_EQ(node(dock(in), "matchup").style, "chip-on");
}

TEST(BroadcastDock, Sponsors) {
  auto in = freshInput("badminton");
  auto root = dock(in);
  EXPECT_TRUE(node(root, "banner").off);
  EXPECT_TRUE(node(root, "video").off);
  EXPECT_EQ(FindNode(root, "sp-next"), nullptr);
  // One playlist entry is enough to enable the banner button; the video button depends on its own
  // list.
  in.Sponsor.bannerPlaylist = {"s1"};
  root = dock(in);
  EXPECT_FALSE(node(root, "banner").off);
  EXPECT_EQ(body(node(root, "banner")), base::parseJSON(R"({"action":"banner_start"})").value());
  // While a banner plays, the same button turns into its stop, and the sp-next row appears holding
  // only the skip button of the mode that is playing.
  in.Sponsor.player.mode = "banner";
  root = dock(in);
  EXPECT_EQ(node(root, "banner").style, "active");
  EXPECT_EQ(body(node(root, "banner")), base::parseJSON(R"({"action":"banner_stop"})").value());
  EXPECT_EQ(test::childIds(node(root, "sp-next")), (std::vector<std::string>{"banner-next"}));
  in.Sponsor.player.mode = "video";
  root = dock(in);
  EXPECT_FALSE(node(root, "video").off);  // playing, though the list is empty
  EXPECT_EQ(test::childIds(node(root, "sp-next")), (std::vector<std::string>{"video-next"}));
  EXPECT_EQ(body(node(root, "video-next")), base::parseJSON(R"({"action":"video_next"})").value());
}

TEST(BroadcastDock, TimeoutAndServeClock) {
  auto in = freshInput("pickleball");
  in.HasLook = true;
  auto root = dock(in);
  EXPECT_EQ(node(root, "timeout").text, "TIMEOUT");
  EXPECT_EQ(node(root, "timeout").style, "danger");
  // The input so far has a look but not its serve clock flag, so the timeout button exists without
  // the serve button beside it.
  EXPECT_EQ(FindNode(root, "serveclock"), nullptr);  // the look's serve clock is off
  in.Look.serveClock = true;
  in.Graphics.timeout = true;
  root = dock(in);
  EXPECT_EQ(node(root, "timeout").text, "■  TẮT TIMEOUT");
  EXPECT_EQ(body(node(root, "timeout")), base::parseJSON(R"({"visible":false})").value());
  EXPECT_EQ(test::childIds(node(root, "to-row")), (std::vector<std::string>{"timeout", "serveclock"}));
  EXPECT_EQ(node(root, "serveclock").text, "Giao bóng 10s");
  EXPECT_EQ(body(node(root, "serveclock")), base::parseJSON(R"({"clock":"serve","type":"clock_start"})").value());
  // FindClock's result is dereferenced directly, so this step needs a sport whose state has a
  // "serve" clock. Once it runs, the button sends clock_reset in place of clock_start.
  in.Match.state.FindClock("serve")->running = true;
  root = dock(in);
  EXPECT_EQ(node(root, "serveclock").text, "■  Dừng giao bóng");
  EXPECT_EQ(node(root, "serveclock").style, "active");
  EXPECT_EQ(body(node(root, "serveclock")), base::parseJSON(R"({"clock":"serve","type":"clock_reset"})").value());
  // The edits add up from here. A set winner removes the serve button, even with its clock
  // running; with the configured timeouts then also at 0, the row itself is gone.
  in.Match.state.winner = 0;
  EXPECT_EQ(FindNode(dock(in), "serveclock"), nullptr);
  in.Match.state.config.timeouts = 0;
  EXPECT_EQ(FindNode(dock(in), "to-row"), nullptr);
}

TEST(BroadcastDock, TickerSendsTheWholeLookBackSwitched) {
  auto in = freshInput("badminton");
  in.HasLook = true;
  // The settings text mixes what must be sent back with what must not: the item's "data",
  // "version" and "logoData" are all missing from the expected body. Skin, anchor and speed return
  // unchanged, and only "enabled" flips.
  in.Look.settings =
      R"({"skin":"navy-gold","anchor":"top-left","ticker":{"enabled":false,"items":[{"text":"a","logo":"","data":"data:x"}],"speed":120},"version":7,"logoData":"data:y"})";
  in.Look.ticker = {false, 1};
  auto root = dock(in);
  const auto& t = node(root, "ticker");
  EXPECT_FALSE(t.off);
  EXPECT_EQ(t.style, "");
  EXPECT_EQ(t.act->method, "PUT");
  EXPECT_EQ(t.act->path, "/api/theme");
  // An exact text match, so the keys must also keep the order they had in the settings rather than
  // being sorted.
  EXPECT_EQ(t.act->body,
            R"({"skin":"navy-gold","anchor":"top-left","ticker":{"enabled":true,"items":[{"text":"a","logo":""}],"speed":120}})");
  // The button is off only when the ticker is not running and the second value is 0. A running
  // ticker with 0 stays pressable, so it can still be switched off.
  in.Look.ticker = {false, 0};
  EXPECT_TRUE(node(dock(in), "ticker").off);
  in.Look.ticker = {true, 0};
  EXPECT_FALSE(node(dock(in), "ticker").off);
  EXPECT_EQ(node(dock(in), "ticker").style, "active");
}

// The line shows the link's message behind "OBS: " while the link is not ready, and the node
// disappears once ready is true, whatever message remains.
TEST(BroadcastDock, OBSLine) {
  auto in = freshInput("badminton");
  in.HasLink = true;
  in.Link = {"connecting", "Đang kết nối OBS…", false};
  EXPECT_EQ(node(dock(in), "obs").text, "OBS: Đang kết nối OBS…");
  in.Link.ready = true;
  EXPECT_EQ(FindNode(dock(in), "obs"), nullptr);
}

}  // namespace
}  // namespace quarro::dock
