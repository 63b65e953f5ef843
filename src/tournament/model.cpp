/*
 * Builds new tournaments and holds the lookups and slot updates that work on them. New checks the
 * spec, has normalizeEntrants fix ids and seeds, and then lays out the matches for the chosen
 * format. Matches refer to entrants and to each other by id, with an empty string for an unfilled
 * slot or absent link, so a Tournament can be copied freely. Winners move through a bracket by way
 * of advance and setSlot, which also bring the status of the receiving match up to date.
 */
#include "tournament/model.h"

#include <fmt/format.h>

#include <algorithm>
#include <random>
#include <set>

#include "base/text.h"
#include "sport/rules.h"
#include "tournament/internal.h"

namespace quarro::tournament {
namespace {

std::string trimmed(std::string_view s) { return std::string(base::trimSpace(s)); }

// An unbiased draw from [0, bound] out of the raw 64-bit engine output.
// std::uniform_int_distribution is not used on purpose: its algorithm is left
// to each standard library, and a draw must come out the same on every build.
uint64_t drawUpTo(std::mt19937_64& gen, uint64_t bound) {
  // Here bound + 1 would wrap to 0 and the modulo below would divide by zero; every raw value is
  // in range anyway.
  if (bound == UINT64_MAX) return gen();
  const uint64_t range = bound + 1;
  // Values at or above the largest multiple of range would favour small results.
  const uint64_t reject = (0 - range) % range;  // 2^64 mod range
  for (;;) {
    uint64_t r = gen();
    // The values thrown away are the lowest ones. For bound 2, range is 3 and reject is 2^64 mod 3
    // = 1, so only r = 0 is drawn again, and the 2^64 - 1 values left split evenly over 0, 1 and
    // 2.
    if (r >= reject) return r % range;
  }
}

}  // namespace

namespace detail {
// Blank names are dropped without an error; order and duplicates are kept.
std::vector<std::string> cleanPlayers(const std::vector<std::string>& players) {
  std::vector<std::string> out;
  for (const auto& p : players) {
    auto t = base::trimSpace(p);
    if (!t.empty()) out.emplace_back(t);
  }
  return out;
}
}  // namespace detail

base::Error invalid(std::string message) { return base::Error::make(ErrInvalid, message); }
base::Error notFound(std::string detail) { return base::Error::make(ErrNotFound, detail); }

void Match::refreshStatus() {
  if (status == StatusBye || status == StatusDone || status == StatusLive) return;
  status = std::string(!a.empty() && !b.empty() ? StatusReady : StatusPending);
}

void setSlot(Match& m, int64_t slot, const std::string& entrantId) {
  if (slot == 0) {
    m.a = entrantId;
  } else {
    m.b = entrantId;
  }
  // Filling the second slot turns a pending match ready, and emptying a slot with an empty id
  // turns a ready one back to pending.
  m.refreshStatus();
}

// The pointer leads into the matches vector, so adding or removing a match can invalidate it.
// Returns null for an unknown id.
Match* Tournament::match(std::string_view id) {
  for (auto& m : matches)
    if (m.id == id) return &m;
  return nullptr;
}

const Match* Tournament::match(std::string_view id) const {
  for (const auto& m : matches)
    if (m.id == id) return &m;
  return nullptr;
}

Entrant* Tournament::entrant(std::string_view id) {
  for (auto& e : entrants)
    if (e.id == id) return &e;
  return nullptr;
}

const Entrant* Tournament::entrant(std::string_view id) const {
  for (const auto& e : entrants)
    if (e.id == id) return &e;
  return nullptr;
}

std::string Tournament::Champion() const {
  if (format != FormatKnockout || matches.empty()) return {};
  int64_t top = matches.front().round;
  for (const auto& m : matches) top = std::max(top, m.round);
  for (const auto& m : matches) {
    // The round alone does not identify the final, because the third-place match shares it; the
    // label tells them apart. The text must stay equal to what roundLabel gives the last round.
    if (m.round != top || m.label != "Chung kết" || m.status != StatusDone) continue;
    const Entrant* e = entrant(m.winner);
    return e ? e->name : std::string();
  }
  return {};
}

void advance(Tournament& t, const Match& m, const std::string& entrantId) {
  // The final, the third-place match and round-robin matches have no next, so their winners go
  // nowhere.
  if (m.next.empty()) return;
  const int64_t slot = m.nextSlot;
  if (Match* n = t.match(m.next)) setSlot(*n, slot, entrantId);
}

// Counts back from the final: with 4 rounds, round 4 is the final, 3 the semi-final, 2 the
// quarter-final, and round 1 gets its number.
std::string roundLabel(int64_t round, int64_t rounds) {
  if (round == rounds) return "Chung kết";
  if (rounds - round == 1) return "Bán kết";
  if (rounds - round == 2) return "Tứ kết";
  return fmt::format("Vòng {}", round);
}

// Neighbours in the result meet in round 1. Each pass doubles the list by placing after each seed
// s the opponent that makes the sum 2l + 1: 1, then 1 2, then 1 4 2 3, then 1 8 4 5 2 7 3 6. Seeds
// 1 and 2 thus land in opposite halves and can meet only in the final. A size that is not a power
// of two yields the next larger one.
std::vector<int64_t> seedOrder(int64_t bracketSize) {
  std::vector<int64_t> order{1};
  while (int64_t(order.size()) < bracketSize) {
    const int64_t l = int64_t(order.size());
    std::vector<int64_t> grown;
    grown.reserve(order.size() * 2);
    for (int64_t s : order) {
      grown.push_back(s);
      grown.push_back(2 * l + 1 - s);
    }
    order = std::move(grown);
  }
  return order;
}

std::vector<size_t> shuffleOrder(size_t n, int64_t seed) {
  std::vector<size_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = i;
  std::mt19937_64 gen(static_cast<uint64_t>(seed));
  // Fisher-Yates from the back: for n = 3, i takes 2 and then 1, each with one draw from [0, i].
  // Changing the direction or the draws would give a different order for the same seed. With n of
  // 0 or 1 the body never runs.
  for (size_t i = n; i-- > 1;) {
    size_t j = size_t(drawUpTo(gen, uint64_t(i)));
    std::swap(order[i], order[j]);
  }
  return order;
}

base::Result<std::vector<Entrant>> normalizeEntrants(const std::vector<EntrantSpec>& specs, bool shuffle,
                                                     int64_t seed) {
  std::vector<Entrant> list;
  std::set<std::string> seen;
  for (const auto& s : specs) {
    std::string name = trimmed(s.name);
    if (name.empty()) return invalid("tên đội không được để trống");
    // Names that differ only in case, as toLower sees it, count as duplicates.
    if (!seen.insert(base::toLower(name)).second) return invalid("trùng tên đội " + base::quote(name));
    list.push_back(Entrant{.id = {}, .name = std::move(name), .players = detail::cleanPlayers(s.players), .seed = 0});
  }
  if (shuffle) {
    std::vector<Entrant> drawn;
    drawn.reserve(list.size());
    for (size_t k : shuffleOrder(list.size(), seed)) drawn.push_back(std::move(list[k]));
    list = std::move(drawn);
  }
  // Ids and seeds are given after the shuffle, so e1 with seed 1 is whoever was drawn first, not
  // the first entrant in the request.
  for (size_t k = 0; k < list.size(); ++k) {
    list[k].id = fmt::format("e{}", k + 1);
    list[k].seed = int64_t(k + 1);
  }
  return list;
}

base::Status buildKnockout(Tournament& t, bool thirdPlace) {
  const int64_t e = int64_t(t.entrants.size());
  if (e < 2 || e > MaxKnockoutEntrants)
    return invalid(fmt::format("loại trực tiếp cần từ 2 đến {} đội", MaxKnockoutEntrants));
  // With 3 entrants one semi-final would be a bye and yield no loser. From 4 on there are two real
  // semi-finals.
  if (thirdPlace && e < 4) return invalid("tranh hạng ba cần ít nhất 4 đội");

  int64_t size = 1, rounds = 0;
  // Rounds the field up to a power of two: 5 entrants give size 8 and 3 rounds, with 4, 2 and 1
  // matches.
  while (size < e) {
    size *= 2;
    ++rounds;
  }
  const std::vector<int64_t> order = seedOrder(size);

  // Matches are made round by round, so round r's match i sits at
  // firstOfRound[r] + i and ids run through round 1 first.
  std::vector<size_t> firstOfRound(size_t(rounds) + 2, 0);
  int64_t count = int64_t(t.matches.size());
  for (int64_t r = 1; r <= rounds; ++r) {
    firstOfRound[size_t(r)] = t.matches.size();
    for (int64_t i = 0; i < (size >> r); ++i) {
      Match m;
      m.id = fmt::format("m{}", ++count);
      m.round = r;
      m.number = i + 1;
      m.label = roundLabel(r, rounds);
      m.status = std::string(StatusPending);
      t.matches.push_back(std::move(m));
    }
  }
  for (int64_t r = 1; r < rounds; ++r) {
    for (int64_t i = 0; i < (size >> r); ++i) {
      Match& m = t.matches[firstOfRound[size_t(r)] + size_t(i)];
      // Matches 2k and 2k + 1 of a round feed match k of the next, the even one into slot 0 and
      // the odd one into slot 1. The links must be in place before the bye step below, which
      // advances through them.
      m.next = t.matches[firstOfRound[size_t(r + 1)] + size_t(i / 2)].id;
      m.nextSlot = i % 2;
    }
  }

  auto seeded = [&](int64_t seed) -> std::string {
    // Seeds beyond the field are empty places, and their opponents get byes. With 5 entrants the
    // order 1 8 4 5 2 7 3 6 makes only 4 against 5 a real match; seeds 1, 2 and 3 move on, so the
    // semi-final between 2 and 3 is ready at once. No pair is empty on both sides: its lower seed
    // is at most size / 2, which is less than e.
    if (seed > e) return {};
    for (const auto& en : t.entrants)
      if (en.seed == seed) return en.id;
    return {};
  };
  for (int64_t i = 0; i < size / 2; ++i) {
    const size_t at = firstOfRound[1] + size_t(i);
    Match& m = t.matches[at];
    m.a = seeded(order[size_t(2 * i)]);
    m.b = seeded(order[size_t(2 * i + 1)]);
    if (!m.a.empty() && !m.b.empty()) {
      m.status = std::string(StatusReady);
    } else {
      m.status = std::string(StatusBye);
      m.winner = m.a.empty() ? m.b : m.a;
      advance(t, t.matches[at], t.matches[at].winner);
    }
  }

  if (thirdPlace) {
    Match m;
    m.id = fmt::format("m{}", ++count);
    // Shares the final's round and stands beside it as number 2. It is added last, so it gets the
    // highest id.
    m.round = rounds;
    m.number = 2;
    m.label = "Tranh hạng ba";
    m.status = std::string(StatusPending);
    const size_t semis = firstOfRound[size_t(rounds - 1)];
    t.matches[semis].loserTo = m.id;
    t.matches[semis].loserSlot = 0;
    t.matches[semis + 1].loserTo = m.id;
    t.matches[semis + 1].loserSlot = 1;
    t.matches.push_back(std::move(m));
  }
  return {};
}

base::Status buildRoundRobin(Tournament& t, int64_t legs) {
  const int64_t e = int64_t(t.entrants.size());
  if (e < 2 || e > MaxRoundRobinEntrants)
    return invalid(fmt::format("vòng tròn cần từ 2 đến {} đội", MaxRoundRobinEntrants));
  // Any value but 2, including an absent 0, means a single leg.
  if (legs != 2) legs = 1;

  std::vector<std::string> initial;
  for (const auto& en : t.entrants) initial.push_back(en.id);
  // Makes n even. Whoever is paired with the empty entry rests that round, and skipping the pair
  // leaves no gap in the match numbers.
  if (e % 2 == 1) initial.emplace_back();  // the rest slot
  const size_t n = initial.size();

  int64_t count = int64_t(t.matches.size());
  int64_t round = 0;
  for (int64_t leg = 0; leg < legs; ++leg) {
    // Each leg starts from the same layout, so the second repeats the pairings with the sides
    // swapped while round numbers run on: 4 entrants over 2 legs give 6 rounds of 2 matches.
    std::vector<std::string> slots = initial;
    for (size_t r = 0; r + 1 < n; ++r) {
      ++round;
      int64_t number = 0;
      for (size_t f = 0; f < n / 2; ++f) {
        // Pairs the ends inward. With e1 to e4, round 1 is e1-e4 and e2-e3; after the rotation the
        // slots read e1 e4 e2 e3, giving e1-e3 and e4-e2, and then e1-e2 and e3-e4.
        const std::string& x = slots[f];
        const std::string& y = slots[n - 1 - f];
        if (x.empty() || y.empty()) continue;
        Match m;
        m.id = fmt::format("m{}", ++count);
        m.round = round;
        m.number = ++number;
        m.label = fmt::format("Vòng {}", round);
        m.status = std::string(StatusReady);
        m.a = leg == 0 ? x : y;
        m.b = leg == 0 ? y : x;
        t.matches.push_back(std::move(m));
      }
      // Circle method: slot 0 stays, the last entrant moves to slot 1.
      std::rotate(slots.begin() + 1, slots.end() - 1, slots.end());
    }
  }
  return {};
}

base::Result<Tournament> New(const Spec& spec) {
  std::string name = trimmed(spec.name);
  if (name.empty()) return invalid("tên giải không được để trống");
  const sport::Rules* rules = sport::Get(spec.sport);
  if (!rules) return invalid("môn " + base::quote(spec.sport) + " không tồn tại");

  sport::Config config = spec.config ? *spec.config : rules->Info().defaults;
  // The sport named in the spec overrides the one inside a supplied config. The config kept is the
  // one that comes back in a new state from the rules.
  config.sport = spec.sport;
  config = rules->NewState(config, {sport::Team{}, sport::Team{}}).config;

  Tournament t;
  t.name = std::move(name);
  t.sport = spec.sport;
  t.config = std::move(config);
  t.format = spec.format;
  t.pointsWin = spec.pointsWin;
  t.pointsDraw = spec.pointsDraw;
  const bool football = spec.sport == "football";
  // Zero stands for absent, so a request cannot ask for 0 points per win. Football defaults to 3
  // and 1; other sports get 1 for a win and keep 0 for a draw.
  if (t.pointsWin == 0) t.pointsWin = football ? 3 : 1;
  if (t.pointsDraw == 0 && football) t.pointsDraw = 1;

  auto entrants = normalizeEntrants(spec.entrants, spec.shuffle, spec.randSeed);
  if (!entrants) return entrants.error();
  t.entrants = std::move(entrants.value());

  if (t.format == FormatList) {
    // A list starts without matches and has no upper limit on entrants.
    if (t.entrants.size() < 2) return invalid("cần ít nhất 2 đội");
  } else if (t.format == FormatKnockout) {
    if (auto st = buildKnockout(t, spec.thirdPlace); !st) return st.error();
  } else if (t.format == FormatRoundRobin) {
    if (auto st = buildRoundRobin(t, spec.legs); !st) return st.error();
  } else {
    return invalid("thể thức " + base::quote(t.format) + " không hợp lệ (knockout, roundrobin, list)");
  }
  return t;
}

}  // namespace quarro::tournament
