#pragma once
// What a real OBS holds, for the plan and link tests: every scene with its
// items (bottom first) and the plan's inputs with their settings.
#include <string>

#include "obs/client.h"
#include "obs/plan.h"

namespace quarro::obs::testkit {

std::string sceneTree(Client& c);
// The program's plan: its scene, the four overlay pages on 127.0.0.1:8787
// (replayQuery after the replay page's name) and every other scene nesting it.
Plan programPlan(const std::string& replayQuery = "");
// How often needle stands in hay (OBS's log lines).
size_t occurrences(const std::string& hay, const std::string& needle);

}  // namespace quarro::obs::testkit
