#pragma once
// The program's control server: made once from one record of what it serves
// (ServerDeps), it keeps the access rules, the score dock's state and the
// dock hub, and builds the one route table (Handler). Each feature's routes
// are a free function in their own routes_<feature>.{h,cpp}, over only what
// they serve; its register method here is a one-line call of that function.
// A feature whose manager is absent answers 404 on its paths.
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "appsettings/settings.h"
#include "base/error.h"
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
namespace quarro::dock {
class GlobalKeys;
}
namespace quarro::avatars {
class Store;
}
namespace quarro::logos {
class Store;
}

namespace quarro::server {

// Everything the server serves, handed over once when it is made. A feature
// whose manager is none registers routes that answer 404.
struct ServerDeps {
  store::Store* Store = nullptr;
  tournament::Manager* Tournaments = nullptr;
  // The on-air panels; the server closes their timer at Close.
  graphics::Manager* Graphics = nullptr;
  sponsor::Manager* Sponsors = nullptr;
  replay::Manager* Replays = nullptr;
  OBSLink* OBS = nullptr;  // only with OBS control
  std::function<void()> Quit;
  AppDeps App;
  replayflow::Flow* Flow = nullptr;  // only with OBS control
  std::function<std::string(const base::Context& ctx)> Diagnose;
  theme::Manager* Theme = nullptr;
  presets::Store* Presets = nullptr;
  avatars::Store* Avatars = nullptr;
  logos::Store* Logos = nullptr;
  rosters::Store* Rosters = nullptr;
  // The system-wide keys whose registration failed, written by whoever
  // registers them; none shows no failure.
  const dock::GlobalKeys* GlobalKeys = nullptr;
  std::string Token;
  std::string ScorerToken;
  // Where a rotated scorer token is written; empty writes no file.
  std::string ScorerTokenFile;
  std::string Port;
};

class Server {
 public:
  static std::unique_ptr<Server> New(ServerDeps deps);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Builds the route table (once) and returns what the HTTP server serves.
  Service Handler();

  // Makes the look follow the match's sport now and on every sport change,
  // and remembers the configuration a sport is left with; then calls back.
  void FollowSport(std::function<void()> callback);
  // Once at start: the default sport of the settings, when the match allows.
  void ApplyDefaultSport();
  // The keys to register system-wide now.
  std::vector<std::string> GlobalHotkeys() const;
  // Presses the match page's button the key is bound to, as a local client
  // would; true when its request succeeded.
  bool PressHotkey(const std::string& key);

  // The dock long polls' wake-up, which a settings save bumps.
  DockHub& hub() { return hub_; }
  // Shutdown: the dock hub's watchers, then the graphics timer.
  void Close();

 private:
  explicit Server(ServerDeps deps);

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
  // The current match's sport (empty when its id is not registered).
  sport::Info currentSport() const;

  const ServerDeps deps_;
  DockHub hub_;
  // Built with the route table.
  std::unique_ptr<command::Path> commands_;
  Access access_;
  ScoreDockPage scorePage_;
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
