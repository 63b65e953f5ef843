#pragma once
#include <string>
#include <vector>

#include "base/error.h"

namespace quarro::platform {

// Starts argv[0] (looked up on PATH when it has no slash) with the given
// arguments, without a shell, fully detached: its own session, standard
// streams on /dev/null, no inherited descriptors, and never a zombie of
// ours. Returns once the program has been executed (or failed to be).
base::Status spawnDetached(const std::vector<std::string>& argv);

}  // namespace quarro::platform
