#pragma once
#include <functional>

#include "server/access.h"
#include "server/app.h"
#include "server/routes.h"

namespace quarro::store {
class Store;
}
namespace quarro::presets {
class Store;
}

namespace quarro::obslink {
class StatusFeed;
}
namespace quarro::server {

using OBSLink = obslink::StatusFeed;

struct HomeRoutesDeps {
  const AppDeps& app;
  store::Store* store;        // none: no sport switch
  presets::Store* presets;    // a chosen sport's remembered configuration
  OBSLink* obs;               // none: the status says OBS is not available
  std::function<void()> quit; // none: the quit route answers 404
};

// The version, the plug-in install, quitting, switching the match's sport,
// and the OBS status with its stream.
void homeRoutes(Routes& mux, const Access& access, const HomeRoutesDeps& deps);

// Once at start: the settings' default sport with fresh team names, unless
// the match already has that sport or is under way.
void applyDefaultSport(const appsettings::Store& settings, store::Store& store, const presets::Store* presets);

}  // namespace quarro::server
