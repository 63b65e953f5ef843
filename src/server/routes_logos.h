#pragma once
#include <functional>

#include "base/error.h"
#include "server/access.h"
#include "server/routes.h"
#include "sport/state.h"
#include "store/store.h"

namespace quarro::logos {
class Store;
}

namespace quarro::server {

struct LogoRoutesDeps {
  logos::Store* logos;  // absent: every path answers 404, after the access check
  std::function<base::Result<store::Snapshot>(sport::Command)> apply;  // the server's command path
};

// The team logos: their files, and a team's logo set from an upload (with
// the logo's two colours) or cleared.
void logoRoutes(Routes& mux, const Access& access, const LogoRoutesDeps& deps);

}  // namespace quarro::server
