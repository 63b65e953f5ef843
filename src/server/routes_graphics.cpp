// The graphics routes: what the graphics overlay has on air, its stream, and
// the show, toggle and hide presses of the console and the docks, with the
// scoreboard's two switches. A tournament panel needs its tournament (and a
// match-up its match) to exist; what they hold is the overlay's to read.
#include "server/routes_graphics.h"

#include <string>

#include "base/json.h"
#include "base/text.h"
#include "graphics/graphics.h"
#include "graphics/json.h"
#include "server/reply.h"
#include "server/stream.h"
#include "tournament/manager.h"

namespace quarro::server {

namespace {

constexpr int64_t kPanelBody = 16384;
constexpr int64_t kSwitchBody = 1024;

std::string encodeState(const graphics::State& s) { return base::dumpJSON(graphics::toJson(s)); }

struct Switch {
  bool visible = false;
};

// {} means off; a visible that is not a flag is not a body of this route.
bool fromJson(const base::Json& j, Switch& s) { return j.is_object() && base::readBool(j, "visible", s.visible); }

// The tournament a panel shows, and for a match-up its match, must exist.
base::Status checkTournament(const tournament::Manager* tournaments, const graphics::Panel& p) {
  if (!graphics::NeedsTournament(p.kind)) return {};
  if (!tournaments) return base::Error::make(base::ErrNotFound, "tournament " + base::quote(p.tournamentId));
  auto t = tournaments->Get(p.tournamentId);
  if (!t.ok()) return t.error();
  if (p.kind == "matchup" && !t->match(p.matchId)) return base::Error::make(base::ErrNotFound);
  return {};
}

// The show route's steps after decoding: the panel's own rules (every
// refusal of them is ErrInvalid), the tournament's existence, then on air.
void show(Response& w, graphics::Manager& g, const tournament::Manager* tournaments, const graphics::Panel& p) {
  if (auto st = graphics::Validate(p); !st) return fail(w, st.error());
  if (auto st = checkTournament(tournaments, p); !st) return fail(w, st.error());
  respond(w, 200, g.Show(p), {}, graphics::toJson);
}

// The panel on air is the one pressed again: the same kind, tournament and
// match, and for a line-up the same team. Titles and times do not count.
bool samePanel(const graphics::State& s, const graphics::Panel& p) {
  if (!s.visible || s.panel.kind != p.kind) return false;
  if (s.panel.tournamentId != p.tournamentId || s.panel.matchId != p.matchId) return false;
  return p.kind != "lineup" || s.panel.team == p.team;
}

}  // namespace

void graphicsRoutes(Routes& mux, const Access& access, graphics::Manager& graphics,
                    const tournament::Manager* tournaments) {
  graphics::Manager* g = &graphics;
  auto control = [&access](Handler h) { return access.requireControl(std::move(h)); };

  mux.handle("GET /api/graphics", [g](Request&, Response& w) { writeJSON(w, 200, graphics::toJson(g->Snapshot())); });
  auto events = Channel::Of<graphics::State>(
      "", [g] { return g->Subscribe(); }, [g] { return g->Snapshot(); }, encodeState);
  mux.handle("GET /api/graphics/events", [events](Request&, Response& w) { streamChannel(w, *events); });
  mux.handle("POST /api/graphics/show", control([g, tournaments](Request& r, Response& w) {
               graphics::Panel p;
               if (!decode(w, r, kPanelBody, p)) return;
               show(w, *g, tournaments, p);
             }));
  mux.handle("POST /api/graphics/toggle", control([g, tournaments](Request& r, Response& w) {
               graphics::Panel p;
               if (!decode(w, r, kPanelBody, p)) return;
               if (samePanel(g->Snapshot(), p)) return writeJSON(w, 200, graphics::toJson(g->Hide()));
               show(w, *g, tournaments, p);
             }));
  mux.handle("POST /api/graphics/scoreboard", control([g](Request& r, Response& w) {
               Switch s;
               if (!decode(w, r, kSwitchBody, s)) return;
               writeJSON(w, 200, graphics::toJson(g->SetScoreboard(s.visible)));
             }));
  mux.handle("POST /api/graphics/timeout", control([g](Request& r, Response& w) {
               Switch s;
               if (!decode(w, r, kSwitchBody, s)) return;
               writeJSON(w, 200, graphics::toJson(g->SetTimeout(s.visible)));
             }));
  mux.handle("POST /api/graphics/hide",
             control([g](Request&, Response& w) { writeJSON(w, 200, graphics::toJson(g->Hide())); }));
}

}  // namespace quarro::server
