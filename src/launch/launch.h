#pragma once
#include <string>
#include <string_view>

#include "base/error.h"

namespace quarro::launch {

// Whether an instance of this program answers on the loopback interface on
// that port: GET /api/sports within 1.5 s must be 200 with a JSON list one of
// whose elements has the id "pickleball".
bool AlreadyRunning(std::string_view port);
// The decision of AlreadyRunning on a reply, apart from the network.
bool looksLikeInstance(int status, std::string_view body);

// Opens the address with the system's URL opener (xdg-open here) without a
// shell and without waiting for it; only a failure to start is reported.
base::Status OpenBrowser(std::string_view url);

}  // namespace quarro::launch
