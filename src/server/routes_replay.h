#pragma once
#include "server/access.h"
#include "server/routes.h"

namespace quarro::replay {
class Manager;
}
namespace quarro::store {
class Store;
}

namespace quarro::server {

struct ReplayRoutesDeps {
  replay::Manager* replays = nullptr;  // present
  store::Store* store = nullptr;       // names an unlabelled clip after the score; may be absent
};

// The replay library: its snapshot and stream, the clip files, renders,
// settings, the clips' changes, the player and the overlay's reports.
void replayRoutes(Routes& mux, const Access& access, const ReplayRoutesDeps& deps);

}  // namespace quarro::server
