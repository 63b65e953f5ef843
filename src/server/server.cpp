/*
 * Assembles the control server: it takes a record of managers, builds one route table over those
 * that are present, and answers requests from it. Handler must come first for anything that
 * applies commands, since it creates the command path before the register methods test for it. The
 * table's handlers point back into the server and its managers, so both must outlive it. Apart
 * from the routes, the match's sport is passed on to the look and presets through a hook in the
 * store, and Close stops the dock hub and the graphics.
 */
#include "server/server.h"

#include "command/path.h"
#include "graphics/graphics.h"
#include "dock/global_keys.h"
#include "graphics/summary.h"
#include "theme/manager.h"
#include "presets/presets.h"
#include "server/reply.h"
#include "server/routes_avatars.h"
#include "server/routes_diagnose.h"
#include "server/routes_dock.h"
#include "server/routes_graphics.h"
#include "server/routes_home.h"
#include "server/routes_logos.h"
#include "server/routes_match.h"
#include "server/routes_phone.h"
#include "server/routes_quick_replay.h"
#include "server/routes_replay.h"
#include "server/routes_settings.h"
#include "server/routes_sponsors.h"
#include "server/routes_streams.h"
#include "server/routes_theme.h"
#include "server/routes_tournaments.h"
#include "server/webfolder.h"
#include "store/store.h"

namespace quarro::server {

namespace {

// The header is set before the inner handler runs because it has to be in place when that handler
// sends its status line. A handler that sets Cache-Control itself afterwards has the last word.
Handler cacheHeader(Handler next) {
  return [next = std::move(next)](Request& r, Response& w) {
    w.header().set("Cache-Control", "no-store");
    next(r, w);
  };
}

}  // namespace

std::unique_ptr<Server> Server::New(ServerDeps deps) { return std::unique_ptr<Server>(new Server(std::move(deps))); }

// access_ is built from deps_, not from the parameter, which has already been moved from. This
// relies on deps_ being declared before access_ in the class, as members are initialised in
// declaration order.
Server::Server(ServerDeps deps)
    : deps_(std::move(deps)), access_(deps_.Token, deps_.ScorerToken) {
  access_.setScorerTokenFile(deps_.ScorerTokenFile);
  access_.setSettings(deps_.App.Settings);
}
// Defined here because the header only forward-declares the command path and the summary watcher,
// and a unique_ptr needs the complete type to destroy what it owns.
Server::~Server() = default;

Service Server::Handler() {
  if (self_) return self_;
  // Has to precede the register calls: those for match, tournaments, avatars and logos skip their
  // command routes while commands_ is null. It stays null when there is no store.
  if (deps_.Store) commands_ = std::make_unique<command::Path>(*deps_.Store, deps_.Rosters);
  auto mux = std::make_shared<Routes>();
  mux->handle("/", serveWebFolder, Run::Inline);
  registerMatch(*mux);
  registerTournaments(*mux);
  registerSponsors(*mux);
  registerReplay(*mux);
  registerGraphics(*mux);
  registerHome(*mux);
  registerDock(*mux);
  registerDockPage(*mux);
  registerSettings(*mux);
  registerQuickReplay(*mux);
  registerDiagnose(*mux);
  registerStreams(*mux);
  registerTheme(*mux);
  registerAvatars(*mux);
  registerLogos(*mux);
  // Needs all three managers. The switch is read from the look each time the watcher calls the
  // function, so a changed setting takes effect without a restart of the watcher.
  std::call_once(summaryOnce_, [this] {
    if (deps_.Store && deps_.Graphics && deps_.Theme)
      summary_ = graphics::SummaryWatcher::Start(*deps_.Store, *deps_.Graphics,
                                                 [look = deps_.Theme] { return look->Get().settings.summaryAuto; });
  });
  mux->wrap([this](quarro::server::Handler h) { return access_.gate(std::move(h)); });
  mux->wrap([](quarro::server::Handler h) { return cacheHeader(std::move(h)); });

  // Serves requests that match nothing in the table. The table's wrappers do not reach it, so it
  // gets the cache header by hand.
  auto fallback = cacheHeader([](Request&, Response& w) { notFound(w); });
  bool settings = deps_.App.Settings != nullptr;
  // The service shares ownership of the table, but the gate inside it captured this, so it must
  // not be called once the server is gone. With settings present, an inline route such as "/" runs
  // on a worker for a remote peer and stays inline for a loopback one.
  self_ = [mux, fallback, settings](Request& r) -> Target {
    auto t = mux->match(r);
    if (!t) return Target{fallback, Run::Inline};
    // For a remote peer the gate reads the settings, whose lock a save holds
    // while it writes the file: not on a connection thread.
    if (t->run == Run::Inline && settings && !peerIsLoopback(r.remoteAddr)) t->run = Run::Worker;
    return *t;
  };
  return self_;
}

// Without a store there is no sport to follow, and the callback is dropped uncalled. The look is
// set to the current sport first, as the hook reports only later changes.
void Server::FollowSport(std::function<void()> callback) {
  store::Store* store = deps_.Store;
  if (!store) return;
  theme::Manager* look = deps_.Theme;
  presets::Store* presets = deps_.Presets;
  if (look) look->UseSport(store->Snapshot().state.config.sport);
  // Runs inside the store's Apply under its lock: presets and look only,
  // neither of which calls back into the store.
  store->SetSportHook([look, presets, callback = std::move(callback)](const sport::Config& left,
                                                                       const sport::Config& entered) {
    // The configuration being left is saved before the look moves to the sport entered. A failed
    // save is ignored on purpose of the cast, so it does not hold up the change. The callback
    // comes last and finds the look already switched; it runs under the store's lock too, so it
    // must not call the store.
    if (presets) (void)presets->Save(left);
    if (look) look->UseSport(entered.sport);
    if (callback) callback();
  });
}

// Each feature's routes live in routes_<feature>.cpp as a free function over
// what they serve; these only hand it over. A feature whose routes are not
// built yet registers nothing: its paths fall through to the web folder and
// answer 404 "404 page not found".
void Server::registerMatch(Routes& mux) {
  // commands_ exists only when the store does, which makes dereferencing both valid here. The
  // phone routes do not depend on either and are registered regardless.
  if (commands_) matchRoutes(mux, access_, {*deps_.Store, *commands_, deps_.Theme});
  phoneRoutes(mux, access_, deps_.Port, deps_.App.LoopbackOnly);
}
void Server::registerTournaments(Routes& mux) {
  if (deps_.Tournaments && commands_) tournamentRoutes(mux, access_, *deps_.Tournaments, *commands_);
}
void Server::registerHome(Routes& mux) {
  homeRoutes(mux, access_, {deps_.App, deps_.Store, deps_.Presets, deps_.OBS, deps_.Quit});
}
void Server::registerDiagnose(Routes& mux) { diagnoseRoutes(mux, access_, deps_.Diagnose); }
void Server::registerStreams(Routes& mux) {
  streamRoutes(mux, {deps_.Store, deps_.Sponsors, deps_.Replays, deps_.Graphics, deps_.OBS, deps_.Theme, deps_.Flow});
}
void Server::registerSponsors(Routes& mux) {
  if (deps_.Sponsors) sponsorRoutes(mux, access_, *deps_.Sponsors);
}
void Server::registerSettings(Routes& mux) {
  settingsRoutes(mux, access_, {deps_.App, deps_.Store, deps_.OBS, deps_.Port, deps_.GlobalKeys, hub_});
}
void Server::registerReplay(Routes& mux) {
  if (deps_.Replays) replayRoutes(mux, access_, {deps_.Replays, deps_.Store});
}
void Server::registerGraphics(Routes& mux) {
  if (deps_.Graphics) graphicsRoutes(mux, access_, *deps_.Graphics, deps_.Tournaments);
}
void Server::registerDock(Routes& mux) {
  // Looks commands_ up when a command arrives. The check for a store on the next line covers it,
  // since Handler creates the command path whenever there is a store.
  auto apply = [this](sport::Command c) { return commands_->Apply(std::move(c)); };
  if (deps_.Store) dockRoutes(mux, access_, {dockSources(), hub_, scorePage_, apply});
}
void Server::registerDockPage(Routes& mux) {
  auto apply = [this](sport::Command c) { return commands_->Apply(std::move(c)); };
  if (deps_.Store) dockPageRoutes(mux, access_, {dockSources(), hub_, scorePage_, apply});
}
// Both dock registrations build from this and also receive the same scorePage_ and hub_, so the
// dock's routes and its page work on one shared state.
DockSources Server::dockSources() {
    return {deps_.Store, &scorePage_, deps_.App.Settings, deps_.Sponsors, deps_.Graphics, deps_.OBS,
          deps_.Theme,  deps_.Replays, deps_.Flow};
}
void Server::registerQuickReplay(Routes& mux) {
  if (deps_.Flow) quickReplayRoutes(mux, access_, *deps_.Flow);
}
// Registered without a look as well: its changing routes check control
// access before they answer 404.
void Server::registerTheme(Routes& mux) { themeRoutes(mux, access_, deps_.Theme); }
// Registered without a library too: their control check comes before the 404.
void Server::registerAvatars(Routes& mux) {
  if (commands_) avatarRoutes(mux, access_, {deps_.Avatars, *deps_.Store, *commands_});
}
void Server::registerLogos(Routes& mux) {
  if (commands_) logoRoutes(mux, access_, {deps_.Logos, *commands_});
}

// The store must be present; GlobalHotkeys checks that before it calls this.
sport::Info Server::currentSport() const {
  auto* rules = sport::Get(deps_.Store->Snapshot().state.config.sport);
  return rules ? rules->Info() : sport::Info{};
}

void Server::ApplyDefaultSport() {
  if (deps_.App.Settings && deps_.Store) applyDefaultSport(*deps_.App.Settings, *deps_.Store, deps_.Presets);
}

// Both hotkey switches must be on, otherwise the list is empty. The saved keys are passed as a
// pointer into a local, valid for the length of the call; null stands for a sport with no saved
// keys.
std::vector<std::string> Server::GlobalHotkeys() const {
  if (!deps_.App.Settings || !deps_.Store) return {};
  auto s = deps_.App.Settings->Get();
  if (!s.hotkeysOn || !s.hotkeysGlobal) return {};
  auto info = currentSport();
  auto saved = s.KeysFor(info.id);
  return dock::SystemWideKeys(saved ? &*saved : nullptr, info);
}

// The summary watcher is not stopped here; it ends when the server is destroyed.
void Server::Close() {
  hub_.stop();
  if (deps_.Graphics) deps_.Graphics->Close();
}

}  // namespace quarro::server
