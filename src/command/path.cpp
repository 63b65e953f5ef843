/*
 * Applies a match command to the store, then issues follow-up commands so that a team's saved look
 * and squad travel with its name. For a rename, Apply notes the names beforehand, clears a side
 * whose name changed and lets restoreRosters fill it from the roster store. Profile and squad
 * edits flow the other way, from the resulting snapshot into the roster store.
 */
#include "command/path.h"

#include <array>

#include "base/json.h"
#include "base/text.h"
#include "rosters/rosters.h"
#include "sport/json.h"

namespace quarro::command {

namespace {

// One of these five values is enough to keep restoreRosters off a side, so details already entered
// there are not overwritten.
bool bareProfile(const sport::Team& t) {
  return t.logo.empty() && t.color.empty() && t.shortName.empty() && t.coach.empty() && t.squad.empty();
}

}  // namespace

// The name is the key, so an unnamed team is not saved. A failed Put is dropped, as the match
// command has already succeeded.
void Path::rememberTeam(const sport::Team& t) {
  if (t.name.empty()) return;
  rosters::Entry e{t.logo, t.color, t.color2, t.shortName, t.coach, t.formation, t.squad};
  (void)rosters_->Put(t.name, e);
}

void Path::restoreRosters(store::Snapshot& snap) {
  for (int side = 0; side < 2; ++side) {
    const sport::Team& t = snap.state.teams[side];
    if (!bareProfile(t)) continue;
    auto e = rosters_->Get(t.name);
    if (!e) continue;
    if (!e->logo.empty() || !e->color.empty() || !e->color2.empty() || !e->shortName.empty()) {
      sport::Command c;
      c.type = "set_profile";
      c.team = side;
      c.logo = e->logo;
      c.color = e->color;
      c.color2 = e->color2;
      c.shortName = e->shortName;
      if (auto s = store_.Apply(c); s.ok()) snap = std::move(*s);
    }
    // Look and squad are separate store commands, so one may be refused while the other goes
    // through.
    if (!e->squad.empty() || !e->coach.empty() || !e->formation.empty()) {
      sport::Command c;
      c.type = "set_squad";
      c.team = side;
      c.squad = sport::Squad{e->coach, e->formation, e->squad};
      if (auto s = store_.Apply(c); s.ok()) snap = std::move(*s);
    }
  }
}

base::Result<store::Snapshot> Path::Apply(sport::Command cmd) {
  // Copied now because cmd is moved into the store before they are needed again.
  std::string type = cmd.type;
  int64_t team = cmd.team;
  std::array<std::string, 2> before;
  if (type == "set_names" && rosters_) {
    auto s = store_.Snapshot();
    before = {s.state.teams[0].name, s.state.teams[1].name};
  }
  auto res = store_.Apply(std::move(cmd));
  if (!res.ok() || !rosters_) return res;
  store::Snapshot snap = std::move(*res);
  // Each follow-up the store refuses is skipped: the answer is the state
  // after the last that succeeded.
  if (type == "set_names") {
    for (int side = 0; side < 2; ++side) {
      // Going from names A, B to A, C skips side 0 and clears side 1. Clearing must precede
      // restoreRosters, which fills bare sides only.
      if (base::foldName(before[side]) == base::foldName(snap.state.teams[side].name)) continue;
      sport::Command clear;
      clear.type = "set_profile";
      clear.team = side;
      clear.logo = clear.color = clear.color2 = clear.shortName = std::string();
      if (auto s = store_.Apply(clear); s.ok()) snap = std::move(*s);
      sport::Command squad;
      squad.type = "set_squad";
      squad.team = side;
      squad.squad = sport::Squad{};
      if (auto s = store_.Apply(squad); s.ok()) snap = std::move(*s);
    }
    restoreRosters(snap);
  } else if (type == "set_profile" || type == "set_squad") {
    // The side is checked because it indexes the teams array.
    if (sport::validSide(team)) rememberTeam(snap.state.teams[team]);
  } else if (type == "load_match") {
    restoreRosters(snap);
  }
  return snap;
}

}  // namespace quarro::command
