// Registration methods of features whose routes are not built yet: until a
// feature fills its method in, its paths fall through to the web folder and
// answer 404 "404 page not found".
#include "server/server.h"

namespace quarro::server {

void Server::registerReplay(Routes&) {}
void Server::registerGraphics(Routes&) {}
void Server::registerDock(Routes&) {}
void Server::registerDockPage(Routes&) {}
void Server::registerQuickReplay(Routes&) {}
void Server::registerTheme(Routes&) {}
void Server::registerAvatars(Routes&) {}
void Server::registerLogos(Routes&) {}

}  // namespace quarro::server
