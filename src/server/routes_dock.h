#pragma once
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "server/access.h"
#include "server/dock_input.h"
#include "server/routes.h"
#include "sport/state.h"
#include "store/store.h"

namespace quarro::server {

class DockHub;
class ScoreDockPage;

struct DockRoutesDeps {
  DockSources sources;  // what a description is built from
  DockHub& hub;         // the polls' wake-up
  ScoreDockPage& page;  // the score dock's page and swap
  std::function<base::Result<store::Snapshot>(sport::Command)> apply;  // the server's command path
};

// The dock descriptions' long poll, GET /api/dock/{kind}.
void dockRoutes(Routes& mux, const Access& access, const DockRoutesDeps& deps);
// What the score dock's own buttons send: its page and side swap, the
// match label and a team's name and players.
void dockPageRoutes(Routes& mux, const Access& access, const DockRoutesDeps& deps);

// Cut at every "/", each piece trimmed, empty pieces dropped, at most 30.
std::vector<std::string> splitPlayers(std::string_view text);

}  // namespace quarro::server
