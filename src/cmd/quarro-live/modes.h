#pragma once
#include <string>

#include "options.h"

namespace quarro::cli {

// Server mode: everything from the instance probe to the end of serving;
// returns the exit code.
int runServer(const Options& opts);
// The desktop window (-open); returns the exit code.
int runWindow(const Options& opts);
// POST /api/quit to the instance on the port, within 3 s; failures ignored.
void quitRunning(const std::string& port);
// The window's browser profile: "ZUMRA Live"/"WebView2" in the local
// application data folder (the temporary folder when there is none).
std::string userCacheDir();

}  // namespace quarro::cli
