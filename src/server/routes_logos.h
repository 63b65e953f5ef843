#pragma once
#include "server/access.h"
#include "server/routes.h"

namespace quarro::logos {
class Store;
}
namespace quarro::command {
class Path;
}

namespace quarro::server {

struct LogoRoutesDeps {
  logos::Store* logos;  // absent: every path answers 404, after the access check
  command::Path& commands;  // the match changes, with the remembered team profiles following
};

// The team logos: their files, and a team's logo set from an upload (with
// the logo's two colours) or cleared.
void logoRoutes(Routes& mux, const Access& access, const LogoRoutesDeps& deps);

}  // namespace quarro::server
