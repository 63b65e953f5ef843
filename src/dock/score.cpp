// The score dock's match page: the live match's controls for every sport.
#include <array>
#include <cctype>

#include <fmt/format.h>

#include "base/text.h"
#include "dock/blocks.h"
#include "dock/build.h"

namespace quarro::dock {

namespace {

// A side's pair for the +1 button: sideColumn copies color to the button's color and ink to its
// ink.
struct Colours {
  std::string color;
  std::string ink;
};

// A colour the wire promises: "#" and six hexadecimal digits.
bool isHexColour(std::string_view c) {
  // The length is tested before c[0] is read, so an empty string is rejected without touching a
  // character. It also ensures that the three two-digit slices in inkOn exist.
  if (c.size() != 7 || c[0] != '#') return false;
  for (size_t i = 1; i < 7; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(c[i]))) return false;
  return true;
}

// Picks dark or white ink by the weighted brightness of the colour, from 0 to 255. For example
// "#ffcc00" gives 0.299*255 + 0.587*204 + 0 = about 196, above 150, so dark ink; "#1b8dff" gives
// about 120, so white.
std::string inkOn(std::string_view colour) {
  // This must precede the parsing, because std::stoi throws on text that has no hexadecimal
  // digits.
  if (!isHexColour(colour)) return "#ffffff";
  auto byte = [&](size_t at) { return std::stoi(std::string(colour.substr(at, 2)), nullptr, 16); };
  double lum = 0.299 * byte(1) + 0.587 * byte(3) + 0.114 * byte(5);
  return lum > 150 ? "#111111" : "#ffffff";
}

// Settles each side's colours in layers, where a later one wins: the built-in pair, the skin's
// pair, then the team's own colour. The result is indexed by team, not by screen position, so
// callers must pick the entry with the team's index.
std::array<Colours, 2> sideColours(const Input& in) {
  const auto& k = in.Look.sides;
  std::array<Colours, 2> c;
  // Only the first entry decides, so the four skin strings count as one set: a skin that fills
  // just some of them would pass empty colours on. Without a look the array is empty and the
  // built-in pair applies.
  if (k[0].empty()) {
    c = {{{"#d7263d", "#ffffff"}, {"#1b8dff", "#ffffff"}}};
  } else {
    c = {{{k[0], k[1]}, {k[2], k[3]}}};
  }
  for (int i = 0; i < 2; ++i) {
    const auto& own = in.Match.state.teams[i].color;
    // A team colour in any other form is passed over and the side keeps the layer below. A team
    // stores no ink of its own, so the ink is worked out here.
    if (isHexColour(own)) c[i] = {own, inkOn(own)};
  }
  return c;
}

// Period 0 is the match before kick-off; a period past the sport's list has
// no name.
std::string periodName(const sport::Info& info, int64_t p) {
  if (p == 0) return "Chưa bắt đầu";
  if (p < 0 || p > static_cast<int64_t>(info.periodNames.size())) return "";
  // Periods count from 1 and the list from 0: period 1 reads periodNames[0].
  return info.periodNames[p - 1];
}

// Values every part of the page derives from the input the same way.
struct Facts {
  // Facts keeps references, and st points into the same Input, so the Input must outlive it. The
  // members are initialised in the order they are declared: finished, football and billiards read
  // st, and showServe reads football, so this order must stay.
  const Input& in;
  const sport::State& st;
  // Set by any winner from 0 up; -1 means that the match is still open.
  bool finished;
  bool football;
  bool billiards;
  bool showServe;

  explicit Facts(const Input& i)
      : in(i),
        st(i.Match.state),
        finished(st.winner >= 0),
        football(st.config.sport == "football"),
        billiards(st.config.sport == "billiards"),
        showServe(!football && !(i.HasLook && i.Look.hideServe)) {}

  const sport::Team& team(int i) const { return st.teams[i]; }
  bool hasSquad(int i) const { return !st.teams[i].squad.empty(); }
};

// One team's players to pick from: starters first, then the others, each in
// squad order; a sent-off player cannot be picked and every booking shows.
PickGroup pickGroup(const Facts& f, int team, std::string title, std::string kind = {}) {
  PickGroup g;
  g.title = std::move(title);
  g.kind = std::move(kind);
  const auto& squad = f.team(team).squad;
  // Two passes over the squad, starters and then the rest, keep squad order inside each part
  // without sorting or copying the squad.
  for (bool starters : {true, false}) {
    for (const auto& p : squad) {
      if (p.starter != starters) continue;
      // The item's value is the shirt number, which is also what card events and Team::Find are
      // matched on.
      PickItem it{fmt::format("{}  {}", p.number, p.name), p.number, false};
      // Cards are read from the event list by team and number. A red card disables the item but
      // leaves it in the list; each yellow card adds its own mark, so two yellows show two marks.
      for (const auto& e : f.st.events) {
        if (e.type != "card" || e.team != team || e.number != p.number) continue;
        if (e.kind == "red") it.off = true;
        if (e.kind == "yellow") it.label += "  (vàng)";
      }
      g.items.push_back(std::move(it));
    }
  }
  return g;
}

// The item values are the team indexes that the commands expect. The order is team 0, then team 1,
// even when the dock shows the sides swapped.
PickGroup teamChoice(const Facts& f) {
  PickGroup g;
  g.title = "Đội";
  g.items = {{f.team(0).name, 0, false}, {f.team(1).name, 1, false}};
  return g;
}

Prompt wizard(std::string title, std::vector<Step> steps) {
  Prompt p;
  p.title = std::move(title);
  p.mode = "wizard";
  p.steps = std::move(steps);
  return p;
}

Prompt goalPrompt(const Facts& f, int i) {
  Prompt p;
  p.mode = "pick";
  p.when = "after";
  p.title = "Ai ghi bàn? " + f.team(i).name;
  p.field = "number";
  // The follow-up command names team i, the side that got the point, and this stays so when the
  // scorer is picked from the other team's group.
  p.then = cmd(Body().set("type", "goal_info").set("team", i));
  // The second group lists the opponents for an own goal, and its kind "own" tells such a pick
  // from a normal goal. Without it a shirt number alone would be ambiguous, as both teams can use
  // the same one.
  p.groups = {pickGroup(f, i, f.team(i).name),
              pickGroup(f, 1 - i, "Phản lưới (" + teamShort(f.team(1 - i)) + ")", "own")};
  p.options = {{"Bàn thắng từ chấm phạt đền", "penalty"}};
  return p;
}

Node sideColumn(const Facts& f, int i, const Colours& colours) {
  const auto& st = f.st;
  // The node ids carry the team index, not left or right, so "point0" stays team 0's button after
  // a swap of sides.
  auto idx = std::to_string(i);
  std::string name = f.team(i).name;
  if (f.showServe && !f.finished && st.server.team == i) name = "● " + name;
  Node nameLabel = label("name" + idx, name, "strong");
  nameLabel.align = "center";
  // Only the side whose index equals winner gets the "win" style; the other keeps the normal large
  // score.
  Node score = label("score" + idx, std::to_string(st.score[i]), f.finished && st.winner == i ? "win" : "huge");
  score.align = "center";
  Node plus = button("point" + idx, "+1", "team");
  plus.color = colours.color;
  plus.ink = colours.ink;
  plus.off = f.finished;
  plus.act = cmd(Body().set("type", f.in.Info.pointCommand).set("team", i));
  // Without a squad for this side there is nobody to list, so the point is sent with no question
  // about the scorer.
  if (f.football && f.hasSquad(i)) plus.prompt = goalPrompt(f, i);
  Node c = col("team" + idx, {std::move(nameLabel), std::move(score), std::move(plus)});
  c.flex = 1;
  return c;
}

// The cases are ordered: a finished match hides all other details, then football and billiards
// have their own text, and the rest show the game number. With gameName "Game", gameNo 2, bestOf 3
// and wins 1-0 the result is "GAME 2 · đã thắng 1 - 0".
std::string scoreInfo(const Facts& f) {
  const auto& st = f.st;
  if (f.finished) return "Trận đã kết thúc";
  if (f.football) return periodName(f.in.Info, st.period);
  if (f.billiards) return fmt::format("Đua tới {} ván", st.config.gameTo);
  std::string name = base::toUpper(f.in.Info.gameName.empty() ? "Game" : f.in.Info.gameName);
  // A game number of 0 is shown as game 1.
  int64_t n = std::max<int64_t>(st.gameNo, 1);
  // In a match of a single game the tally of games won would say nothing, so it is left off.
  if (st.config.bestOf < 2) return fmt::format("{} {}", name, n);
  return fmt::format("{} {} · đã thắng {} - {}", name, n, st.wins[0], st.wins[1]);
}

void serveRows(const Facts& f, std::vector<Node>& out) {
  const auto& st = f.st;
  std::vector<Node> serve = {label("serve-label", "Giao bóng", "dim")};
  for (int i = 0; i < 2; ++i) {
    // No team is lit once the match is finished, although the state may still hold a server.
    Node b = button("serve" + std::to_string(i), f.team(i).name, chipStyle(!f.finished && st.server.team == i));
    // The command carries both team and server number. Changing the team keeps the current number,
    // raised to 1 if it is lower.
    b.act = cmd(
        Body().set("type", "set_server").set("team", i).set("number", std::max<int64_t>(st.server.number, 1)));
    b.off = f.finished;
    serve.push_back(std::move(b));
  }
  out.push_back(row("serve", std::move(serve)));
  // The second row is added only where the state says that servers are numbered; its buttons keep
  // the serving team and change just the number.
  if (!st.serverNumbers) return;
  std::vector<Node> nums;
  for (int n = 1; n <= 2; ++n) {
    Node b = button("servenum" + std::to_string(n), fmt::format("Người {}", n),
                    chipStyle(!f.finished && st.server.number == n));
    b.act = cmd(Body().set("type", "set_server").set("team", st.server.team).set("number", n));
    b.off = f.finished;
    nums.push_back(std::move(b));
  }
  out.push_back(row("servenums", std::move(nums)));
}

// Billiards stores whose turn it is in server.team, the field that other sports use for the serve.
// The row sends "turn" instead of "set_server".
void billiardsRows(const Facts& f, std::vector<Node>& out) {
  const auto& st = f.st;
  std::vector<Node> turn;
  for (int i = 0; i < 2; ++i) {
    Node b = button("turn" + std::to_string(i), "Lượt " + f.team(i).name, chipStyle(st.server.team == i));
    b.act = cmd(Body().set("type", "turn").set("team", i));
    b.off = f.finished;
    turn.push_back(std::move(b));
  }
  out.push_back(row("turn", std::move(turn)));
  // The shot clock row depends on the clock being present in the state, so a match without one
  // shows only the turn row.
  if (const auto* shot = st.FindClock("shot")) {
    Node reset = button("shotreset", "Đặt lại", "chip");
    reset.act = cmd(Body().set("type", "clock_reset").set("clock", "shot"));
    reset.off = f.finished;
    out.push_back(row("shot", {label("shotlabel", "Shot clock", "dim"), clockNode("shotclock", *shot), std::move(reset)}));
  }
}

void clockRows(const Facts& f, std::vector<Node>& out) {
  const auto* clock = f.st.FindClock("match");
  // Returning before the separator is pushed keeps a match without this clock from showing a bare
  // line.
  if (!clock) return;
  Node toggle = button("clocktoggle", clock->running ? "❚❚ Dừng" : "▶ Chạy", chipStyle(clock->running));
  // The command names start or pause outright instead of a toggle, so pressing a button built from
  // an older state repeats that command and does not flip the clock the wrong way.
  toggle.act = cmd(Body().set("type", clock->running ? "clock_pause" : "clock_start").set("clock", "match"));
  toggle.off = f.finished;
  out.push_back(sep("sep-clock"));
  out.push_back(row("clock", {clockNode("matchclock", *clock), std::move(toggle)}));
}

Node cardButton(const Facts& f, const std::string& kind) {
  bool yellow = kind == "yellow";
  Node b = button(kind, yellow ? "Thẻ vàng" : "Thẻ đỏ", "chip");
  b.icon = kind;
  b.off = f.finished;
  b.act = cmd(Body().set("type", "card").set("kind", kind));
  Step step;
  // One squad is enough to ask for a player. The step then yields two fields: "number" from the
  // picked item and "team" from the value of the item's group, which is why the groups are
  // numbered 0 and 1 below. With no squads only the team is asked for.
  if (f.hasSquad(0) || f.hasSquad(1)) {
    PickGroup g0 = pickGroup(f, 0, f.team(0).name);
    g0.value = 0;
    PickGroup g1 = pickGroup(f, 1, f.team(1).name);
    g1.value = 1;
    step = Step{"Cầu thủ", "number", "team", "", {std::move(g0), std::move(g1)}};
  } else {
    step = Step{"Đội", "team", "", "", {teamChoice(f)}};
  }
  b.prompt = wizard(yellow ? "Thẻ vàng cho ai?" : "Thẻ đỏ cho ai?", {std::move(step)});
  return b;
}

// The prompt asks for the team, the player leaving and the player coming on. Both player steps
// hold one group per team, whose value j matches the answer of the first step under "team".
Node subButton(const Facts& f) {
  Node b = button("sub", "Thay người", "chip");
  b.icon = "sub";
  // One squad is enough to enable the button; the team step still lists both teams.
  b.off = f.finished || (!f.hasSquad(0) && !f.hasSquad(1));
  b.act = cmd("sub");
  std::array<Step, 2> moves = {Step{"Cầu thủ ra sân", "number", "", "team", {}},
                               Step{"Cầu thủ vào sân", "value", "", "team", {}}};
  for (int j = 0; j < 2; ++j) {
    // Built once per team and then split in two, so the labels and the sent-off marks are the same
    // in both steps.
    PickGroup all = pickGroup(f, j, f.team(j).name);
    for (int m = 0; m < 2; ++m) {
      PickGroup g{f.team(j).name, j, "", {}};
      for (const auto& it : all.items) {
        // A PickItem does not say whether the player starts, so the player is looked up again by
        // number. A number that is not found counts as a non-starter.
        const auto* p = f.team(j).Find(it.value);
        bool starter = p && p->starter;
        // Pass m = 0 collects the starters, who can leave; pass m = 1 collects the others, who can
        // come on.
        if (starter == (m == 0)) g.items.push_back(it);
      }
      moves[m].groups.push_back(std::move(g));
    }
  }
  b.prompt = wizard("Thay người", {Step{"Đội", "team", "", "", {teamChoice(f)}}, moves[0], moves[1]});
  return b;
}

int64_t countEvents(const sport::State& st, std::string_view type, int team) {
  int64_t n = 0;
  // The comparison yields 0 or 1, so each matching event adds one.
  for (const auto& e : st.events) n += e.type == type && e.team == team;
  return n;
}

void statRows(const Facts& f, std::vector<Node>& out) {
  out.push_back(label("stats-title", "Thống kê trận", "dim"));
  // Each entry's value is a pointer to member, so one entry reads the same counter from both
  // teams' stats. The rows follow the sport's list, and a new entry there needs no change here.
  for (const auto& k : f.in.Info.stats) {
    const std::string& kind = k.id;
    Node text =
        label("stat-" + kind, fmt::format("{}  {} – {}", k.label, f.st.stats[0].*k.value, f.st.stats[1].*k.value));
    text.flex = 3;
    std::vector<Node> cells = {std::move(text)};
    for (int i = 0; i < 2; ++i) {
      Node b = button("stat-" + kind + std::to_string(i), "+ " + teamShort(f.team(i)), "chip");
      b.flex = 2;
      // Nothing here depends on finished, so a statistic can still be added after the match has
      // ended.
      b.act = cmd(Body().set("type", "stat").set("team", i).set("kind", kind));
      cells.push_back(std::move(b));
    }
    out.push_back(row("statrow-" + kind, std::move(cells)));
  }
}

void shootoutRows(const Facts& f, std::vector<Node>& out) {
  const auto& st = f.st;
  if (!st.shootout) {
    // A shootout can start only from a level score in an open match. The button is highlighted
    // from period 2 on, as a tie is expected to need it then, but a level score in period 1
    // already enables it.
    bool level = st.score[0] == st.score[1];
    Node b = button("so-start", "Đá luân lưu", !f.finished && level && st.period > 1 ? "primary" : "chip");
    b.off = f.finished || !level;
    b.act = cmd("so_start");
    b.prompt = wizard("Đá luân lưu", {Step{"Đội đá trước", "team", "", "", {teamChoice(f)}}});
    out.push_back(row("shootout", {std::move(b)}));
    return;
  }
  const auto& so = *st.shootout;
  auto goals = [&](int side) {
    int64_t n = 0;
    for (bool k : so.kicks[side]) n += k;
    return n;
  };
  std::string info =
      fmt::format("Luân lưu {} {} - {} {}", teamShort(f.team(0)), goals(0), goals(1), teamShort(f.team(1)));
  if (!f.finished) {
    // A hand-edited file may name any side as first; anything but 1 kicks as side 0.
    int first = so.first == 1 ? 1 : 0;
    int other = 1 - first;
    // The sides alternate: the other side kicks when it is behind in kicks, else the first side
    // does. With side 0 first, 1 kick to 0 gives side 1, and 1 to 1 gives side 0 again.
    int next = so.kicks[other].size() < so.kicks[first].size() ? other : first;
    info += "  ·  lượt " + teamShort(f.team(next));
  }
  out.push_back(label("so-info", info, "strong"));
  for (int i = 0; i < 2; ++i) {
    std::string marks = teamShort(f.team(i)) + "  ";
    for (bool k : so.kicks[i]) marks += k ? "●" : "○";
    out.push_back(label("so-marks" + std::to_string(i), marks, "dim"));
  }
  Node goal = button("so-goal", "● Vào", "chip");
  goal.off = f.finished;
  goal.act = cmd(Body().set("type", "so_kick").set("kind", "goal"));
  Node miss = button("so-miss", "○ Trượt", "chip");
  miss.off = f.finished;
  miss.act = cmd(Body().set("type", "so_kick").set("kind", "miss"));
  out.push_back(row("so-kick", {std::move(goal), std::move(miss)}));
  if (f.in.HasLook) {
    bool hidden = f.in.Look.hideShootout;
    Node show = button("so-show", std::string("Bảng luân lưu") + (hidden ? ": TẮT" : ": BẬT"), chipStyle(!hidden));
    // The flag means "shown", so sending the current hidden value flips it: a hidden panel sends
    // true and comes back.
    show.act = post("/api/theme/flags", Body().set("shootout", hidden));
    out.push_back(row("so-panel", {std::move(show)}));
  }
}

std::string endMatchQuestion(const Facts& f) {
  const auto& st = f.st;
  // A decided score needs no warning, nor does a match with a shootout, whatever the kicks stand
  // at.
  if (st.score[0] != st.score[1] || st.shootout) return "Kết thúc trận đấu?";
  // Extra time is suggested only while configured periods are left. With periods at 2, a draw in
  // period 1 mentions both ways and a draw in period 2 only the shootout.
  std::string how = st.period < st.config.periods ? "sang hiệp phụ hoặc bấm \"Đá luân lưu\"" : "bấm \"Đá luân lưu\"";
  return fmt::format(
      "Hai đội đang hoà {} - {}. Kết thúc trận với tỷ số hoà?\n\nTrận loại trực tiếp cần đội thắng: hãy {}.",
      st.score[0], st.score[1], how);
}

Node periodRow(const Facts& f) {
  const auto& st = f.st;
  int64_t p = st.period;
  // The next period is named only if it has a name and is within the configured count. With four
  // names but periods at 2, period 1 offers the name of period 2, while period 2 shows the general
  // text on a button that is disabled below.
  std::string nextName = p + 1 <= static_cast<int64_t>(f.in.Info.periodNames.size()) && p + 1 <= st.config.periods ? "→ " + periodName(f.in.Info, p + 1) : "Hiệp tiếp";
  Node next = button("period-next", nextName, "chip");
  next.act = cmd("period");
  next.off = f.finished || p >= st.config.periods;
  Node added = button("added", st.added > 0 ? fmt::format("Bù giờ: +{}", st.added) : "Bù giờ: nhập",
                      chipStyle(st.added > 0));
  added.act = cmd("added");
  added.off = f.finished;
  added.prompt = textPrompt("Bù giờ", "Số phút bù giờ (để 0 hoặc trống nếu không có)", std::to_string(st.added), "text");
  Node end = button("end-match", "Kết thúc trận", "danger");
  end.act = cmd("end_match");
  end.off = f.finished;
  end.confirm = endMatchQuestion(f);
  return row("period", {std::move(next), std::move(added), std::move(end)});
}

void footballRows(const Facts& f, std::vector<Node>& out) {
  const auto& st = f.st;
  const auto& t0 = f.team(0);
  const auto& t1 = f.team(1);
  out.push_back(label("cardsinfo",
                      fmt::format("Thẻ vàng / đỏ:  {} {}/{}  ·  {} {}/{}", teamShort(t0), st.cards[0].yellow,
                                  st.cards[0].red, teamShort(t1), st.cards[1].yellow, st.cards[1].red),
                      "dim"));
  out.push_back(row("cards", {cardButton(f, "yellow"), cardButton(f, "red"), subButton(f)}));
  // The limit of five is shown only for the format "11"; other formats show the bare count.
  std::string of5 = st.config.format == "11" ? "/5" : "";
  // Substitutions are counted from the events, while the card totals above come from the state's
  // own counters.
  out.push_back(label("subsinfo",
                      fmt::format("Thay người:  {} {}{}  ·  {} {}{}", teamShort(t0), countEvents(st, "sub", 0), of5,
                                  teamShort(t1), countEvents(st, "sub", 1), of5),
                      "dim"));
  int64_t s0 = st.possession[0], s1 = st.possession[1];
  // Before any possession is entered both shares are 0, which is shown, and offered in the prompt,
  // as 50 to 50.
  if (s0 == 0 && s1 == 0) s0 = s1 = 50;
  Node poss = button("possession-set",
                     fmt::format("✎ Kiểm soát bóng: {} {}% · {} {}%", teamShort(t0), s0, teamShort(t1), s1), "chip");
  poss.act = cmd("possession");
  poss.prompt = textPrompt("Kiểm soát bóng", "Tỷ lệ của " + t0.name + " (0 đến 100, đội kia tự tính phần còn lại)",
                           std::to_string(s0), "text");
  out.push_back(row("possession-row", {std::move(poss)}));
  statRows(f, out);
  shootoutRows(f, out);
  out.push_back(periodRow(f));
}

}  // namespace

// Both pages of the dock begin with these tabs, so it stands outside the unnamed namespace for
// setupDock to call.
Node pageTabs(std::string_view page) {
  Node match = button("tab-match", "Trận đấu", chipStyle(page == "match"));
  match.act = post("/api/dock/page", Body().set("page", "match"));
  Node setup = button("tab-setup", "Thiết lập", chipStyle(page == "setup"));
  setup.act = post("/api/dock/page", Body().set("page", "setup"));
  return row("tabs", {std::move(match), std::move(setup)});
}

Node matchPage(const Input& in) {
  Facts f(in);
  const auto& st = f.st;
  auto colours = sideColours(in);
  std::vector<Node> c;
  c.push_back(pageTabs("match"));
  // The swap changes only the order on screen. Each column still gets its own team index and the
  // colours of that index, so its commands reach the same team.
  int left = in.Swap ? 1 : 0;
  Node sides = row("sides", {sideColumn(f, left, colours[left]), sideColumn(f, 1 - left, colours[1 - left])});
  sides.flex = 1;
  c.push_back(std::move(sides));
  // Billiards is left out because billiardsRows adds a turn row in place of this one.
  if (f.showServe && !f.billiards) serveRows(f, c);

  Node info = label("info", scoreInfo(f), "dim");
  info.flex = 1;
  Node swap = button("swap", "⇄", "chip");
  swap.flex = 0;
  swap.act = post("/api/dock/swap", Body().set("swap", !in.Swap));
  // The callout label is added even when its text is empty, so the row has the same three nodes in
  // every state.
  c.push_back(row("status", {std::move(info), label("callout", !f.football && !f.finished ? st.callout : "", "dim"),
                             std::move(swap)}));
  c.push_back(label("notice", f.finished ? "" : st.notice, "warn"));

  Node undo = button("undo", "Hoàn tác");
  undo.act = cmd("undo");
  // Undo depends on the history alone and stays available after the end, so a match finished by
  // mistake can be reopened.
  undo.off = !in.Match.canUndo;
  Node reset = button("reset", "Trận mới", f.finished ? "active" : "");
  reset.act = cmd("reset_match");
  // Here a new match can start only after the current one is finished, so it asks nothing; the
  // setup page offers the same command at any time behind a question.
  reset.off = !f.finished;
  c.push_back(row("actions", {std::move(undo), std::move(reset)}));

  if (f.billiards) billiardsRows(f, c);
  clockRows(f, c);
  if (f.football) footballRows(f, c);
  return col("root", std::move(c));
}

// Any page name but "setup", an empty one included, leads to the match page.
Node scoreDock(const Input& in) { return in.Page == "setup" ? setupDock(in) : matchPage(in); }

}  // namespace quarro::dock
