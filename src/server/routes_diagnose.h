#pragma once
#include <functional>
#include <string>

#include "server/access.h"
#include "server/routes.h"

namespace quarro::server {

// The self-test (when there is one: else its path answers 404) and the
// pages' reports to the log.
void diagnoseRoutes(Routes& mux, const Access& access, std::function<std::string(const base::Context& ctx)> diagnose);

}  // namespace quarro::server
