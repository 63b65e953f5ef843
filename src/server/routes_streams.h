#pragma once
#include "server/access.h"
#include "server/routes.h"

namespace quarro::store {
class Store;
}
namespace quarro::sponsor {
class Manager;
}
namespace quarro::graphics {
class Manager;
}
namespace quarro::replay {
class Manager;
}
namespace quarro::replayflow {
class Flow;
}

namespace quarro::theme {
class Manager;
}
namespace quarro::obslink {
class StatusFeed;
}
namespace quarro::server {

using OBSLink = obslink::StatusFeed;

// What the two event streams carry; a topic whose manager is none is left
// out (OBS's says it is not available).
struct StreamRoutesDeps {
  store::Store* store;
  sponsor::Manager* sponsors;
  replay::Manager* replays;
  graphics::Manager* graphics;
  OBSLink* obs;
  theme::Manager* look;
  replayflow::Flow* flow;
};

// The console's and the overlay pages' multiplexed event streams.
void streamRoutes(Routes& mux, const StreamRoutesDeps& deps);

}  // namespace quarro::server
