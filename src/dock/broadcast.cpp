// The broadcast dock: the replay, the graphics panels, the sponsors, the
// scrolling text, the timeout screen and the serve clock. No button here asks
// a question first, so every one of them can be pressed by a system-wide key.
#include <cmath>

#include <fmt/format.h>

#include "base/json.h"
#include "dock/blocks.h"
#include "dock/build.h"

namespace quarro::dock {

namespace {

constexpr int64_t kSeconds[] = {3, 5, 8, 10};
// These four are exact in binary, so the `==` against the saved speed further down is reliable. A
// value such as 0.1 would match only if the setting came from the same rounding.
constexpr double kSpeeds[] = {1.0, 0.75, 0.5, 0.25};

std::string flagText(std::string_view caption, bool on) { return std::string(caption) + (on ? ": BẬT" : ": TẮT"); }

// `on` decides the caption and the style only. The caller picks a request that fits the same
// state, so both must come from one reading of the input.
Node flag(std::string id, std::string_view caption, bool on, Action act) {
  Node b = button(std::move(id), flagText(caption, on), chipStyle(on));
  b.act = std::move(act);
  return b;
}

// Names the panel but not the state wanted, unlike the scoreboard and timeout requests, which
// carry `visible`. Callers add a team, tournament or match where the kind alone is not enough.
Body toggle(std::string_view kind) { return Body().set("kind", kind); }

// Lit by the kind alone. A panel that can show different teams or matches needs a narrower test,
// as the lineup and matchup buttons have.
Node panel(const Input& in, std::string id, std::string_view caption, std::string_view kind) {
  return flag(std::move(id), caption, in.Graphics.On(kind), post("/api/graphics/toggle", toggle(kind)));
}

// The replay settings as the settings route takes them, one value replaced;
// the replay look is left out, as the route keeps it.
Body replaySettings(const ReplaySnapshot::Settings& s) {
  return Body()
      .set("dir", s.dir)
      .set("seconds", s.seconds)
      .setNumber("speed", s.speed)
      .set("mute", s.mute)
      .set("keep", s.keep)
      .set("repeat", s.repeat);
}

// The button, the status line and the options are added whatever the state; the status is merely
// empty when there is nothing to report.
void replayRows(const Input& in, std::vector<Node>& out) {
  using replayflow::Phase;
  const auto& flow = in.Flow;
  // The phase counts only when there is a flow. Preparing is tested before playing below, so a
  // clip still on screen while the next is being saved shows the cancel caption.
  bool preparing = in.HasFlow && (flow.phase == Phase::Saving || flow.phase == Phase::Rendering);
  // Either source is enough: the player's mode or the flow's phase.
  bool playing = in.Replay.player.mode == "clip" || in.Replay.player.mode == "cue" ||
                 (in.HasFlow && flow.phase == Phase::Playing);
  Node press = preparing ? button("replay-press", "Đang chuẩn bị…  bấm để huỷ", "active")
               : playing ? button("replay-press", "■  DỪNG REPLAY", "active")
                         : button("replay-press", "▶  REPLAY", "hero");
  // Being off also stops the replay key, because KeyAction refuses a button that is off.
  press.off = !in.HasFlow;
  // The same empty request goes out under all three captions; nothing in it says start, cancel or
  // stop.
  press.act = postEmpty("/api/replay/press");
  out.push_back(row("replay-main", {std::move(press)}));

  // One message at most, in order of urgency: no flow, a failure, progress, then a replay buffer
  // that is not running. A failure therefore hides the buffer's message.
  Node status = label("replay-status", "", "dim");
  if (!in.HasFlow) {
    status.text = "Cần kết nối OBS để dùng replay.";
  } else if (flow.phase == Phase::Failed) {
    status.text = flow.message;
    status.style = "warn";
  } else if (preparing || flow.phase == Phase::Playing) {
    // Tests the phase and not `playing`: when only the player reports a clip, the chain goes on to
    // the buffer's state.
    status.text = flow.message;
    status.style = "ok";
  } else if (flow.buffer == replayflow::Buffer::Running) {
    // nothing to say
  } else if (!flow.bufferMessage.empty()) {
    status.text = flow.bufferMessage;
    status.style = "warn";
  }
  out.push_back(std::move(status));

  const auto& settings = in.Replay.settings;
  std::vector<Option> secs, speeds;
  // A saved value that is not among the choices leaves the first one selected: 7 seconds shows as
  // "Đoạn 3s", and a speed of 0.6 as 100%.
  int64_t secSel = 0, spdSel = 0;
  for (size_t i = 0; i < std::size(kSeconds); ++i) {
    int64_t v = kSeconds[i];
    if (v == settings.seconds) secSel = int64_t(i);
    // Each option carries the other settings unchanged. With 5 seconds at speed 0.5 saved,
    // choosing 8 sends seconds 8 and speed 0.5.
    secs.push_back({fmt::format("Đoạn {}s", v),
                    Action{"PUT", "/api/replay/settings", replaySettings(settings).set("seconds", v).text()}});
  }
  for (size_t i = 0; i < std::size(kSpeeds); ++i) {
    double v = kSpeeds[i];
    if (v == settings.speed) spdSel = int64_t(i);
    // Adding 0.5 before the floor rounds to the nearest percent. Plain truncation would turn a
    // speed like 0.29, whose product is 28.999…, into 28%.
    speeds.push_back({fmt::format("Tốc độ {}%", int64_t(std::floor(v * 100 + 0.5))),
                      Action{"PUT", "/api/replay/settings", replaySettings(settings).setNumber("speed", v).text()}});
  }
  out.push_back(row("replay-opts", {selectNode("sec", std::move(secs), secSel), selectNode("spd", std::move(speeds), spdSel)}));
}

// The whole look sent back with the scrolling text switched; the pictures'
// data travel only from the program to clients, never back.
std::string tickerBody(const LookView& look) {
  // Settings that do not parse, or are not an object, give way to an empty object, and the body
  // then holds the ticker switch alone.
  auto parsed = base::parseJSON(look.settings);
  base::Json j = parsed.ok() && parsed->is_object() ? std::move(parsed.value()) : base::Json::object();
  j.erase("version");
  j.erase("logoData");
  auto& ticker = j["ticker"];
  // Covers both a missing ticker, which the lookup above has just created as null, and one of
  // another type.
  if (!ticker.is_object()) ticker = base::Json::object();
  // The new value comes from the same field that styles the button, so the press reverses what the
  // operator sees.
  ticker["enabled"] = !look.ticker.enabled;
  if (auto it = ticker.find("items"); it != ticker.end() && it->is_array()) {
    for (auto& item : *it)
      if (item.is_object()) item.erase("data");
  }
  return base::dumpJSON(j);
}

// Which rows appear depends on the look, the sport's features and the tournament link. Without a
// look the team bar button stays but is off, while the ticker and scorer buttons are left out.
void graphicsRows(const Input& in, std::vector<Node>& out) {
  const auto& g = in.Graphics;
  const auto& st = in.Match.state;
  out.push_back(sep("sep-gfx"));
  bool bar = in.HasLook && in.Look.teamBar;
  Node teambar = flag("teambar", "Tên 2 đội", bar, post("/api/theme/flags", Body().set("teamBar", !bar)));
  teambar.off = !in.HasLook;
  out.push_back(row("gfx1", {flag("scoreboard", "Bảng điểm", g.scoreboard,
                                  post("/api/graphics/scoreboard", Body().set("visible", !g.scoreboard))),
                             std::move(teambar)}));
  out.push_back(row("gfx2", {panel(in, "standby", "Màn chờ", "standby"), panel(in, "intro", "Giới thiệu", "intro")}));
  std::vector<Node> sum = {panel(in, "summary", "Tổng kết", "summary")};
  if (in.HasLook) {
    const auto& t = in.Look.ticker;
    Node ticker = button("ticker", "Chữ chạy", t.enabled ? "active" : "");
    // A ticker with no items cannot be started, but one already running can still be stopped.
    ticker.off = t.items == 0 && !t.enabled;
    ticker.act = Action{"PUT", "/api/theme", tickerBody(in.Look)};
    sum.push_back(std::move(ticker));
  }
  out.push_back(row("gfx-sum", std::move(sum)));

  if (in.Info.Has("scorers") && in.HasLook) {
    const auto& look = in.Look;
    // The look stores these two switches negated, so the current negative is also the next
    // positive value. With hideScorers true the button reads off and the press sends scorers true.
    out.push_back(row("gfx-scorers", {flag("scorerlist", "Danh sách bàn thắng", !look.hideScorers,
                                           post("/api/theme/flags", Body().set("scorers", look.hideScorers))),
                                      flag("scorerstrip", "Dải tên ghi bàn", !look.scorerOff,
                                           post("/api/theme/flags", Body().set("scorerStrip", look.scorerOff)))}));
  }
  if (in.Info.Has("lineup")) {
    std::vector<Node> lineups;
    for (int i = 0; i < 2; ++i) {
      // Both teams share one panel kind, so the team has to match as well. A lineup shown with a
      // tournament or match id lights neither button.
      bool on = g.On("lineup") && g.panel.tournamentId.empty() && g.panel.matchId.empty() && g.panel.team == i;
      Node b = flag("lineup" + std::to_string(i), "Đội hình " + teamShort(st.teams[i]), on,
                    post("/api/graphics/toggle", toggle("lineup").set("team", i)));
      // An empty squad blocks showing the lineup, never hiding it.
      b.off = !on && st.teams[i].squad.empty();
      lineups.push_back(std::move(b));
    }
    out.push_back(row("gfx-lineup", std::move(lineups)));
    out.push_back(row("gfx-possession", {panel(in, "possession", "Kiểm soát bóng", "possession"),
                                         panel(in, "var", "VAR kiểm tra", "var")}));
    out.push_back(row("gfx-stats", {panel(in, "stats", "Thống kê", "stats")}));
  }
  if (st.link) {
    const auto& link = *st.link;
    auto board = [&](std::string id, std::string_view caption) {
      // `id` is both the node id and the panel kind. It is copied into the call, not moved,
      // because the other arguments read it and their evaluation order is unspecified.
      return flag(id, caption, g.On(id), post("/api/graphics/toggle", toggle(id).set("tournamentId", link.tournament)));
    };
    out.push_back(row("gfx3", {board("results", "Kết quả"), board("schedule", "Lịch")}));
    out.push_back(row("gfx4", {board("standings", "Xếp hạng"), board("bracket", "Sơ đồ")}));
    // Lit only for the linked match itself; the same panel showing another match leaves the button
    // unlit.
    bool matchup = g.On("matchup") && g.panel.tournamentId == link.tournament && g.panel.matchId == link.match;
    out.push_back(row("gfx5", {flag("matchup", "Giới thiệu trận", matchup,
                                    post("/api/graphics/toggle", toggle("matchup")
                                                                     .set("tournamentId", link.tournament)
                                                                     .set("matchId", link.match)))}));
  }
}

// Banner and video are read from one player mode, so at most one is running and the second row
// never holds more than one button.
void sponsorRows(const Input& in, std::vector<Node>& out) {
  const auto& sp = in.Sponsor;
  bool banner = sp.player.mode == "banner";
  bool video = sp.player.mode == "video";
  auto play = [](std::string_view action) { return post("/api/sponsors/play", Body().set("action", action)); };
  out.push_back(sep("sep-sp"));
  Node b = button("banner", "QC thường", banner ? "active" : "");
  // An empty playlist blocks starting, but stopping stays possible if the list is emptied during
  // play.
  b.off = sp.bannerPlaylist.empty() && !banner;
  b.act = play(banner ? "banner_stop" : "banner_start");
  Node v = button("video", "Video QC", video ? "active" : "");
  v.off = sp.videoPlaylist.empty() && !video;
  v.act = play(video ? "video_stop" : "video_start");
  out.push_back(row("sp-row", {std::move(b), std::move(v)}));
  // Leaves before an empty "next" row could be added.
  if (!banner && !video) return;
  std::vector<Node> next;
  if (banner) {
    Node n = button("banner-next", "▶  QC kế tiếp", "chip");
    n.act = play("banner_next");
    next.push_back(std::move(n));
  }
  if (video) {
    Node n = button("video-next", "▶  Video kế tiếp", "chip");
    n.act = play("video_next");
    next.push_back(std::move(n));
  }
  out.push_back(row("sp-next", std::move(next)));
}

void timeoutRows(const Input& in, std::vector<Node>& out) {
  const auto& st = in.Match.state;
  // A sport without timeouts loses the serve clock button here too, and the separator is added
  // only after this test so that it never stands alone.
  if (!in.HasLook || st.config.timeouts <= 0) return;
  bool on = in.Graphics.timeout;
  Node to = button("timeout", on ? "■  TẮT TIMEOUT" : "TIMEOUT", on ? "active" : "danger");
  to.act = post("/api/graphics/timeout", Body().set("visible", !on));
  std::vector<Node> cells = {std::move(to)};
  const auto* serve = st.FindClock("serve");
  // Needs a serve clock in the state, the look's switch for it, and a match without a winner
  // (`winner` below zero).
  if (serve && in.Look.serveClock && st.winner < 0) {
    Node sc = button("serveclock", serve->running ? "■  Dừng giao bóng" : "Giao bóng 10s", serve->running ? "active" : "");
    // Stopping sends clock_reset, not a pause.
    sc.act = cmd(Body().set("type", serve->running ? "clock_reset" : "clock_start").set("clock", "serve"));
    cells.push_back(std::move(sc));
  }
  out.push_back(sep("sep-to"));
  out.push_back(row("to-row", std::move(cells)));
}

}  // namespace

Node broadcastDock(const Input& in) {
  std::vector<Node> c;
  replayRows(in, c);
  graphicsRows(in, c);
  sponsorRows(in, c);
  timeoutRows(in, c);
  // Comes last, and only when there is a link that is not ready; with no link at all nothing is
  // said.
  if (in.HasLink && !in.Link.ready) c.push_back(label("obs", "OBS: " + in.Link.message, "dim"));
  return col("root", std::move(c));
}

}  // namespace quarro::dock
