// Football: goals with their scorers, periods of a running match clock with
// added time, cards (a second yellow becomes a red), substitutions from the
// squad, statistics, possession, the end of the match and a penalty
// shoot-out, each written to the log with the match minute.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/text.h"
#include "sport/rules.h"

namespace quarro::sport {
namespace {

constexpr int64_t kMinuteMs = 60000;
// Digit runs typed by the operator stop once they pass this, so a long run
// of digits can neither overflow nor slip past the range check.
constexpr int64_t kDigitRunLimit = 1000;

int64_t extraOf(const Config& c) { return c.extraMin >= 5 && c.extraMin <= 30 ? c.extraMin : 15; }

Config normalize(Config c) {
  c.sport = "football";
  if (c.format != "11" && c.format != "7" && c.format != "futsal") c.format = "11";
  if (c.periodMin < 1 || c.periodMin > 60) c.periodMin = 45;
  if (c.periods != 2 && c.periods != 4) c.periods = 2;
  c.extraMin = extraOf(c);
  c.gameTo = 0;
  c.winBy = 0;
  c.cap = 0;
  c.bestOf = 1;
  c.scoring.clear();
  return c;
}

// Bounds of a period in match-clock ms. A config read from a hand-edited
// file is not normalised, so the sums saturate.
std::pair<int64_t, int64_t> periodBounds(const Config& c, int64_t period) {
  int64_t p = base::satMul(c.periodMin, kMinuteMs), e = base::satMul(extraOf(c), kMinuteMs);
  int64_t twoP = base::satMul(p, 2);
  switch (period) {
    case 2: return {p, twoP};
    case 3: return {twoP, base::satAdd(twoP, e)};
    default:
      if (period >= 4) return {base::satAdd(twoP, e), base::satAdd(twoP, base::satMul(e, 2))};
      return {0, p};
  }
}

// The periods in play order, as every page and dock names them.
const std::vector<std::string>& periodNames() {
  static const std::vector<std::string> names = {"Hiệp 1", "Hiệp 2", "Hiệp phụ 1", "Hiệp phụ 2"};
  return names;
}

// The notice of a period: its name in capitals; anything outside the list
// reads as the first half.
std::string periodLabel(int64_t period) {
  const auto& names = periodNames();
  bool listed = period >= 1 && period <= static_cast<int64_t>(names.size());
  return base::toUpper(names[listed ? period - 1 : 0]);
}

void refresh(State& st) {
  st.serverNumbers = false;
  st.callout = scoreText(st.score[0], st.score[1]);
}

// A player as the log knows him (the player key): by shirt number when he
// has one, otherwise by his name with runs of white space made one blank,
// trimmed and in lower case. Kept apart rather than as one text so that a
// scan of a long log neither formats numbers nor allocates per event.
struct PlayerKey {
  int64_t number = 0;
  std::string folded;
  bool empty() const { return number <= 0 && folded.empty(); }
};

PlayerKey playerKey(std::string_view name, int64_t number) {
  PlayerKey k;
  if (number > 0) {
    k.number = number;
  } else {
    base::foldName(name, k.folded);
  }
  return k;
}

// Whether the event names the player of the key; buf is scratch space.
bool samePlayer(const Event& e, const PlayerKey& key, std::string& buf) {
  if (e.number > 0) return key.number == e.number;
  if (key.number > 0) return false;
  base::foldName(e.player, buf);
  return buf == key.folded;
}

struct Named {
  std::string name;
  int64_t number = 0;
};

// The player a goal, card or kick names: a squad member by shirt number, or
// the typed name (an unknown number is not recorded).
Named who(const State& st, int side, const Command& cmd, bool ownGoalTurns = true) {
  if (ownGoalTurns && cmd.kind == "own") side = 1 - side;
  if (cmd.number > 0) {
    if (const Player* p = st.teams[side].Find(cmd.number)) return {p->name, p->number};
  }
  return {std::string(base::trimSpace(cmd.player)), 0};
}

// The yellow and red cards that the log holds for one player of a side,
// counted in one pass over the log.
Cards carded(const State& st, int side, const PlayerKey& key) {
  Cards n;
  std::string buf;
  for (const auto& e : st.events) {
    if (e.team != side || std::string_view(e.type) != "card") continue;
    bool yellow = std::string_view(e.kind) == "yellow";
    if (!yellow && std::string_view(e.kind) != "red") continue;
    if (!samePlayer(e, key, buf)) continue;
    (yellow ? n.yellow : n.red)++;
  }
  return n;
}

std::pair<int64_t, int64_t> matchMinute(const State& st, int64_t at) {
  const Clock* c = st.FindClock("match");
  if (!c) return {0, 0};
  int64_t v = c->Value(at), limit = c->limitMs;
  if (limit > 0 && v > limit) return {limit / kMinuteMs, base::satAdd(v - limit, kMinuteMs - 1) / kMinuteMs};
  return {v / kMinuteMs + 1, 0};
}

Event& log(State& st, std::string_view type, std::string_view kind, const Named& who, const Command& cmd) {
  auto [minute, extra] = matchMinute(st, cmd.At);
  Event& e = addEvent(st, type, cmd.team, st.period, cmd.At);
  e.player = who.name;
  e.kind = std::string(kind);
  e.minute = minute;
  e.extra = extra;
  e.number = who.number;
  return e;
}

void decrement(int64_t& counter) {
  if (counter > 0) counter--;
}

// The counts the "stat" command keeps, in the order the console lists them.
std::vector<StatKind> statKinds() {
  return {{"shots", "Sút", "shots", &Stats::shots, "Sút"},
          {"on", "Trúng đích", "onTarget", &Stats::onTarget, "Sút trúng đích"},
          {"corners", "Phạt góc", "corners", &Stats::corners, "Phạt góc"},
          {"fouls", "Phạm lỗi", "fouls", &Stats::fouls, "Phạm lỗi"},
          {"offsides", "Việt vị", "offsides", &Stats::offsides, "Việt vị"}};
}

base::Status stat(State& st, const Command& cmd) {
  if (!validSide(cmd.team) || cmd.value < -1 || cmd.value > 1) return invalidCommand();
  Stats& s = st.stats[cmd.team];
  static const std::vector<StatKind> kinds = statKinds();
  int64_t* counter = nullptr;
  for (const auto& k : kinds)
    if (k.id == cmd.kind) counter = &(s.*k.value);
  if (!counter) return invalidCommand("thống kê không hợp lệ");
  int64_t next = base::satAdd(*counter, cmd.value == 0 ? 1 : cmd.value);
  if (next >= 0) *counter = next;
  if (cmd.kind == "on" && s.shots < s.onTarget) s.shots = s.onTarget;
  if (cmd.kind == "shots" && s.onTarget > s.shots) s.onTarget = s.shots;
  return {};
}

// The digits starting at s[i], read until the number passes the limit.
std::optional<int64_t> digitRun(std::string_view s, size_t i) {
  if (i >= s.size() || s[i] < '0' || s[i] > '9') return std::nullopt;
  int64_t n = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9' && n <= kDigitRunLimit; i++) n = n * 10 + (s[i] - '0');
  return n;
}

bool blank(std::string_view text) { return base::trimSpace(text).empty(); }

base::Status possession(State& st, const Command& cmd) {
  int64_t p = cmd.value;
  if (!blank(cmd.text)) {
    size_t i = cmd.text.find_first_of("0123456789");
    auto n = i == std::string::npos ? std::nullopt : digitRun(cmd.text, i);
    if (!n) return invalidCommand("nhập số phần trăm, ví dụ 55");
    p = *n;
  }
  if (p < 0 || p > 100) return invalidCommand("tỷ lệ từ 0 đến 100");
  st.possession = {p, 100 - p};
  return {};
}

base::Status added(State& st, const Command& cmd) {
  int64_t minutes = cmd.value;
  if (!blank(cmd.text)) {
    std::string_view t = cmd.text;
    size_t i = 0;
    while (i < t.size()) {
      size_t next = i;
      char32_t cp = base::decodeRune(t, next);
      if (cp != U'+' && !base::isSpace(cp)) break;
      i = next;
    }
    auto n = digitRun(t, i);
    if (!n) return invalidCommand("nhập số phút bù giờ, ví dụ 3");
    minutes = *n;
  }
  if (minutes < 0 || minutes > 30) return invalidCommand("bù giờ từ 0 đến 30 phút");
  st.added = minutes;
  return {};
}

bool goalKind(std::string_view k) { return k.empty() || k == "penalty" || k == "own"; }

base::Status goal(State& st, const Command& cmd) {
  if (!validSide(cmd.team) || !goalKind(cmd.kind)) return invalidCommand();
  int t = int(cmd.team);
  st.score[t] = base::satAdd(st.score[t], 1);
  log(st, "goal", cmd.kind, who(st, t, cmd), cmd);
  st.notice.clear();
  return {};
}

base::Status goalInfo(State& st, const Command& cmd) {
  if (!validSide(cmd.team) || !goalKind(cmd.kind)) return invalidCommand();
  for (auto it = st.events.rbegin(); it != st.events.rend(); ++it) {
    if (it->type != "goal" || it->team != cmd.team) continue;
    Named n = who(st, int(cmd.team), cmd);
    it->player = n.name;
    it->number = n.number;
    it->kind = cmd.kind;
    return {};
  }
  return invalidCommand("no goal to name");
}

base::Status card(State& st, const Command& cmd) {
  if (!validSide(cmd.team) || (cmd.kind != "yellow" && cmd.kind != "red")) return invalidCommand();
  int t = int(cmd.team);
  Named n = who(st, t, cmd);
  PlayerKey key = playerKey(n.name, n.number);
  Cards booked = key.empty() ? Cards{} : carded(st, t, key);
  if (booked.red > 0) return invalidCommand("cầu thủ này đã bị đuổi khỏi sân");
  Cards& c = st.cards[t];
  if (cmd.kind == "yellow") {
    bool second = booked.yellow > 0;
    c.yellow = base::satAdd(c.yellow, 1);
    log(st, "card", "yellow", n, cmd);
    if (second) {
      c.red = base::satAdd(c.red, 1);
      log(st, "card", "red", n, cmd).reason = "second_yellow";
      st.notice = "THẺ ĐỎ";
    }
    return {};
  }
  c.red = base::satAdd(c.red, 1);
  log(st, "card", "red", n, cmd);
  return {};
}

Player* member(std::vector<Player>& squad, int64_t number) {
  for (auto& p : squad)
    if (p.number == number) return &p;
  return nullptr;
}

base::Status sub(State& st, const Command& cmd) {
  if (!validSide(cmd.team)) return invalidCommand();
  int t = int(cmd.team);
  std::vector<Player> squad = st.teams[t].squad;
  Player* off = member(squad, cmd.number);
  Player* on = member(squad, cmd.value);
  if (!off || !on || off == on) return invalidCommand("chọn cầu thủ ra và cầu thủ vào trong danh sách đội hình");
  if (!off->starter || on->starter) return invalidCommand("cầu thủ ra phải đang đá chính, cầu thủ vào phải đang dự bị");
  if (carded(st, t, playerKey(on->name, on->number)).red > 0) return invalidCommand("cầu thủ này đã bị đuổi khỏi sân");
  // The armband goes off with its wearer; nobody takes it over.
  off->starter = false;
  off->captain = false;
  on->starter = true;
  Named in{on->name, on->number};
  std::string outName = off->name;
  int64_t outNumber = off->number;
  st.teams[t].squad = std::move(squad);
  Event& e = log(st, "sub", cmd.kind, in, cmd);
  e.out = outName;
  e.outNumber = outNumber;
  st.notice.clear();
  return {};
}

base::Status period(State& st, const Command& cmd) {
  if (st.period >= st.config.periods) return invalidCommand("no more periods");
  st.period = base::satAdd(st.period, 1);
  st.added = 0;
  if (Clock* c = st.FindClock("match")) {
    auto [start, end] = periodBounds(st.config, st.period);
    c->baseMs = start;
    c->running = false;
    c->limitMs = end;
  }
  addEvent(st, "period", 0, st.period, cmd.At);
  st.notice = periodLabel(st.period);
  return {};
}

base::Status endMatch(State& st, const Command& cmd) {
  if (Clock* c = st.FindClock("match")) c->Pause(cmd.At);
  st.winner = st.score[0] > st.score[1] ? 0 : st.score[1] > st.score[0] ? 1 : 2;
  st.notice = "KẾT THÚC";
  return {};
}

base::Status shootoutStart(State& st, const Command& cmd) {
  if (st.shootout) return invalidCommand("đang đá luân lưu");
  if (st.score[0] != st.score[1]) return invalidCommand("luân lưu chỉ dùng khi hai đội hoà nhau");
  if (!validSide(cmd.team)) return invalidCommand();
  if (Clock* c = st.FindClock("match")) c->Pause(cmd.At);
  st.shootout = Shootout{cmd.team, {}};
  addEvent(st, "shootout", cmd.team, st.period, cmd.At);
  st.notice = "LUÂN LƯU";
  return {};
}

base::Status shootoutKick(State& st, const Command& cmd) {
  if (!st.shootout) return invalidCommand("chưa bắt đầu luân lưu");
  if (cmd.kind != "goal" && cmd.kind != "miss") return invalidCommand();
  Shootout& so = *st.shootout;
  int side = int(so.Next());
  so.kicks[side].push_back(cmd.kind == "goal");
  Named n = who(st, side, cmd, false);
  Event& e = addEvent(st, "kick", side, st.period, cmd.At);
  e.player = n.name;
  e.number = n.number;
  e.kind = cmd.kind;
  if (int64_t w = so.Decided(); w >= 0) {
    st.winner = w;
    st.notice = "KẾT THÚC";
  }
  return {};
}

// The player who went off is on the pitch again and the one who came on is back on the bench.
void takeBackSub(std::vector<Player>& squad, const Event& e) {
  if (Player* p = member(squad, e.outNumber)) p->starter = true;
  if (Player* p = member(squad, e.number)) p->starter = false;
}

base::Status deleteEvent(State& st, const Command& cmd) {
  if (cmd.number < 0 || cmd.number >= int64_t(st.events.size())) return invalidCommand();
  size_t idx = size_t(cmd.number);
  const Event e = st.events[idx];
  if (e.type != "goal" && e.type != "card" && e.type != "sub")
    return invalidCommand("chỉ xoá được bàn thắng, thẻ và thay người");
  // A side outside 0 and 1 (a damaged file) leaves the counters alone.
  bool side = validSide(e.team);
  std::optional<size_t> partner;
  if (e.type == "goal" && side) {
    decrement(st.score[e.team]);
  } else if (e.type == "card") {
    if (side) decrement(e.kind == "yellow" ? st.cards[e.team].yellow : st.cards[e.team].red);
    if (e.kind == "red" && e.reason == "second_yellow") {
      for (size_t j = idx; j-- > 0;) {
        const Event& y = st.events[j];
        if (y.type == "card" && y.kind == "yellow" && y.team == e.team && y.player == e.player && y.number == e.number) {
          partner = j;
          if (side) decrement(st.cards[e.team].yellow);
          break;
        }
      }
    }
  } else if (e.type == "sub" && side) {
    takeBackSub(st.teams[e.team].squad, e);
  }
  st.events.erase(st.events.begin() + ptrdiff_t(idx));
  if (partner) st.events.erase(st.events.begin() + ptrdiff_t(*partner));
  st.notice.clear();
  return {};
}

base::Status play(State& st, const Command& cmd) {
  const std::string& t = cmd.type;
  if (t == "goal") return goal(st, cmd);
  if (t == "goal_info") return goalInfo(st, cmd);
  if (t == "card") return card(st, cmd);
  if (t == "sub") return sub(st, cmd);
  if (t == "added") return added(st, cmd);
  if (t == "period") return period(st, cmd);
  if (t == "end_match") return endMatch(st, cmd);
  if (t == "so_start") return shootoutStart(st, cmd);
  if (t == "so_kick") return shootoutKick(st, cmd);
  if (t == "delete_event") return deleteEvent(st, cmd);
  return unknownType(t);
}

class Football final : public Rules {
 public:
  base::Status Apply(State& st, const Command& cmd) const override {
    if (cmd.type == "reset_game") {
      st = NewState(st.config, st.teams);
      return {};
    }
    // Statistics and possession are still corrected after the final whistle.
    if (cmd.type == "stat") return stat(st, cmd);
    if (cmd.type == "possession") return possession(st, cmd);
    if (st.winner >= 0) return base::Error::make(ErrMatchOver);
    if (auto s = play(st, cmd); !s) return s;
    refresh(st);
    return {};
  }

  sport::Info Info() const override {
    sport::Info i;
    i.id = "football";
    i.name = "Bóng đá";
    i.defaults.format = "11";
    i.defaults.bestOf = 1;
    i.defaults.periodMin = 45;
    i.defaults.periods = 2;
    i.defaults.extraMin = 15;
    i.formats = {{"11", "11 người"}, {"7", "7 người"}, {"futsal", "Futsal"}};
    i.periodMinOptions = {45, 40, 35, 30, 25, 20, 15, 10};
    i.pointCommand = "goal";
    i.pointLabel = "ghi bàn";
    i.features = {"board", "skins", "footballskins", "clock", "periods", "cards", "scorers", "squads", "lineup"};
    i.scoreIsResult = true;
    i.periodNames = periodNames();
    i.stats = statKinds();
    return i;
  }

  void KeepOnUndo(const State& undone, const State& entry, State& next) const override {
    // The step undone added exactly one event past the entry's log.
    if (undone.events.size() == entry.events.size() + 1) {
      const Event& e = undone.events.back();
      if (e.type == "sub" && validSide(e.team)) takeBackSub(next.teams[e.team].squad, e);
    }
    // A period change set the match clock to the new period's bounds.
    if (undone.period != entry.period) {
      const Clock* was = entry.FindClock("match");
      Clock* now = next.FindClock("match");
      if (was && now) *now = *was;
    }
  }

  State NewState(const Config& cfg, const Teams& teams) const override {
    State st;
    st.config = normalize(cfg);
    st.teams = teams;
    st.period = 1;
    st.possession = {50, 50};
    Clock c = newClock("match", "up", st.config.periodMin * kMinuteMs);
    c.baseMs = 0;
    st.clocks = {c};
    refresh(st);
    return st;
  }
};

}  // namespace

const Rules& footballRules() {
  static const Football rules;
  return rules;
}

}  // namespace quarro::sport
