// The score dock's setup page: the match's names and players and the match
// configuration that the sport offers.
#include <algorithm>

#include <fmt/format.h>

#include "base/json.h"
#include "base/text.h"
#include "dock/blocks.h"
#include "dock/build.h"
#include "sport/json.h"

namespace quarro::dock {

namespace {

// Tells whether a restart would lose anything: an open match with a point, a game won, a finished
// game or an event. A clock that has merely run does not count, and neither does a match that
// already has a winner.
bool inProgress(const sport::State& st) {
  if (st.winner != -1) return false;
  return st.score[0] != 0 || st.score[1] != 0 || st.wins[0] != 0 || st.wins[1] != 0 || !st.games.empty() ||
         !st.events.empty();
}

// Uses the separator that the players prompt asks the operator to type, so the current names can
// be edited and sent back in the same form.
std::string joinPlayers(const std::vector<std::string>& players) {
  std::string out;
  for (size_t i = 0; i < players.size(); ++i) {
    if (i) out += " / ";
    out += players[i];
  }
  return out;
}

// Shared by all the configuration buttons of one build. It refers to the state without copying it,
// so it must not outlive the Input.
struct Setup {
  const sport::State& st;
  // Worked out once; when it is empty, appendNode writes no "confirm" and the button acts at once.
  std::string restart;  // the question a change of configuration asks, or none

  explicit Setup(const sport::State& s)
      : st(s), restart(inProgress(s) ? "Đổi thiết lập sẽ bắt đầu lại trận đang đấu. Tiếp tục?" : "") {}

  // A button that sets the configuration with one field changed; choosing
  // anything but the current choice restarts the match, so it asks first.
  template <class F>
  Node configButton(std::string id, std::string text, bool current, F change) const {
    // The command carries the whole configuration, so the change is made on a copy and every other
    // field is sent back as it is. Each button therefore reflects the settings at the time the
    // dock was built.
    sport::Config cfg = st.config;
    change(cfg);
    Node b = button(std::move(id), std::move(text), chipStyle(current));
    // setRaw is needed because the configuration is already JSON; set would send it as a quoted
    // string.
    b.act = cmd(Body().set("type", "set_config").setRaw("config", base::dumpJSON(sport::toJson(cfg))));
    if (!current) b.confirm = restart;
    return b;
  }
};

Node labelRow(const sport::State& st) {
  Node b = button("match-label", "✎ Tên trận: " + (st.label.empty() ? std::string("chưa đặt") : st.label), "chip");
  b.act = postEmpty("/api/match/label");
  b.prompt = textPrompt("Tên trận", "Hiện ở góc dưới trái bảng điểm, ví dụ: TRẬN 5, BÁN KẾT, CHUNG KẾT", st.label,
                        "label");
  return row("setup-label", {std::move(b)});
}

Node teamRow(const sport::State& st, int i, bool football, bool doubles) {
  std::string letter = i == 0 ? "A" : "B";
  const auto& team = st.teams[i];
  // A name made only of spaces counts as none and shows the plain "Đội A" or "Đội B". The prompt
  // still gets the stored text unchanged.
  std::string shown = base::trimSpace(team.name).empty() ? "Đội " + letter : "✎ Đội " + letter + ": " + team.name;
  Node name = button("name" + std::to_string(i), shown, "chip");
  // The name and players buttons post to the same path with the same team index; the prompt's
  // field, "name" or "players", tells the two changes apart.
  name.act = post("/api/match/team", Body().set("team", i));
  name.prompt = textPrompt("Tên đội " + letter, "Tên hiển thị trên bảng điểm", team.name, "name");
  std::vector<Node> cells = {std::move(name)};
  // Football teams get no players button, so their row has a single cell.
  if (!football) {
    std::string shortName = doubles ? "Cặp VĐV" : "VĐV";
    std::string longName = doubles ? "Cặp vận động viên" : "Vận động viên";
    std::string players = joinPlayers(team.players);
    Node p = button("players" + std::to_string(i),
                    "✎ " + shortName + ": " + (team.players.empty() ? std::string("chưa nhập") : players), "chip");
    p.act = post("/api/match/team", Body().set("team", i));
    p.prompt = textPrompt(longName + " của đội " + letter,
                          "Nhập tên, nhiều người thì cách nhau bằng dấu /  (ví dụ: An / Bình)", players, "players");
    cells.push_back(std::move(p));
  }
  return row("setup-team" + std::to_string(i), std::move(cells));
}

// The number of games needed is a majority, by integer division: 3 gives 3 / 2 + 1 = 2, shown as
// "Thắng 2/3", and 5 gives "Thắng 3/5". It relies on v being odd.
std::string bestOfText(int64_t v) { return v == 1 ? "1 game" : fmt::format("Thắng {}/{}", v / 2 + 1, v); }

// A mode other than these two gives an empty text, so a new scoring mode needs a line here to get
// a readable button.
std::string scoringText(std::string_view m) {
  if (m == "sideout") return "Side-out";
  if (m == "rally") return "Rally";
  return "";
}

}  // namespace

Node setupDock(const Input& in) {
  const auto& st = in.Match.state;
  const auto& info = in.Info;
  const auto& cfg = st.config;
  bool football = cfg.sport == "football";
  bool billiards = cfg.sport == "billiards";
  Setup s(st);
  std::vector<Node> c;
  c.push_back(pageTabs("setup"));
  c.push_back(label("hint-teams", "Bấm vào ô để nhập hoặc sửa", "dim"));
  c.push_back(labelRow(st));
  for (int i = 0; i < 2; ++i) c.push_back(teamRow(st, i, football, cfg.format == "doubles"));

  if (!info.formats.empty()) {
    std::vector<Node> cells;
    // Football has its caption on a line above the buttons, while other sports have it as the
    // first cell of the row.
    if (football) {
      c.push_back(label("cap-format", "Số cầu thủ mỗi đội", "dim"));
    } else {
      cells.push_back(label("l-format", "Thể thức", "dim"));
    }
    // The lambdas in these loops capture the loop variable by reference. That holds because
    // configButton calls them before it returns and does not keep them.
    for (const auto& f : info.formats)
      cells.push_back(
          s.configButton("format-" + f.id, f.name, f.id == cfg.format, [&](sport::Config& n) { n.format = f.id; }));
    c.push_back(row("setup-format", std::move(cells)));
  }
  if (!info.gameToOptions.empty()) {
    std::vector<Node> cells = {label("l-to", "Chạm", "dim")};
    for (int64_t v : info.gameToOptions)
      cells.push_back(s.configButton("to-" + std::to_string(v), std::to_string(v), v == cfg.gameTo,
                                     [&](sport::Config& n) {
                                       n.gameTo = v;
                                       // The cap belongs to the old target, so it is cleared with
                                       // it; otherwise a new target would be sent with a cap
                                       // chosen for another one. This is the one choice that
                                       // changes two fields.
                                       n.cap = 0;
                                     }));
    c.push_back(row("setup-to", std::move(cells)));
  }
  if (!info.bestOfOptions.empty()) {
    std::vector<Node> cells = {label("l-bestof", "Số game", "dim")};
    for (int64_t v : info.bestOfOptions)
      cells.push_back(s.configButton("bestof-" + std::to_string(v), bestOfText(v), v == cfg.bestOf,
                                     [&](sport::Config& n) { n.bestOf = v; }));
    c.push_back(row("setup-bestof", std::move(cells)));
  }
  // A single mode leaves nothing to choose, so the row needs at least two.
  if (info.scoringModes.size() >= 2) {
    std::vector<Node> cells = {label("l-scoring", "Tính điểm", "dim")};
    for (const auto& m : info.scoringModes)
      cells.push_back(s.configButton("scoring-" + m, scoringText(m), m == cfg.scoring,
                                     [&](sport::Config& n) { n.scoring = m; }));
    c.push_back(row("setup-scoring", std::move(cells)));
  }
  if (football) {
    if (!info.periodMinOptions.empty()) {
      c.push_back(label("cap-halflen", "Thời gian mỗi hiệp (phút)", "dim"));
      static constexpr int64_t kOffered[] = {20, 30, 35, 40, 45};
      std::vector<Node> cells;
      for (int64_t v : info.periodMinOptions) {
        bool offered = std::find(std::begin(kOffered), std::end(kOffered), v) != std::end(kOffered);
        // Shortens the sport's list to the usual lengths but keeps the current one, so that its
        // button stays lit. With options 25 and 30, 25 appears only while periodMin is 25.
        if (!offered && v != cfg.periodMin) continue;
        cells.push_back(s.configButton("half-" + std::to_string(v), fmt::format("{}'", v), v == cfg.periodMin,
                                       [&](sport::Config& n) { n.periodMin = v; }));
      }
      c.push_back(row("setup-halflen", std::move(cells)));
    }
    c.push_back(label("cap-extra", "Hiệp phụ: nếu hoà sau 2 hiệp chính, đá thêm 2 hiệp phụ", "dim"));
    // Extra time is stored as the number of periods: the buttons write 2 or 4, and anything above
    // 2 reads as having it.
    bool extra = cfg.periods > 2;
    c.push_back(row("setup-extra",
                    {s.configButton("extra-no", "Không đá hiệp phụ", !extra, [](sport::Config& n) { n.periods = 2; }),
                     s.configButton("extra-yes", "Có hiệp phụ", extra, [](sport::Config& n) { n.periods = 4; })}));
  }

  c.push_back(sep("sep-reset"));
  std::vector<Node> reset;
  // Only the sports with a score per game get this reset, which leaves the games already won
  // alone.
  if (!football && !billiards) {
    Node game = button("reset-game", "Reset điểm game", "chip");
    game.act = cmd("reset_game");
    // With a winner set there is no current game to clear.
    game.off = st.winner >= 0;
    game.confirm = "Đưa điểm game hiện tại về 0-0?";
    reset.push_back(std::move(game));
  }
  Node match = button("reset-match", "Trận mới (xoá hết)", "danger");
  // Unlike the match page's button this one is never disabled, so its question is asked even when
  // nothing has been played.
  match.act = cmd("reset_match");
  match.confirm = "Xoá toàn bộ kết quả và bắt đầu trận mới với cùng thiết lập?";
  reset.push_back(std::move(match));
  c.push_back(row("setup-reset", std::move(reset)));
  return col("root", std::move(c));
}

}  // namespace quarro::dock
