#include "server/server.h"

namespace quarro::server {

void Server::registerMatch(Routes&) {}
void Server::watchSummary() {}
base::Result<store::Snapshot> Server::applyCommand(sport::Command cmd) { return store_->Apply(std::move(cmd)); }
sport::Config Server::setupFor(const sport::Rules& rules, std::string_view) const { return rules.Info().defaults; }
sport::Info Server::currentSport() const { return {}; }
std::string Server::remoteCode() const { return {}; }
void Server::restoreRosters(store::Snapshot&) {}
void Server::rememberTeam(const sport::Team&) {}

}  // namespace quarro::server
