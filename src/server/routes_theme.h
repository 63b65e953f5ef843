#pragma once
#include "server/access.h"
#include "server/routes.h"

namespace quarro::theme {
class Manager;
}

namespace quarro::server {

// The look in force, its stream and pictures, and every change of the look.
// Without a look (null) each route answers 404, a changing one only after
// the control check.
void themeRoutes(Routes& mux, const Access& access, theme::Manager* look);

}  // namespace quarro::server
