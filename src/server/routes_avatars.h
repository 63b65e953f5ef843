#pragma once
#include <functional>

#include "base/error.h"
#include "server/access.h"
#include "server/routes.h"
#include "sport/state.h"
#include "store/store.h"

namespace quarro::avatars {
class Store;
}

namespace quarro::server {

struct AvatarRoutesDeps {
  avatars::Store* avatars;  // absent: every path answers 404, after the access check
  store::Store& store;      // read for the player names; a cleared slot is applied to it directly
  std::function<base::Result<store::Snapshot>(sport::Command)> apply;  // the server's command path
};

// The player pictures: their files, a player slot's picture, a squad
// player's photo and the lookup of a remembered picture by name.
void avatarRoutes(Routes& mux, const Access& access, const AvatarRoutesDeps& deps);

}  // namespace quarro::server
