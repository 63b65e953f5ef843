#include "server/server.h"

namespace quarro::server {

void Server::registerSettings(Routes&) {}
std::vector<std::string> Server::GlobalHotkeys() const { return {}; }

}  // namespace quarro::server
