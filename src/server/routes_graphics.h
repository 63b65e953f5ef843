#pragma once
#include "server/access.h"
#include "server/routes.h"

namespace quarro::graphics {
class Manager;
}
namespace quarro::tournament {
class Manager;
}

namespace quarro::server {

// What the graphics overlay has on air, its stream, and the show, toggle,
// hide and switch presses. Tournament panels are checked against the
// tournaments (none: every tournament is unknown).
void graphicsRoutes(Routes& mux, const Access& access, graphics::Manager& graphics,
                    const tournament::Manager* tournaments);

}  // namespace quarro::server
