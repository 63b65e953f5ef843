// The tournament routes: thin handlers over the tournament manager. Loading
// a tournament match onto the scoreboard goes through the command path.
#include "server/routes_tournaments.h"

#include "command/path.h"
#include "server/reply.h"
#include "sport/json.h"
#include "store/json.h"
#include "tournament/json.h"
#include "tournament/manager.h"

namespace quarro::server {

namespace {

// The body of an entrant update. Both fields go to the manager together, so a body without players
// passes on an empty list, not a request to leave the players as they were.
struct EntrantBody {
  std::string name;
  std::vector<std::string> players;
};
struct MatchBody {
  std::string a, b, court;
  int64_t startAt = 0;
};
struct ScheduleBody {
  std::string court;
  int64_t startAt = 0;
};

// An absent or null players key is accepted and leaves the list empty. One element that is not a
// string refuses the whole body; names before it have already been appended, so the entrant may be
// read only after a true result.
bool fromJson(const base::Json& j, EntrantBody& e) {
  if (!j.is_object() || !base::readString(j, "name", e.name)) return false;
  auto it = j.find("players");
  if (it == j.end() || it->is_null()) return true;
  if (!it->is_array()) return false;
  for (auto& p : *it) {
    if (!p.is_string()) return false;
    e.players.push_back(p.get<std::string>());
  }
  return true;
}

// The checks stop at the first one that fails, so on false some fields may be filled and others
// not. The handler returns before it uses them.
bool fromJson(const base::Json& j, MatchBody& m) {
  return j.is_object() && base::readString(j, "a", m.a) && base::readString(j, "b", m.b) &&
         base::readString(j, "court", m.court) && base::readInt(j, "startAt", m.startAt);
}

bool fromJson(const base::Json& j, ScheduleBody& s) {
  return j.is_object() && base::readString(j, "court", s.court) && base::readInt(j, "startAt", s.startAt);
}

}  // namespace

// The references are turned into pointers because most handlers capture by copy: they then hold an
// address, not a second manager. The manager and the command path must therefore outlive the route
// table.
void tournamentRoutes(Routes& mux, const Access& access, tournament::Manager& tournaments, command::Path& commands) {
  tournament::Manager* m = &tournaments;
  command::Path* path = &commands;
  // Runs while the table is being built, to wrap a handler. The GET routes are registered without
  // it, the changing ones with it.
  auto requireControl = [&access](Handler h) { return access.requireControl(std::move(h)); };
  auto id = [](Request& r) { return r.pathValue("id"); };
  auto mid = [](Request& r) { return r.pathValue("mid"); };

  mux.handle("GET /api/tournaments", [m](Request&, Response& w) { writeJSON(w, 200, tournament::toJSON(m->List())); });
  mux.handle("GET /api/tournaments/{id}", [=](Request& r, Response& w) { respond(w, 200, m->Get(id(r))); });
  mux.handle("GET /api/tournaments/{id}/standings", [=](Request& r, Response& w) {
    // The result is unwrapped here because the rows need their own JSON conversion, and they may
    // be read only once the error case has returned.
    auto rows = m->Standings(id(r));
    if (!rows.ok()) return fail(w, rows.error());
    writeJSON(w, 200, tournament::toJSON(*rows));
  });
  mux.handle("POST /api/tournaments", requireControl([m](Request& r, Response& w) {
               tournament::Spec spec;
               // A false result ends the handler with nothing further written, as decode was
               // handed the response. The limit here is four times that of the other bodies: 4 x
               // 65536 = 262144.
               if (!decode(w, r, 262144, spec)) return;
               respond(w, 201, m->Create(spec));
             }));
  mux.handle("DELETE /api/tournaments/{id}", requireControl([=](Request& r, Response& w) {
               // A deleted tournament leaves nothing to show, so success is a bare 204. Deleting a
               // match or a result below answers 200 with what the manager returns.
               if (auto st = m->Delete(id(r)); !st.ok()) return fail(w, st.error());
               w.writeHeader(204);
             }));
  mux.handle("PUT /api/tournaments/{id}/entrants/{eid}", requireControl([=](Request& r, Response& w) {
               EntrantBody b;
               if (!decode(w, r, 65536, b)) return;
               respond(w, 200, m->UpdateEntrant(id(r), r.pathValue("eid"), b.name, b.players));
             }));
  mux.handle("POST /api/tournaments/{id}/matches", requireControl([=](Request& r, Response& w) {
               MatchBody b;
               if (!decode(w, r, 65536, b)) return;
               respond(w, 201, m->AddMatch(id(r), b.a, b.b, b.court, b.startAt));
             }));
  mux.handle("DELETE /api/tournaments/{id}/matches/{mid}", requireControl([=](Request& r, Response& w) {
               respond(w, 200, m->DeleteMatch(id(r), mid(r)));
             }));
  mux.handle("PUT /api/tournaments/{id}/matches/{mid}/schedule", requireControl([=](Request& r, Response& w) {
               ScheduleBody b;
               if (!decode(w, r, 65536, b)) return;
               // Court and start time go to the manager as a pair; there is no route that changes
               // one and leaves the other out of the call.
               respond(w, 200, m->SetSchedule(id(r), mid(r), b.court, b.startAt));
             }));
  mux.handle("POST /api/tournaments/{id}/matches/{mid}/result", requireControl([=](Request& r, Response& w) {
               tournament::Outcome o;
               if (!decode(w, r, 65536, o)) return;
               // The outcome is taken apart here, with score[0] and score[1] as separate arguments
               // in that order. A field added to the outcome reaches the manager only if it is
               // passed on in this call.
               respond(w, 200, m->SetResult(id(r), mid(r), o.score[0], o.score[1], o.games, o.winner));
             }));
  mux.handle("DELETE /api/tournaments/{id}/matches/{mid}/result", requireControl([=](Request& r, Response& w) {
               respond(w, 200, m->ClearResult(id(r), mid(r)));
             }));
  mux.handle("POST /api/tournaments/{id}/matches/{mid}/load", requireControl([=](Request& r, Response& w) {
               // The manager's lock is released before the store is called; the
               // store then tells the manager through its observer.
               auto setup = m->MatchSetup(id(r), mid(r));
               // A match that yields no setup ends here, before a command exists, so the
               // scoreboard keeps what it shows.
               if (!setup.ok()) return fail(w, setup.error());
               sport::Command c;
               c.type = "load_match";
               c.link = setup->link;
               c.teams = setup->teams;
               c.config = setup->config;
               // Goes through the same command path as the match and dock routes. The reply is the
               // resulting store snapshot, not the tournament that the other changing routes
               // answer with.
               auto snap = path->Apply(std::move(c));
               if (!snap.ok()) return fail(w, snap.error());
               writeJSONText(w, 200, store::snapshotText(*snap));
             }));
}

}  // namespace quarro::server
