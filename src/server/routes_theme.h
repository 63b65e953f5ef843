#pragma once
#include <memory>

#include "server/access.h"
#include "server/features.h"
#include "server/routes.h"

namespace quarro::theme {
class Manager;
}

namespace quarro::server {

// The look in force, its stream and pictures, and every change of the look.
// Without a look (null) each route answers 404, a changing one only after
// the control check.
void themeRoutes(Routes& mux, const Access& access, theme::Manager* look);

// The look manager seen through the server's Look: the flags the command
// route and the summary watcher read, the sport it follows, and its View for
// the multiplexed streams' "theme" topic.
std::unique_ptr<Look> lookOf(theme::Manager& look);

}  // namespace quarro::server
