// Operations on one tournament in memory: results moving entrants through the
// bracket, schedules, entrants, hand-kept matches, and the standings table.
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <set>
#include <tuple>

#include "base/clock.h"
#include "base/text.h"
#include "tournament/internal.h"
#include "tournament/model.h"

namespace quarro::tournament {
namespace {

// Edits one tournament held in memory and works out its table from the same matches. The editing
// methods look up their match or entrant by id and finish their checks before the first write, so
// a refused call changes nothing. SetResult stores an outcome and passes the entrants on to later
// matches, ClearResult takes both back, and downstreamPlayed guards the two against upsetting a
// later match that has been played. AddMatch gets its id from nextMatchSeq. Standings stores
// nothing and recounts the finished matches at each call.
base::Error noMatch(std::string_view id) { return notFound("match " + base::quote(id)); }

// The number n of an id "m<n>", when the id reads so.
std::optional<int64_t> matchSeq(std::string_view id) {
  // An id needs the letter and at least one more character, so "m" alone has no number.
  if (id.size() < 2 || id[0] != 'm') return std::nullopt;
  std::string_view digits = id.substr(1);
  // from_chars would accept a minus sign, so "m-3" has to be turned away here.
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  int64_t n = 0;
  auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // Digits too large for int64_t make from_chars fail, and such an id counts as having no number.
  if (ec != std::errc() || p != digits.data() + digits.size()) return std::nullopt;
  return n;
}

}  // namespace

// Looks one step ahead, at the matches that the winner and the loser of m move into. Once either
// has been played, its result rests on who came out of m.
base::Status Tournament::downstreamPlayed(const Match& m) const {
  for (const std::string* id : {&m.next, &m.loserTo}) {
    if (id->empty()) continue;
    const Match* d = match(*id);
    if (d && d->played())
      return invalid(fmt::format("không thể sửa: trận {} ({}) phía sau đã thi đấu", base::quote(d->id), d->label));
  }
  return {};
}

// An empty winner is worked out from the score: 2-1 gives A, 1-1 gives DRAW. A winner passed in
// stands whatever the score says, so 1-1 with "B" is a win for B.
base::Status Tournament::SetResult(std::string_view matchId, int64_t scoreA, int64_t scoreB,
                                   const std::vector<sport::GameResult>& games, std::string_view winner) {
  Match* m = match(matchId);
  if (!m) return noMatch(matchId);
  if (m->status == StatusBye) return invalid("trận bye không có kết quả");
  if (m->a.empty() || m->b.empty()) return invalid("trận chưa đủ hai đội");
  if (scoreA < 0 || scoreB < 0) return invalid("tỷ số không được âm");

  std::string side = base::toUpper(winner);
  if (side.empty()) side = scoreA > scoreB ? "A" : scoreB > scoreA ? "B" : "DRAW";
  // Both stay empty for a draw; from here on an empty won means a draw.
  std::string won, lost;
  if (side == "A") {
    won = m->a;
    lost = m->b;
  } else if (side == "B") {
    won = m->b;
    lost = m->a;
  } else if (side == "DRAW") {
    if (!drawsAllowed()) return invalid("loại trực tiếp không có trận hòa");
  } else {
    return invalid("winner phải là A, B hoặc draw");
  }

  // A finished match can have its score corrected freely while the outcome stays the same: 2-1 to
  // 3-1 for A is accepted even when the next match is over. Another outcome must pass
  // downstreamPlayed first.
  if (m->status == StatusDone) {
    const bool sameOutcome = won.empty() ? m->draw || m->winner.empty() : m->winner == won;
    if (!sameOutcome)
      if (auto st = downstreamPlayed(*m); !st) return st;
  }

  m->result.score = {scoreA, scoreB};
  m->result.games = games;
  m->winner = won;
  m->draw = won.empty();
  m->status = std::string(StatusDone);

  if (!won.empty()) {
    advance(*this, *m, won);
    if (!m->loserTo.empty()) {
      const int64_t slot = m->loserSlot;
      if (Match* l = match(m->loserTo)) setSlot(*l, slot, lost);
    }
  }
  return {};
}

base::Status Tournament::ClearResult(std::string_view matchId) {
  Match* m = match(matchId);
  if (!m) return noMatch(matchId);
  if (!m->played()) return invalid("trận chưa có kết quả");
  if (auto st = downstreamPlayed(*m); !st) return st;

  // An empty entrant id takes out of the later matches what this result had put there.
  if (!m->next.empty())
    if (Match* n = match(m->next)) setSlot(*n, m->nextSlot, std::string());
  if (!m->loserTo.empty())
    if (Match* l = match(m->loserTo)) setSlot(*l, m->loserSlot, std::string());

  m->result = Result{};
  m->winner.clear();
  m->draw = false;
  // Worked out from the slots: with one side still open the match goes back to pending, not ready.
  m->status = std::string(!m->a.empty() && !m->b.empty() ? StatusReady : StatusPending);
  return {};
}

base::Status Tournament::SetSchedule(std::string_view matchId, std::string_view court, int64_t startAt) {
  Match* m = match(matchId);
  if (!m) return noMatch(matchId);
  if (startAt < 0) return invalid("thời gian không hợp lệ");
  m->court = std::string(base::trimSpace(court));
  m->startAt = startAt;
  return {};
}

base::Status Tournament::UpdateEntrant(std::string_view entrantId, std::string_view name,
                                       const std::vector<std::string>& players) {
  Entrant* e = entrant(entrantId);
  if (!e) return notFound("entrant " + base::quote(entrantId));
  std::string n(base::trimSpace(name));
  if (n.empty()) return invalid("tên đội không được để trống");
  for (const auto& other : entrants) {
    // The entrant itself is left out, so it can keep its name or change only upper and lower case.
    if (&other != e && base::equalFold(other.name, n)) return invalid("trùng tên đội " + base::quote(n));
  }
  e->name = std::move(n);
  e->players = detail::cleanPlayers(players);
  return {};
}

// Counts on from the largest number in use, not from the number of matches: with m1 and m5 the
// next is 6. Ids of another form are passed over.
int64_t Tournament::nextMatchSeq() const {
  int64_t top = 0;
  std::set<int64_t> used;
  for (const auto& m : matches) {
    if (auto n = matchSeq(m.id)) {
      top = std::max(top, *n);
      used.insert(*n);
    }
  }
  // Adding one to the largest int64_t would overflow.
  if (top < std::numeric_limits<int64_t>::max()) return top + 1;
  // A hand-edited file took the largest number: fall back to the smallest free one.
  int64_t n = 1;
  while (used.count(n)) ++n;
  return n;
}

base::Result<std::string> Tournament::AddMatch(std::string_view a, std::string_view b, std::string_view court,
                                               int64_t startAt) {
  if (format != FormatList) return invalid("chỉ thể thức danh sách mới thêm trận thủ công");
  // Tested before the two ids are compared, so the same unknown id given twice is reported as not
  // found.
  if (!entrant(a) || !entrant(b)) return notFound("đội không tồn tại");
  if (a == b) return invalid("hai đội phải khác nhau");
  if (startAt < 0) return invalid("thời gian không hợp lệ");

  Match m;
  m.id = fmt::format("m{}", nextMatchSeq());
  m.round = 1;
  m.number = int64_t(matches.size()) + 1;
  m.label = fmt::format("Trận {}", m.number);
  m.a = std::string(a);
  m.b = std::string(b);
  m.court = std::string(base::trimSpace(court));
  m.startAt = startAt;
  m.status = std::string(StatusReady);
  matches.push_back(m);
  return m.id;
}

base::Status Tournament::DeleteMatch(std::string_view matchId) {
  if (format != FormatList) return invalid("chỉ thể thức danh sách mới xoá được trận");
  auto it = std::find_if(matches.begin(), matches.end(), [&](const Match& m) { return m.id == matchId; });
  if (it == matches.end()) return noMatch(matchId);
  if (it->played()) return invalid("không xoá được trận đã/đang thi đấu");
  matches.erase(it);
  return {};
}

std::vector<StandingRow> Tournament::Standings() const {
  std::vector<StandingRow> rows;
  rows.reserve(entrants.size());
  for (const auto& e : entrants) rows.push_back(StandingRow{.entrant = e.id});
  // The pointers into rows stay valid because rows no longer grows after this point.
  auto rowOf = [&](const std::string& id) -> StandingRow* {
    for (auto& r : rows)
      if (r.entrant == id) return &r;
    return nullptr;
  };

  // Files may be edited by hand: sums saturate instead of overflowing.
  using base::satAdd;
  for (const auto& m : matches) {
    if (m.status != StatusDone) continue;
    StandingRow* ra = rowOf(m.a);
    StandingRow* rb = rowOf(m.b);
    // A match with an unknown entrant is skipped whole, so neither side gets half of it.
    if (!ra || !rb || m.a.empty() || m.b.empty()) continue;
    ra->played = satAdd(ra->played, 1);
    rb->played = satAdd(rb->played, 1);
    ra->goalsFor = satAdd(ra->goalsFor, m.result.score[0]);
    ra->against = satAdd(ra->against, m.result.score[1]);
    rb->goalsFor = satAdd(rb->goalsFor, m.result.score[1]);
    rb->against = satAdd(rb->against, m.result.score[0]);
    if (!m.winner.empty() && m.winner == m.a) {
      ra->won = satAdd(ra->won, 1);
      ra->points = satAdd(ra->points, pointsWin);
      rb->lost = satAdd(rb->lost, 1);
    } else if (!m.winner.empty() && m.winner == m.b) {
      rb->won = satAdd(rb->won, 1);
      rb->points = satAdd(rb->points, pointsWin);
      ra->lost = satAdd(ra->lost, 1);
    } else {
      ra->drawn = satAdd(ra->drawn, 1);
      rb->drawn = satAdd(rb->drawn, 1);
      ra->points = satAdd(ra->points, pointsDraw);
      rb->points = satAdd(rb->points, pointsDraw);
    }
  }
  for (auto& r : rows) r.diff = base::satSub(r.goalsFor, r.against);

  // Points decide first, then wins, goal difference and goals scored; more is better in each.
  auto key = [](const StandingRow& r) { return std::tuple(r.points, r.won, r.diff, r.goalsFor); };
  // Entrants equal in all four keep their order in the entrants list.
  std::stable_sort(rows.begin(), rows.end(), [&](const StandingRow& x, const StandingRow& y) { return key(x) > key(y); });
  for (size_t i = 0; i < rows.size(); ++i) {
    // Equals share a rank and the next one skips: keys x, y, y, z give ranks 1, 2, 2, 4.
    rows[i].rank = (i > 0 && key(rows[i]) == key(rows[i - 1])) ? rows[i - 1].rank : int64_t(i + 1);
  }
  return rows;
}

}  // namespace quarro::tournament
