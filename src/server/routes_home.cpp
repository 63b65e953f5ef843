#include "server/server.h"

namespace quarro::server {

void Server::registerHome(Routes&) {}
void Server::ApplyDefaultSport() {}

}  // namespace quarro::server
