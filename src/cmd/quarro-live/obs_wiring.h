#pragma once
// What start-up gives the OBS link, and the self-test's view of it.
#include <memory>
#include <string>

#include "appsettings/settings.h"
#include "diag/diag.h"
#include "obslink/link.h"

namespace quarro::cli {

// What start-up gives the link: the plan for this port and token under the
// settings current at each apply, and the manual OBS of those settings.
obslink::Deps linkDeps(const std::string& port, const std::string& token, appsettings::Store* settings);

// The self-test's view of the link: its status, and requests on the
// connection being served.
void feedSelfTest(diag::Deps& d, obslink::Link* link);

}  // namespace quarro::cli
