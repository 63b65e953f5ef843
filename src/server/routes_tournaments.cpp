#include "server/server.h"

namespace quarro::server {

void Server::registerTournaments(Routes&) {}

}  // namespace quarro::server
