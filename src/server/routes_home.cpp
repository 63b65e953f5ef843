// The home screen's routes: the version, the plug-in install, quitting,
// switching the match's sport, and the OBS status with its stream.
#include <thread>

#include "server/routes_home.h"

#include "presets/presets.h"
#include "server/reply.h"
#include "server/settings_reply.h"
#include "server/stream.h"
#include "server/topics.h"
#include "sport/rules.h"
#include "store/store.h"

namespace quarro::server {

namespace {

// The sport switch's body. force is the client's consent to change the sport of a match that is
// under way.
struct SportChoice {
  std::string sport;
  bool force = false;
};

// Anything but an object is refused, and so is a field its reader rejects. A force left out stays
// false.
bool fromJson(const base::Json& j, SportChoice& c) {
  return j.is_object() && base::readString(j, "sport", c.sport) && base::readBool(j, "force", c.force);
}

// Under way: no winner yet, and a score, a game or an event already.
bool inProgress(const sport::State& st) {
  // A finished match does not count: at 21-15 with winner 0 this is false, so the sport may change
  // without force.
  if (st.winner >= 0) return false;
  // At 0-0 with no wins or games, a single logged event is enough to count as under way.
  return st.score[0] != 0 || st.score[1] != 0 || st.wins[0] != 0 || st.wins[1] != 0 || !st.games.empty() ||
         !st.events.empty();
}

sport::Command freshNames() {
  sport::Command c;
  c.type = "set_names";
  sport::Teams teams;
  teams[0].name = "ĐỘI A";
  teams[1].name = "ĐỘI B";
  c.teams = teams;
  c.teamsHaveAvatars = {true, true};
  return c;
}

sport::Command configCommand(sport::Config cfg) {
  sport::Command c;
  c.type = "set_config";
  c.config = std::move(cfg);
  return c;
}

// Picks the status and reply by searching the error's text for fixed phrases, so rewording one of
// them where the error is made turns its answer into the general 500. error is a fixed code for
// the client, message the text for people. status is set on every path.
base::Json installFailure(int& status, const base::Error& e) {
  const std::string& m = e.message();
  auto says = [&](std::string_view what) { return m.find(what) != std::string::npos; };
  if (says("OBS is running")) {
    status = 409;
    return {{"error", "obs_running"}, {"message", "OBS đang mở. Hãy đóng hẳn OBS rồi thử lại."}, {"ok", false}};
  }
  if (says("administrator rights are needed")) {
    status = 403;
    return {{"error", "needs_admin"},
            {"message", "Cần quyền quản trị để cài Dock. Hãy bấm Yes khi Windows hỏi."},
            {"ok", false}};
  }
  if (says("no dock in this build or unsupported system")) {
    status = 422;
    return {{"error", "unavailable"},
            {"message", "Bản này không kèm Dock hoặc hệ điều hành chưa được hỗ trợ."},
            {"ok", false}};
  }
  // No phrase matched, so the cause is unknown here; the text only suggests the likeliest one.
  status = 500;
  return {{"error", "failed"},
          {"message", "Không cài được Dock. Nếu bạn vừa từ chối hộp thoại quyền quản trị, hãy thử lại và bấm Yes."},
          {"ok", false}};
}

}  // namespace

// An empty or unknown sport id changes nothing. The same sport is left alone too, so a restart
// keeps the team names already in the match.
void applyDefaultSport(const appsettings::Store& settings, store::Store& store, const presets::Store* presets) {
  std::string id = settings.Get().defaultSport;
  auto* rules = id.empty() ? nullptr : sport::Get(id);
  if (!rules) return;
  auto snap = store.Snapshot();
  if (snap.state.config.sport == id || inProgress(snap.state)) return;
  // The configuration goes first: if it is refused, the names stay as they were.
  if (!store.Apply(configCommand(presets::StartingConfig(presets, *rules, id))).ok()) return;
  (void)store.Apply(freshNames());
}

// deps is only borrowed for this call, while the handlers run later, so they capture copies of its
// pointers, the version and the quit function. What the pointers refer to must outlive the routes.
void homeRoutes(Routes& mux, const Access& access, const HomeRoutesDeps& deps) {
  auto requireControl = [&access](Handler h) { return access.requireControl(std::move(h)); };
  std::string version = deps.app.Version;
  DockInstaller* dock = deps.app.Dock;
  store::Store* st = deps.store;
  presets::Store* presets = deps.presets;
  OBSLink* obs = deps.obs;
  std::function<void()> quit = deps.quit;
  mux.handle(
      "GET /api/version", [version](Request&, Response& w) { writeJSON(w, 200, base::Json{{"version", version}}); },
      Run::Inline);

  mux.handle("POST /api/dock/install", requireControl([dock](Request& r, Response& w) {
               if (!dock) return notFound(w);
               // This st is the install's result, not the store pointer of the outer scope.
               auto st = dock->InstallOrElevate(r.context(), std::chrono::seconds(90));
               // The dock's status is read after the install, so the reply shows its outcome.
               if (st.ok()) return writeJSON(w, 200, base::Json{{"dock", dockStatusJSON(dock)}, {"ok", true}});
               int status = 500;
               auto body = installFailure(status, st.error());
               writeJSON(w, status, body);
             }));

  mux.handle("POST /api/quit", requireControl([quit](Request&, Response& w) {
               if (!quit) return notFound(w);
               writeJSON(w, 200, base::Json{{"quitting", true}});
               // The stop waits for running requests, this one among them, so
               // the reply still goes out before the server closes.
               std::thread(quit).detach();
             }));

  // Without a store the route is not registered at all, so the handler need not check for one.
  if (st) mux.handle("POST /api/home/sport", requireControl([st, presets, obs](Request& r, Response& w) {
               SportChoice c;
               if (!decode(w, r, 4096, c)) return;
               auto* rules = sport::Get(c.sport);
               if (!rules) return fail(w, invalidRequest("unknown sport"));
               auto snap = st->Snapshot();
               // Tested before the match's progress: choosing the current sport in mid-match
               // answers changed false, not 409, and the score stays.
               if (snap.state.config.sport == c.sport) return writeJSON(w, 200, base::Json{{"changed", false}});
               // The client can send the same request again with force true to go ahead.
               if (inProgress(snap.state) && !c.force)
                 return writeJSON(w, 409, base::Json{{"error", "match_in_progress"}});
               auto cfg = presets::StartingConfig(presets, *rules, c.sport);
               if (auto s = st->Apply(configCommand(std::move(cfg))); !s.ok()) return fail(w, s.error());
               if (auto s = st->Apply(freshNames()); !s.ok()) return fail(w, s.error());
               // Reached only once both commands are accepted, so OBS is synced with the new sport
               // and names together.
               if (obs) obs->Sync();
               writeJSON(w, 200, base::Json{{"changed", true}});
             }));

  mux.handle("GET /api/obs", [obs](Request&, Response& w) {
    writeJSON(w, 200, toJson(obs ? obs->Snapshot() : unavailableOBS()));
  });
  // Stays null without an OBS link; the stream handler holds its own copy and tests it on each
  // request.
  std::shared_ptr<Channel> events;
  if (obs) {
    events = Channel::Of<OBSStatus>(
        "", [obs] { return obs->Subscribe(); }, [obs] { return obs->Snapshot(); }, encodeOBS);
  }
  mux.handle("GET /api/obs/events", [events](Request&, Response& w) {
    // A client without an OBS link still gets a stream, holding the unavailable status and no
    // source of changes.
    if (!events) return streamEvents(w, encodeOBS(unavailableOBS()), nullptr);
    streamChannel(w, *events);
  });
}

}  // namespace quarro::server
