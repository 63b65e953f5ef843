#pragma once
#include <string>

#include "server/access.h"
#include "server/app.h"
#include "server/routes.h"

namespace quarro::store {
class Store;
}
namespace quarro::dock {
class GlobalKeys;
}

namespace quarro::server {

class DockHub;

// What the settings routes work on besides the application's own parts.
struct SettingsRoutesDeps {
  const AppDeps& app;  // without app.Settings every path answers 404
  store::Store* store;  // the match whose sport's keys a save checks
  OBSLink* obs;
  std::string port;
  const dock::GlobalKeys* globalKeys;  // none: no key failed
  DockHub& hub;  // woken when a save changes what the docks show
};

// Reading and saving the settings (with the check of the current sport's
// keys) and the OBS connection test.
void settingsRoutes(Routes& mux, const Access& access, const SettingsRoutesDeps& deps);

}  // namespace quarro::server
