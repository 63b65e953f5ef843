/*
 * Builds entrants and a ready Spec for a given format and size, and turns matches into one-line
 * texts that can be compared as a list.
 */
#pragma once
// Small builders shared by the tournament tests.
#include <fmt/format.h>

#include <string>
#include <vector>

#include "tournament/model.h"

namespace quarro::tournament::testing {

// Names count from 1, so teams(2) gives "Đội 1" and "Đội 2", both without players.
inline std::vector<EntrantSpec> teams(int n) {
  std::vector<EntrantSpec> out;
  for (int i = 1; i <= n; ++i) out.push_back(EntrantSpec{fmt::format("Đội {}", i), {}});
  return out;
}

// Fields not set here keep the defaults of Spec; a test changes them before creating the
// tournament.
inline Spec spec(std::string format, int entrants, std::string sportId = "pickleball") {
  Spec s;
  s.name = "Giải mùa xuân";
  s.sport = std::move(sportId);
  s.format = std::move(format);
  s.entrants = teams(entrants);
  return s;
}

// One line per match: id, round and number, label, slots, status, winner and links.
inline std::string describe(const Match& m) {
  // An empty slot prints as "-" so the columns stay in place, while winner and links are added
  // only when set.
  std::string s = fmt::format("{} r{}n{} {} {}:{} {}", m.id, m.round, m.number, m.label, m.a.empty() ? "-" : m.a,
                              m.b.empty() ? "-" : m.b, m.status);
  if (!m.winner.empty()) s += " w=" + m.winner;
  if (!m.next.empty()) s += fmt::format(" >{}.{}", m.next, m.nextSlot);
  if (!m.loserTo.empty()) s += fmt::format(" L>{}.{}", m.loserTo, m.loserSlot);
  return s;
}

inline std::vector<std::string> describe(const Tournament& t) {
  std::vector<std::string> out;
  for (const auto& m : t.matches) out.push_back(describe(m));
  return out;
}

}  // namespace quarro::tournament::testing
