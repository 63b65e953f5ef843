#pragma once
// The program's control server: it holds the managers start-up hands it, the
// access rules, the score dock's state and the dock hub, and builds the one
// route table (Handler). Each feature's routes are a free function in their
// own routes_<feature>.{h,cpp}, over only what they serve; its register method
// here is a one-line call of that function. A feature whose manager is absent
// registers nothing, so its paths answer 404.
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "appsettings/settings.h"
#include "base/error.h"
#include "dock/global_keys.h"
#include "server/access.h"
#include "server/app.h"
#include "server/dock_hub.h"
#include "server/dock_input.h"
#include "server/features.h"
#include "server/http.h"
#include "server/routes.h"
#include "sport/rules.h"
#include "store/store.h"

namespace quarro::tournament {
class Manager;
}
namespace quarro::sponsor {
class Manager;
}
namespace quarro::replay {
class Manager;
}
namespace quarro::replayflow {
class Flow;
}
namespace quarro::presets {
class Store;
}
namespace quarro::rosters {
class Store;
}
namespace quarro::theme {
class Manager;
}
namespace quarro::graphics {
class Manager;
class SummaryWatcher;
}
namespace quarro::command {
class Path;
}
namespace quarro::avatars {
class Store;
}
namespace quarro::logos {
class Store;
}

namespace quarro::server {

class Server {
 public:
  static std::unique_ptr<Server> New(store::Store* store, tournament::Manager* tournaments, sponsor::Manager* sponsors,
                                     replay::Manager* replays, std::string token, std::string scorerToken, std::string port);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Set by start-up before Handler; each only when that manager opened.
  void SetScorerTokenFile(std::string path);
  void SetApp(AppDeps app);
  void SetTheme(Look* theme);
  // The look manager: its routes, and the look the server reads through an
  // adapter it owns.
  void SetTheme(theme::Manager* theme);
  void SetPresets(presets::Store* presets);
  void SetAvatars(avatars::Store* avatars);
  void SetLogos(logos::Store* logos);
  void SetRosters(rosters::Store* rosters);
  void SetOBS(OBSLink* obs);
  void SetReplayFlow(replayflow::Flow* flow);
  void SetDiagnose(std::function<std::string(const base::Context& ctx)> diagnose);
  void SetQuit(std::function<void()> quit);

  // Builds the route table (once) and returns what the HTTP server serves.
  Service Handler();
  // Serves a request inside the program through the finished handler, as a
  // loopback request would be.
  void serveInProcess(Request& r, Response& w) const;

  // Access (see Access).
  const Access& access() const { return access_; }
  bool isLoopback(const Request& r) const { return access_.isLoopback(r); }
  bool remoteAllowed() const { return access_.remoteAllowed(); }
  server::Handler requireControl(server::Handler next) const { return access_.requireControl(std::move(next)); }
  Level accessLevel(const Request& r) const { return access_.level(r); }
  static std::string requestToken(const Request& r) { return Access::requestToken(r); }
  base::Result<std::string> RotateScorerToken() { return access_.rotateScorerToken(); }
  std::string currentScorerToken() const { return access_.scorerToken(); }

  // Makes the look follow the match's sport now and on every sport change,
  // and remembers the configuration a sport is left with; then calls back.
  void FollowSport(std::function<void()> callback);

  // The score dock's page ("match" or "setup") and side swap.
  std::string currentScorePage() const { return scorePage_.page(); }
  bool currentScoreSwap() const { return scorePage_.swap(); }
  void setScorePage(std::string page) { scorePage_.setPage(std::move(page)); }
  void setScoreSwap(bool swap) { scorePage_.setSwap(swap); }

  // The system-wide keys whose registration failed.
  void SetGlobalFailed(std::vector<std::string> keys) { globalKeys_.SetFailed(std::move(keys)); }
  std::vector<std::string> GlobalFailed() const { return globalKeys_.Failed(); }

  void stopDockHub();
  // Shutdown: the dock hub's watchers, then the graphics timer.
  void Close();

  // The configuration a chosen sport starts with: remembered, else its defaults.
  sport::Config setupFor(const sport::Rules& rules, std::string_view sportId) const;
  // The current match's sport (empty when its id is not registered).
  sport::Info currentSport() const;
  // Once at start: the default sport of the settings, when the match allows.
  void ApplyDefaultSport();
  // The keys to register system-wide now.
  std::vector<std::string> GlobalHotkeys() const;
  // Presses the match page's button the key is bound to, as a local client
  // would; true when its request succeeded. A button that asks a question
  // first, or is off, is never pressed.
  bool PressHotkey(const std::string& key);
  // The 12-digit code of the remote's short link.
  std::string remoteCode() const { return access_.remoteCode(); }

  graphics::Manager* graphics() const { return graphics_.get(); }
  DockHub& hub() { return hub_; }
  const std::string& token() const { return access_.token(); }
  const std::string& port() const { return port_; }

 private:
  Server(std::string token, std::string scorerToken);

  // Each feature's routes, in the order the table takes them.
  void registerMatch(Routes& mux);
  void registerTournaments(Routes& mux);
  void registerSponsors(Routes& mux);
  void registerReplay(Routes& mux);
  void registerGraphics(Routes& mux);
  void registerHome(Routes& mux);
  void registerDock(Routes& mux);
  void registerDockPage(Routes& mux);
  void registerSettings(Routes& mux);
  void registerQuickReplay(Routes& mux);
  void registerDiagnose(Routes& mux);
  void registerStreams(Routes& mux);
  void registerTheme(Routes& mux);
  void registerAvatars(Routes& mux);
  void registerLogos(Routes& mux);
  // What the dock descriptions are built from.
  DockSources dockSources();

  store::Store* store_ = nullptr;
  tournament::Manager* tournaments_ = nullptr;
  std::unique_ptr<graphics::Manager> graphics_;
  sponsor::Manager* sponsors_ = nullptr;
  replay::Manager* replays_ = nullptr;
  OBSLink* obs_ = nullptr;
  DockHub hub_;
  std::function<void()> quit_;
  AppDeps app_;
  replayflow::Flow* flow_ = nullptr;
  std::function<std::string(const base::Context& ctx)> diagnose_;
  Look* theme_ = nullptr;
  theme::Manager* themeManager_ = nullptr;
  std::unique_ptr<Look> themeLook_;
  presets::Store* presets_ = nullptr;
  avatars::Store* avatars_ = nullptr;
  logos::Store* logos_ = nullptr;
  rosters::Store* rosters_ = nullptr;
  // Built with the route table, once every setter has run.
  std::unique_ptr<command::Path> commands_;
  Access access_;
  ScoreDockPage scorePage_;
  dock::GlobalKeys globalKeys_;
  std::string port_;
  std::once_flag summaryOnce_;
  Service self_;
  // Last, so that it ends before anything it uses goes.
  std::unique_ptr<graphics::SummaryWatcher> summary_;
};

// Tokens in the data folder. A token file that exists but cannot be read is
// an error: the plug-in shares the control token, so it is never replaced
// behind its back.
base::Result<std::string> LoadToken(const std::string& dataDir);
base::Result<std::string> LoadScorerToken(const std::string& dataDir);
// A new scorer token, written to path unless it is empty; the token comes
// back with the write's error.
std::pair<std::string, base::Status> writeScorerToken(const std::string& path);

// The connection file that lets the plug-in find the program.
base::Status WriteDiscovery(const std::string& dataDir, std::string_view port, const std::string& appPath, int64_t pid);
void RemoveConnection(const std::string& dataDir, int64_t pid);

}  // namespace quarro::server
