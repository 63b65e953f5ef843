#include "server/server.h"

#include "command/path.h"
#include "graphics/graphics.h"
#include "graphics/summary.h"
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

Handler cacheHeader(Handler next) {
  return [next = std::move(next)](Request& r, Response& w) {
    w.header().set("Cache-Control", "no-store");
    next(r, w);
  };
}

}  // namespace

std::unique_ptr<Server> Server::New(store::Store* store, tournament::Manager* tournaments, sponsor::Manager* sponsors,
                                    replay::Manager* replays, std::string token, std::string scorerToken, std::string port) {
  std::unique_ptr<Server> s(new Server(std::move(token), std::move(scorerToken)));
  s->store_ = store;
  s->tournaments_ = tournaments;
  s->sponsors_ = sponsors;
  s->replays_ = replays;
  s->port_ = std::move(port);
  s->graphics_ = graphics::Manager::New();
  return s;
}

Server::Server(std::string token, std::string scorerToken) : access_(std::move(token), std::move(scorerToken)) {}
Server::~Server() = default;

void Server::SetScorerTokenFile(std::string path) { access_.setScorerTokenFile(std::move(path)); }
void Server::SetApp(AppDeps app) {
  app_ = std::move(app);
  access_.setSettings(app_.Settings);
}
void Server::SetTheme(Look* theme) { theme_ = theme; }
void Server::SetTheme(theme::Manager* theme) {
  themeManager_ = theme;
  themeLook_ = theme ? lookOf(*theme) : nullptr;
  theme_ = themeLook_.get();
}
void Server::SetPresets(presets::Store* presets) { presets_ = presets; }
void Server::SetAvatars(avatars::Store* avatars) { avatars_ = avatars; }
void Server::SetLogos(logos::Store* logos) { logos_ = logos; }
void Server::SetRosters(rosters::Store* rosters) { rosters_ = rosters; }
void Server::SetOBS(OBSLink* obs) { obs_ = obs; }
void Server::SetReplayFlow(replayflow::Flow* flow) { flow_ = flow; }
void Server::SetDiagnose(std::function<std::string(const base::Context&)> diagnose) { diagnose_ = std::move(diagnose); }
void Server::SetQuit(std::function<void()> quit) { quit_ = std::move(quit); }

Service Server::Handler() {
  if (self_) return self_;
  if (store_) commands_ = std::make_unique<command::Path>(*store_, rosters_);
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
  std::call_once(summaryOnce_, [this] {
    if (store_ && theme_)
      summary_ = graphics::SummaryWatcher::Start(*store_, *graphics_, [look = theme_] { return look->Get().summaryAuto; });
  });
  mux->wrap([this](quarro::server::Handler h) { return access_.gate(std::move(h)); });
  mux->wrap([](quarro::server::Handler h) { return cacheHeader(std::move(h)); });

  auto fallback = cacheHeader([](Request&, Response& w) { notFound(w); });
  bool settings = app_.Settings != nullptr;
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

void Server::serveInProcess(Request& r, Response& w) const {
  if (!self_) return notFound(w);
  auto t = self_(r);
  t.handler(r, w);
}

void Server::FollowSport(std::function<void()> callback) {
  if (!store_) return;
  if (theme_) theme_->UseSport(store_->Snapshot().state.config.sport);
  // Runs inside the store's Apply under its lock: presets and look only,
  // neither of which calls back into the store.
  store_->SetSportHook([this, callback = std::move(callback)](const sport::Config& left, const sport::Config& entered) {
    if (presets_) (void)presets_->Save(left);
    if (theme_) theme_->UseSport(entered.sport);
    if (callback) callback();
  });
}

// Each feature's routes live in routes_<feature>.cpp as a free function over
// what they serve; these only hand it over. A feature whose routes are not
// built yet registers nothing: its paths fall through to the web folder and
// answer 404 "404 page not found".
void Server::registerMatch(Routes& mux) {
  if (commands_) matchRoutes(mux, access_, {*store_, *commands_, theme_});
  phoneRoutes(mux, access_, port_, app_.LoopbackOnly);
}
void Server::registerTournaments(Routes& mux) {
  if (tournaments_ && commands_) tournamentRoutes(mux, access_, *tournaments_, *commands_);
}
void Server::registerHome(Routes& mux) {
  homeRoutes(mux, access_, {app_, store_, presets_, obs_, quit_});
}
void Server::registerDiagnose(Routes& mux) { diagnoseRoutes(mux, access_, diagnose_); }
void Server::registerStreams(Routes& mux) {
  streamRoutes(mux, {store_, sponsors_, replays_, *graphics_, obs_, theme_, flow_});
}
void Server::registerSponsors(Routes& mux) {
  if (sponsors_) sponsorRoutes(mux, access_, *sponsors_);
}
void Server::registerSettings(Routes& mux) {
  settingsRoutes(mux, access_, {app_, store_, obs_, port_, globalKeys_, hub_});
}
void Server::registerReplay(Routes& mux) {
  if (replays_) replayRoutes(mux, access_, {replays_, store_});
}
void Server::registerGraphics(Routes& mux) { graphicsRoutes(mux, access_, *graphics_, tournaments_); }
void Server::registerDock(Routes& mux) {
  auto apply = [this](sport::Command c) { return commands_->Apply(std::move(c)); };
  if (store_) dockRoutes(mux, access_, {dockSources(), hub_, scorePage_, apply});
}
void Server::registerDockPage(Routes& mux) {
  auto apply = [this](sport::Command c) { return commands_->Apply(std::move(c)); };
  if (store_) dockPageRoutes(mux, access_, {dockSources(), hub_, scorePage_, apply});
}
DockSources Server::dockSources() {
  return {store_, &scorePage_, app_.Settings, sponsors_, graphics_.get(), obs_, themeManager_, replays_, flow_};
}
void Server::registerQuickReplay(Routes& mux) {
  if (flow_) quickReplayRoutes(mux, access_, *flow_);
}
// Registered without a look as well: its changing routes check control
// access before they answer 404.
void Server::registerTheme(Routes& mux) { themeRoutes(mux, access_, themeManager_); }
// Registered without a library too: their control check comes before the 404.
void Server::registerAvatars(Routes& mux) {
  if (commands_) avatarRoutes(mux, access_, {avatars_, *store_, *commands_});
}
void Server::registerLogos(Routes& mux) {
  if (commands_) logoRoutes(mux, access_, {logos_, *commands_});
}

sport::Config Server::setupFor(const sport::Rules& rules, std::string_view sportId) const {
  return presets::StartingConfig(presets_, rules, sportId);
}

sport::Info Server::currentSport() const {
  auto* rules = sport::Get(store_->Snapshot().state.config.sport);
  return rules ? rules->Info() : sport::Info{};
}

void Server::ApplyDefaultSport() {
  if (app_.Settings && store_) applyDefaultSport(*app_.Settings, *store_, presets_);
}

std::vector<std::string> Server::GlobalHotkeys() const {
  if (!app_.Settings) return {};
  auto s = app_.Settings->Get();
  if (!s.hotkeysOn || !s.hotkeysGlobal) return {};
  auto info = currentSport();
  auto saved = s.KeysFor(info.id);
  return dock::SystemWideKeys(saved ? &*saved : nullptr, info);
}

void Server::stopDockHub() { hub_.stop(); }

void Server::Close() {
  stopDockHub();
  graphics_->Close();
}

}  // namespace quarro::server
