#pragma once
// The program's control server: one record that holds every manager the
// routes use, the tokens, the score dock's state and the dock hub, and one
// route table that it builds (Handler). Every feature contributes its routes
// through a register method; a feature whose manager is absent registers
// nothing, so its paths answer 404.
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "appsettings/settings.h"
#include "base/error.h"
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
namespace quarro::presets {
class Store;
}
namespace quarro::rosters {
class Store;
}
namespace quarro::graphics {
class Manager;
}

namespace quarro::server {

struct SummaryWatcher;

// Access levels of the command route.
enum Level { levelNone = 0, levelScorer = 1, levelControl = 2 };

// The command types a scorer link may send.
bool scorerMay(std::string_view commandType);

// What the application hands the server.
struct AppDeps {
  appsettings::Store* Settings = nullptr;  // none in a server built without it
  DockInstaller* Dock = nullptr;
  std::string Version;
  std::string DataDir;
  // Called after a settings save that changed something.
  std::function<void(const appsettings::Settings& before, const appsettings::Settings& after)> Apply;
  // The OBS connection test (none: the built-in one): the obs-websocket version or an error.
  std::function<base::Result<std::string>(const Signal& ctx, const appsettings::OBS& obs, bool discover)> Test;
};

// The wake-up of the dock description's long polls and the watchers that
// wake it.
class DockHub {
 public:
  // Wakes every poll that waits now.
  void bump();
  // The signal a poll waits on.
  std::shared_ptr<Signal> next();

 private:
  friend class Server;
  std::once_flag once_;
  std::mutex mu_;
  std::shared_ptr<Signal> wake_;
  std::vector<std::function<void()>> cancel_;
  std::function<void()> stop_;
};

class Server {
 public:
  static std::unique_ptr<Server> New(store::Store* store, tournament::Manager* tournaments, sponsor::Manager* sponsors,
                                     Replays* replays, std::string token, std::string scorerToken, std::string port);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Set by start-up before Handler; each only when that manager opened.
  void SetScorerTokenFile(std::string path);
  void SetApp(AppDeps app);
  void SetTheme(Look* theme);
  void SetPresets(presets::Store* presets);
  void SetAvatars(Avatars* avatars);
  void SetLogos(Logos* logos);
  void SetRosters(rosters::Store* rosters);
  void SetOBS(OBSLink* obs);
  void SetReplayFlow(ReplayFlow* flow);
  void SetDiagnose(std::function<std::string(const Signal& ctx)> diagnose);
  void SetQuit(std::function<void()> quit);

  // Builds the route table (once) and returns what the HTTP server serves.
  Service Handler();
  // Serves a request inside the program through the finished handler, as a
  // loopback request would be.
  void serveInProcess(Request& r, Response& w) const;

  // Access.
  bool isLoopback(const Request& r) const;
  bool remoteAllowed() const;
  server::Handler requireControl(server::Handler next) const;
  Level accessLevel(const Request& r) const;
  static std::string requestToken(const Request& r);

  // The scorer token: a new one is written to its file first and only then
  // put in force; on an error the old one stays.
  base::Result<std::string> RotateScorerToken();
  std::string currentScorerToken() const;

  // Makes the look follow the match's sport now and on every sport change,
  // and remembers the configuration a sport is left with; then calls back.
  void FollowSport(std::function<void()> callback);

  // The score dock's page ("match" or "setup") and side swap.
  std::string currentScorePage() const;
  bool currentScoreSwap() const;
  void setScorePage(std::string page);
  void setScoreSwap(bool swap);

  // The system-wide keys whose registration failed.
  void SetGlobalFailed(std::vector<std::string> keys);
  std::vector<std::string> GlobalFailed() const;

  void stopDockHub();
  // Shutdown: the dock hub's watchers, then the graphics timer.
  void Close();

  // The one command path: the store, then the team-profile memory.
  base::Result<store::Snapshot> applyCommand(sport::Command cmd);
  // The configuration a chosen sport starts with: remembered, else its defaults.
  sport::Config setupFor(const sport::Rules& rules, std::string_view sportId) const;
  // The current match's sport (empty when its id is not registered).
  sport::Info currentSport() const;
  // Once at start: the default sport of the settings, when the match allows.
  void ApplyDefaultSport();
  // The keys to register system-wide now.
  std::vector<std::string> GlobalHotkeys() const;
  // The 12-digit code of the remote's short link.
  std::string remoteCode() const;

  graphics::Manager* graphics() const { return graphics_.get(); }
  DockHub& hub() { return hub_; }
  const std::string& token() const { return token_; }
  const std::string& port() const { return port_; }

 private:
  Server() = default;

  server::Handler gate(server::Handler next) const;
  static server::Handler cacheHeader(server::Handler next);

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
  void watchSummary();
  void restoreRosters(store::Snapshot& snap);
  void rememberTeam(const sport::Team& team);

  store::Store* store_ = nullptr;
  tournament::Manager* tournaments_ = nullptr;
  std::unique_ptr<graphics::Manager> graphics_;
  sponsor::Manager* sponsors_ = nullptr;
  Replays* replays_ = nullptr;
  OBSLink* obs_ = nullptr;
  DockHub hub_;
  std::function<void()> quit_;
  AppDeps app_;
  ReplayFlow* flow_ = nullptr;
  std::function<std::string(const Signal& ctx)> diagnose_;
  Look* theme_ = nullptr;
  presets::Store* presets_ = nullptr;
  Avatars* avatars_ = nullptr;
  Logos* logos_ = nullptr;
  rosters::Store* rosters_ = nullptr;
  mutable std::shared_mutex pageMu_;
  std::string scorePage_;
  bool scoreSwap_ = false;
  std::string token_;
  std::string port_;
  std::once_flag summaryOnce_;
  Service self_;
  mutable std::mutex globalMu_;
  std::vector<std::string> globalFail_;
  mutable std::shared_mutex scorerMu_;
  std::string scorerToken_;
  std::string scorerFile_;
  // Held across drawing, writing and swapping, so that the file and memory
  // never end up holding the tokens of two rotations.
  std::mutex rotateMu_;
  // Serialises a settings save's check of the keys with its write.
  std::mutex settingsMu_;
  // Last, so that it ends before anything it uses goes.
  std::shared_ptr<SummaryWatcher> summary_;
};

// Tokens in the data folder. A token file that exists but cannot be read is
// an error: the plug-in shares the control token, so it is never replaced
// behind its back.
base::Result<std::string> LoadToken(const std::string& dataDir);
base::Result<std::string> LoadScorerToken(const std::string& dataDir);
// A new scorer token, written to path unless it is empty; the token comes
// back with the write's error.
std::pair<std::string, base::Status> writeScorerToken(const std::string& path);

// Equal length, then every byte, in time that depends on the length only.
// An empty expected token never matches.
bool tokensEqual(std::string_view given, std::string_view expected);
// Whether the socket's peer is a loopback address (127.0.0.0/8, ::1, or an
// IPv4-mapped 127 address); remoteAddr is "host:port" or "[host]:port".
bool peerIsLoopback(std::string_view remoteAddr);
// Whether a Host header names this machine the way a local client does: an
// IP literal or "localhost", with any port.
bool hostIsLiteralOrLocal(std::string_view host);

// The connection file that lets the plug-in find the program.
base::Status WriteDiscovery(const std::string& dataDir, std::string_view port, const std::string& appPath, int64_t pid);
void RemoveConnection(const std::string& dataDir, int64_t pid);

}  // namespace quarro::server
