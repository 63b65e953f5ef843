#pragma once
// The scene plan the program puts into OBS: its four overlay pages as
// browser sources of one scene, nested on top of every other scene.
#include <functional>
#include <string>

#include "appsettings/settings.h"
#include "obs/plan.h"

namespace quarro::cli {

// The address of this machine's interface toward host:port, or "" when
// there is none (unresolvable host, no route, 2 s passed). Sends nothing.
std::string localIPFor(const std::string& host, int port);

using LocalIP = std::function<std::string(const std::string& host, int port)>;

// The plan for the program on port, with its control token. A manual OBS on
// another machine reaches the pages at this machine's address toward it, and
// the sponsor and replay pages carry the token, since their reports need
// control access; without such an address the loopback base stays.
obs::Plan obsPlanFor(const std::string& port, const std::string& token, const appsettings::Settings& s,
                     const LocalIP& localIP = localIPFor);

}  // namespace quarro::cli
