#pragma once
// Helpers shared by the tournament sources; not part of the package's API.
#include <string>
#include <vector>

namespace quarro::tournament::detail {

// Each player trimmed, empty ones dropped, the order kept.
std::vector<std::string> cleanPlayers(const std::vector<std::string>& players);

}  // namespace quarro::tournament::detail
