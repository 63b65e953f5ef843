// The one-touch replay routes: the status the docks and the console show,
// its stream, and the press, which never answers with an error: a failure
// is the status it leaves.
#include "server/routes_quick_replay.h"

#include "base/json.h"
#include "replayflow/flow.h"
#include "server/reply.h"
#include "server/stream.h"

namespace quarro::server {

void quickReplayRoutes(Routes& mux, const Access& access, replayflow::Flow& flow) {
  replayflow::Flow* f = &flow;
  auto control = [&access](Handler h) { return access.requireControl(std::move(h)); };

  mux.handle("GET /api/replay/flow", [f](Request&, Response& w) { writeJSON(w, 200, replayflow::toJSON(f->Status())); });
  auto events = Channel::Of<replayflow::Status>(
      "", [f] { return f->Subscribe(); }, [f] { return f->Status(); },
      [](const replayflow::Status& s) { return base::dumpJSON(replayflow::toJSON(s)); });
  mux.handle("GET /api/replay/flow/events", [events](Request&, Response& w) { streamChannel(w, *events); });
  // The body is not read.
  mux.handle("POST /api/replay/press",
             control([f](Request&, Response& w) { writeJSON(w, 200, replayflow::toJSON(f->Press())); }));
}

}  // namespace quarro::server
