#pragma once
// What a real OBS holds, for the plan and link tests: every scene with its
// items (bottom first) and the plan's inputs with their settings.
#include <string>

#include "obs/client.h"

namespace quarro::obs::testkit {

std::string sceneTree(Client& c);
// How often needle stands in hay (OBS's log lines).
size_t occurrences(const std::string& hay, const std::string& needle);

}  // namespace quarro::obs::testkit
