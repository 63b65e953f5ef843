#pragma once
#include "server/access.h"
#include "server/routes.h"

namespace quarro::tournament {
class Manager;
}
namespace quarro::command {
class Path;
}

namespace quarro::server {

// Tournaments, their entrants, matches and results, and loading one of their
// matches onto the scoreboard through the command path.
void tournamentRoutes(Routes& mux, const Access& access, tournament::Manager& tournaments, command::Path& commands);

}  // namespace quarro::server
