// The match routes. Every change of the match from a client goes through the
// command path, which keeps the remembered team profiles in step with it.
#include "server/routes_match.h"

#include "command/path.h"
#include "server/features.h"
#include "server/reply.h"
#include "server/stream.h"
#include "server/topics.h"
#include "sport/json.h"
#include "sport/rules.h"
#include "theme/manager.h"
#include "store/json.h"

namespace quarro::server {

// Reads come straight from the store, changes go through commands. The handlers keep pointers and
// a reference to access, so all of these must outlive the routes.
void matchRoutes(Routes& mux, const Access& access, const MatchRoutesDeps& deps) {
  store::Store* st = &deps.store;
  command::Path* commands = &deps.commands;
  theme::Manager* look = deps.look;
  mux.handle("GET /api/state", [st](Request&, Response& w) {
    writeJSONText(w, 200, store::encodeSnapshot(st->Snapshot()));
  });
  // One channel serves every client of the stream. It carries shared pointers, so the current
  // snapshot is wrapped in one as well.
  auto events = Channel::Of<store::SnapshotPtr>(
      "", [st] { return st->Subscribe(); }, [st] { return std::make_shared<const store::Snapshot>(st->Snapshot()); },
      encodeLive);
  mux.handle("GET /api/events", [events](Request&, Response& w) { streamChannel(w, *events); });
  mux.handle("GET /api/sports", [](Request&, Response& w) { writeJSON(w, 200, sport::infoList()); });
  mux.handle("POST /api/command", [&access, commands, look](Request& r, Response& w) {
    // requireControl is not used because a scorer may send some commands too. The level is checked
    // before the body is read, the scorer's limit after it, since that needs the command's type.
    Level level = access.level(r);
    if (level == levelNone) return fail(w, base::Error::make(ErrUnauthorized));
    sport::Command cmd;
    if (!decode(w, r, 65536, cmd)) return;
    if (level == levelScorer && !scorerMay(cmd.type))
      return fail(w, base::Error::make(ErrForbidden, "the scorer link can only record points"));
    if (look) {
      const theme::Settings s = look->Get().settings;
      // Overwrites whatever the client sent: serveClock with serveClockManual also on gives false.
      cmd.ServeClock = s.serveClock && !s.serveClockManual;
    }
    respond(w, 200, commands->Apply(std::move(cmd)), kCommandRefusals, store::snapshotText);
  });
}

}  // namespace quarro::server
