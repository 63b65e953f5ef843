#pragma once
#include "server/access.h"
#include "server/routes.h"

namespace quarro::sponsor {
class Manager;
}

namespace quarro::server {

// The sponsor library and player, its stream and the stored logos and clips.
void sponsorRoutes(Routes& mux, const Access& access, sponsor::Manager& sponsors);

}  // namespace quarro::server
