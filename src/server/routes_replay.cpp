// The replay routes: the library's snapshot and stream for the console, the
// dock and the overlay, the finished clip files, and the operations of the
// replay tab, the dock's buttons and the overlay's reports. Every change
// goes through the replay manager; a refusal is its text with the status of
// its kind.
#include <string>

#include "server/routes_replay.h"

#include "base/json.h"
#include "replay/codec.h"
#include "replay/ffmpeg.h"
#include "replay/manager.h"
#include "server/reply.h"
#include "server/stream.h"
#include "store/store.h"

namespace quarro::server {

namespace {

constexpr int64_t kBodyLimit = 16384;

std::string encodeSnapshot(const replay::Snapshot& s) { return base::dumpJSON(replay::toJSON(s)); }

// A body decoded by one of the library's record decoders, which refuse a
// wrong type (a fraction or a text for an integer) as a whole.
template <class T, class Decode>
bool decodeRecord(Response& w, Request& r, T& into, Decode decodeFn) {
  base::Json j;
  if (!decode(w, r, kBodyLimit, j)) return false;
  if (!decodeFn(j, into)) {
    fail(w, badJSON());
    return false;
  }
  return true;
}

// An unlabelled clip is named after the match: the sport and the score call.
std::string matchLabel(store::Store* store) {
  if (!store) return "";
  auto snap = store->Snapshot();
  if (snap.state.callout.empty()) return "";
  return snap.sportName + " " + snap.state.callout;
}

}  // namespace

void replayRoutes(Routes& mux, const Access& access, const ReplayRoutesDeps& deps) {
  replay::Manager* m = deps.replays;
  store::Store* store = deps.store;
  auto control = [&access](Handler h) { return access.requireControl(std::move(h)); };

  mux.handle("GET /api/replay", [m](Request&, Response& w) { writeJSON(w, 200, replay::toJSON(m->Snapshot())); });
  auto events = Channel::Of<replay::Snapshot>(
      "", [m] { return m->Subscribe(); }, [m] { return m->Snapshot(); }, encodeSnapshot);
  mux.handle("GET /api/replay/events", [events](Request&, Response& w) { streamChannel(w, *events); });
  mux.handle("GET /assets/replays/{file}", [m](Request& r, Response& w) {
    serveAsset(w, r, m->AssetsDir(), replay::isClipFile,
               [](std::string_view name) { return replay::ContentType(name); });
  });

  mux.handle("GET /api/replay/sources", control([m](Request&, Response& w) {
               auto list = m->Sources();
               if (!list.ok()) return fail(w, list.error());
               base::Json out = base::Json::array();
               for (const auto& s : *list) out.push_back(replay::toJSON(s));
               writeJSON(w, 200, out);
             }));

  mux.handle("POST /api/replay/render", control([m, store](Request& r, Response& w) {
               replay::RenderRequest req;
               if (!decodeRecord(w, r, req, replay::decodeRenderRequest)) return;
               // Only a label left out entirely; one of blanks is the operator's.
               if (req.label.empty()) req.label = matchLabel(store);
               auto ordered = m->Render(req);
               if (!ordered.ok()) return fail(w, ordered.error());
               base::Json out{{"id", ordered->id}};
               base::Json snap = replay::toJSON(ordered->snapshot);
               for (auto& [k, v] : snap.items()) out[k] = std::move(v);
               writeJSON(w, 202, out);
             }));

  mux.handle("PUT /api/replay/settings", control([m](Request& r, Response& w) {
               // A key the body leaves out keeps its current value.
               replay::Settings s = m->Snapshot().settings;
               if (!decodeRecord(w, r, s, replay::decodeSettings)) return;
               respond(w, 200, m->SetSettings(s));
             }));

  mux.handle("PUT /api/replay/clips/{id}", control([m](Request& r, Response& w) {
               std::string label;
               auto readLabel = [](const base::Json& j, std::string& out) {
                 return (j.is_object() || j.is_null()) && base::readString(j, "label", out);
               };
               if (!decodeRecord(w, r, label, readLabel)) return;
               respond(w, 200, m->Rename(r.pathValue("id"), label));
             }));
  mux.handle("DELETE /api/replay/clips/{id}", control([m](Request& r, Response& w) {
               respond(w, 200, m->Delete(r.pathValue("id")));
             }));
  mux.handle("POST /api/replay/clips/{id}/cancel", control([m](Request& r, Response& w) {
               respond(w, 200, m->Cancel(r.pathValue("id")));
             }));

  mux.handle("POST /api/replay/play", control([m](Request& r, Response& w) {
               struct PlayBody {
                 std::string clip;
                 int64_t repeat = 0;  // 0: the settings' count
               } body;
               auto read = [](const base::Json& j, PlayBody& b) {
                 return (j.is_object() || j.is_null()) && base::readString(j, "clip", b.clip) &&
                        base::readInt(j, "repeat", b.repeat);
               };
               if (!decodeRecord(w, r, body, read)) return;
               respond(w, 200, m->Play(body.clip, body.repeat));
             }));
  mux.handle("POST /api/replay/stop", control([m](Request&, Response& w) { respond(w, 200, m->Stop()); }));
  mux.handle("POST /api/replay/report", control([m](Request& r, Response& w) {
               replay::Report rep;
               if (!decodeRecord(w, r, rep, replay::decodeReport)) return;
               respond(w, 200, m->Report(rep.type, rep.generation, rep.clip));
             }));
}

}  // namespace quarro::server
