#include "server/server.h"

namespace quarro::server {

void Server::registerStreams(Routes&) {}

}  // namespace quarro::server
