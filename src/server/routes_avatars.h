#pragma once
#include "server/access.h"
#include "server/routes.h"

namespace quarro::avatars {
class Store;
}
namespace quarro::command {
class Path;
}
namespace quarro::store {
class Store;
}

namespace quarro::server {

struct AvatarRoutesDeps {
  avatars::Store* avatars;  // absent: every path answers 404, after the access check
  store::Store& store;      // read for the player names; a cleared slot is applied to it directly
  command::Path& commands;  // the match changes, with the remembered team profiles following
};

// The player pictures: their files, a player slot's picture, a squad
// player's photo and the lookup of a remembered picture by name.
void avatarRoutes(Routes& mux, const Access& access, const AvatarRoutesDeps& deps);

}  // namespace quarro::server
