#pragma once
#include <string>
#include <vector>

#include "base/json.h"
#include "server/access.h"
#include "server/routes.h"

namespace quarro::server {

// Phone access: the links and tokens for other devices, the scorer token's
// rotation and the two short links. A loopback listener offers no links: no
// other device has an address that reaches it.
void phoneRoutes(Routes& mux, Access& access, std::string port, bool loopbackOnly);

// The machine's own IPv4 addresses (loopback left out), for the phone links.
std::vector<std::string> lanIPs();
// The phone-access info for those addresses.
base::Json phoneInfo(const std::vector<std::string>& ips, const std::string& port, const std::string& token,
                     const std::string& scorer, const std::string& remote);

}  // namespace quarro::server
