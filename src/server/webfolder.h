#pragma once
#include "server/http.h"

namespace quarro::server {

// Serves the built-in web folder; a folder serves its "index.html". It
// answers from memory and never blocks.
void serveWebFolder(Request& r, Response& w);

}  // namespace quarro::server
