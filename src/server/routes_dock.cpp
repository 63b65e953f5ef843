// The dock descriptions' long poll and the score dock's page routes. A poll
// takes the hub's wake signal before it renders, so a change made while it
// renders still wakes it; its 20 s count from its own start and are never
// extended by a wake that changed nothing it shows.
#include "server/routes_dock.h"

#include <chrono>
#include <memory>

#include "base/clock.h"
#include "base/json.h"
#include "base/text.h"
#include "dock/build.h"
#include "server/dock_hub.h"
#include "server/reply.h"
#include "sport/writer.h"
#include "store/json.h"

namespace quarro::server {

namespace {

constexpr auto kPollLimit = std::chrono::seconds(20);
constexpr int64_t kPageBody = 1024;
constexpr int64_t kTeamBody = 4096;
constexpr size_t kMaxPlayers = 30;

// A dock of a kind the program does not build is a page that is not there.
constexpr Refusal kDockRefusals[] = {{dock::ErrUnknownDock, 404}};

// A null view means nothing changed: the reply then carries "unchanged":true instead of a "view".
// The view's text is spliced in as it is, so it must already be valid JSON, while version goes
// through appendString.
std::string pollReply(const std::string& version, const std::string* view) {
  std::string out = "{\"version\":";
  sport::appendString(out, version);
  out += ",\"serverNow\":" + std::to_string(base::nowMs());
  if (view) {
    out += ",\"view\":";
    out += *view;
  } else {
    out += ",\"unchanged\":true";
  }
  out += '}';
  return out;
}

// Fired by whichever comes first of the hub's wake-up and the end of the
// request; shared with their callbacks so a callback still running after its
// removal never touches a dead signal.
class FirstOf {
 public:
  // Both callbacks hold either_ by shared pointer and capture nothing of this object. The wake
  // signal is kept by reference, so it must outlive this object; in the poll loop it does, being
  // declared earlier in the same pass.
  FirstOf(Signal& wake, const base::Context& request) : wake_(wake), either_(std::make_shared<Signal>()) {
    auto fire = [e = either_] { e->fire(); };
    id_ = wake_.onFire(fire);
    gone_ = request.onCancel(fire);
  }
  ~FirstOf() { wake_.removeOnFire(id_); }
  bool waitUntil(std::chrono::steady_clock::time_point t) const { return either_->waitUntil(t); }

 private:
  Signal& wake_;
  std::shared_ptr<Signal> either_;
  uint64_t id_ = 0;
  base::Context::Watch gone_;
};

}  // namespace

// Blank pieces are skipped and don't count towards kMaxPlayers: " An // Bình /" gives "An" and
// "Bình". Once 30 names are in, the rest of the text is dropped without an error.
std::vector<std::string> splitPlayers(std::string_view text) {
  std::vector<std::string> out;
  while (out.size() < kMaxPlayers) {
    size_t slash = text.find('/');
    auto piece = base::trimSpace(text.substr(0, slash));
    if (!piece.empty()) out.emplace_back(piece);
    if (slash == std::string_view::npos) break;
    text.remove_prefix(slash + 1);
  }
  return out;
}

// The handler owns a copy of the sources but keeps only the hub's address, so the hub must outlive
// the registered routes.
void dockRoutes(Routes& mux, const Access& access, const DockRoutesDeps& deps) {
  auto control = [&access](Handler h) { return access.requireControl(std::move(h)); };
  DockSources src = deps.sources;
  DockHub* hub = &deps.hub;

  mux.handle("GET /api/dock/{kind}", control([src, hub](Request& r, Response& w) {
               // Reached by a poll, not at registration, so no watcher is started from here until
               // a page asks for a dock.
               hub->startOnce([&] { startDockWatchers(*hub, src); });
               w.endsOnlyWhenStopped();
               const auto deadline = std::chrono::steady_clock::now() + kPollLimit;
               const std::string kind = r.pathValue("kind"), v = r.query("v"), page = r.query("page");
               for (;;) {
                 auto wake = hub->next();
                 auto d = renderDock(src, kind, page);
                 if (!d.ok()) return fail(w, d.error(), kDockRefusals);
                 // A client whose v is out of date is answered without waiting. After a wake-up
                 // the same test decides: an unchanged version goes round again with the old
                 // deadline.
                 if (d->version != v) return writeJSONText(w, 200, pollReply(d->version, &d->text));
                 FirstOf first(*wake, r.context());
                 // The end of the request fires the same signal as the hub does, so true alone
                 // doesn't mean that a dock changed; hence the context check before the next pass.
                 bool woken = first.waitUntil(deadline);
                 // The client left: nobody reads a reply.
                 if (r.context().done()) return;
                 if (!woken) return writeJSONText(w, 200, pollReply(d->version, nullptr));
               }
             }));
}

void dockPageRoutes(Routes& mux, const Access& access, const DockRoutesDeps& deps) {
  auto control = [&access](Handler h) { return access.requireControl(std::move(h)); };
  DockHub* hub = &deps.hub;
  ScoreDockPage* page = &deps.page;
  store::Store* store = deps.sources.store;
  auto apply = deps.apply;

  mux.handle("POST /api/dock/swap", control([hub, page](Request& r, Response& w) {
               base::Json j;
               if (!decodeObject(w, r, kPageBody, j)) return;
               bool swap = false;
               if (!base::readBool(j, "swap", swap)) return fail(w, badJSON());
               page->setSwap(swap);
               // Bumped only after the new value is set: the other way round, a woken poll could
               // render the old value and go back to waiting.
               hub->bump();
               writeJSON(w, 200, base::Json{{"swap", swap}});
             }));

  mux.handle("POST /api/dock/page", control([hub, page](Request& r, Response& w) {
               base::Json j;
               if (!decodeObject(w, r, kPageBody, j)) return;
               std::string p;
               if (!base::readString(j, "page", p)) return fail(w, badJSON());
               // Checked before setPage, so an unknown name changes nothing and wakes no poll.
               if (p != "match" && p != "setup") return fail(w, invalidRequest("unknown page"));
               page->setPage(p);
               hub->bump();
               writeJSON(w, 200, base::Json{{"page", p}});
             }));

  mux.handle("POST /api/match/label", control([store](Request& r, Response& w) {
               base::Json j;
               if (!decodeObject(w, r, kPageBody, j)) return;
               sport::Command c;
               c.type = "set_label";
               if (!base::readString(j, "label", c.label)) return fail(w, badJSON());
               respond(w, 200, store->Apply(std::move(c)), kCommandRefusals, store::toJson);
             }));

  // Changes one side of the match. A name or players list that is absent keeps its current value,
  // and the command carries both teams, so the other side is sent back as the snapshot had it.
  mux.handle("POST /api/match/team", control([store, apply](Request& r, Response& w) {
               base::Json j;
               if (!decodeObject(w, r, kTeamBody, j)) return;
               int64_t team = 0;
               std::optional<std::string> name, players;
               if (!base::readInt(j, "team", team) || !optionalString(j, "name", name) ||
                   !optionalString(j, "players", players))
                 return fail(w, badJSON());
               // Must precede the indexing below, where team picks one of the two sides.
               if (team < 0 || team > 1) return fail(w, invalidRequest("bad team"));
               sport::Teams teams = store->Snapshot().state.teams;
               if (name) {
                 auto trimmed = base::trimSpace(*name);
                 // A name that is blank after trimming falls back to the side's default, "ĐỘI A"
                 // for team 0 and "ĐỘI B" for team 1.
                 teams[team].name = trimmed.empty() ? (team == 0 ? "ĐỘI A" : "ĐỘI B") : std::string(trimmed);
               }
               // Replaces the whole list rather than merging: a text with only blanks and slashes
               // leaves the side without players.
               if (players) teams[team].players = splitPlayers(*players);
               sport::Command c;
               c.type = "set_names";
               c.teams = teams;
               // Goes through the apply function handed in with deps, unlike the label above,
               // which is applied to the store directly.
               respond(w, 200, apply(std::move(c)), kCommandRefusals, store::toJson);
             }));
}

}  // namespace quarro::server
