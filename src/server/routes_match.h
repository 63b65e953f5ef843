#pragma once
#include "server/access.h"
#include "server/routes.h"

namespace quarro::store {
class Store;
}
namespace quarro::command {
class Path;
}
namespace quarro::theme {
class Manager;
}

namespace quarro::server {

struct MatchRoutesDeps {
  store::Store& store;
  command::Path& commands;  // every client's change of the match
  theme::Manager* look;     // none: a command's serve clock stays as sent
};

// The match's state and its stream, the sports, and the command route.
void matchRoutes(Routes& mux, const Access& access, const MatchRoutesDeps& deps);

}  // namespace quarro::server
