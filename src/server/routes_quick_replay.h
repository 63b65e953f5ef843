#pragma once
#include "server/access.h"
#include "server/routes.h"

namespace quarro::replayflow {
class Flow;
}

namespace quarro::server {

// The one-touch replay: its status, its stream and the press.
void quickReplayRoutes(Routes& mux, const Access& access, replayflow::Flow& flow);

}  // namespace quarro::server
