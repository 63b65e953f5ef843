#pragma once
// The one path every client's change of the match takes: the store applies
// the command, then the remembered team profiles follow it (a renamed team
// loses the old team's look and gets its own back; a changed look or squad
// is remembered under the team's name).
#include "base/error.h"
#include "sport/state.h"
#include "store/store.h"

namespace quarro::rosters {
class Store;
}

namespace quarro::command {

class Path {
 public:
  // Without rosters a command is the store's Apply alone.
  Path(store::Store& store, rosters::Store* rosters) : store_(store), rosters_(rosters) {}

  // The store's answer to the command; on success the snapshot after the
  // last follow-up the store accepted. A refused follow-up never fails the
  // command.
  base::Result<store::Snapshot> Apply(sport::Command cmd);

 private:
  // Puts a remembered profile and squad on each side whose team has none.
  void restoreRosters(store::Snapshot& snap);
  void rememberTeam(const sport::Team& team);

  store::Store& store_;
  rosters::Store* rosters_;
};

}  // namespace quarro::command
