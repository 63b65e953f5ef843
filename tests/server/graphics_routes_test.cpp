// The graphics routes through the real HTTP server on a loopback port, with
// the real graphics manager, match store, tournaments and look: shows and
// their refusals, the toggle rule, the two switches, auto-hide, the summary
// put on air by the look's choice, and streams that never read.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "graphics/graphics.h"
#include "server/live_support.h"
#include "theme/manager.h"

namespace quarro::server {
namespace {

using namespace std::chrono_literals;
using testing::Fields;
using testing::HttpClient;
using testing::LiveServer;
using testing::Reply;
using testing::StreamReader;
using testing::waitUntil;

// Each test gets its own server, look and tournament, and sends its requests over the one client
// connection in c. The ids of the tournament and its first match are kept for the panels that must
// name something that exists.
struct GraphicsRoutes : ::testing::Test {
  LiveServer live;
  std::unique_ptr<theme::Manager> look;
  std::unique_ptr<HttpClient> c;
  std::string tournament, match;

  // The order matters: the look has to be in deps before build() uses them, and the port is read
  // for the client after start().
  void SetUp() override {
    live.make();
    look = std::move(theme::Manager::Open(live.dir.path()).value());
    live.deps.Theme = look.get();
    live.build().FollowSport(nullptr);
    live.start();
    c = std::make_unique<HttpClient>("127.0.0.1", live.port());
    Reply t = call("POST", "/api/tournaments",
                   R"({"name":"Cúp Hè","sport":"badminton","format":"knockout","entrants":[{"name":"An"},{"name":"Bình"}]})");
    ASSERT_EQ(t.status, 201) << t.body;
    tournament = json(t)["id"];
    match = json(t)["matches"][0]["id"];
  }

  // Supplies a Host without a port, which keeps HttpClient from adding its own. A transport
  // failure is recorded and yields a default Reply, so the calling test runs on and its status
  // checks fail too.
  Reply call(std::string_view method, std::string_view path, std::string_view body = {}, Fields h = {}) {
    h.emplace_back("Host", "127.0.0.1");
    auto r = c->request(method, path, body, h);
    EXPECT_TRUE(r.ok()) << method << " " << path << ": " << (r.ok() ? "" : r.error().message());
    return r.ok() ? *r : Reply{};
  }
  // A body that does not parse is recorded as a failure and becomes a default Json, so callers can
  // go on without a check of their own.
  base::Json json(const Reply& r) {
    auto j = base::parseJSON(r.body);
    EXPECT_TRUE(j.ok()) << "not JSON: " << r.body;
    return j.ok() ? *j : base::Json();
  }
  base::Json state() { return json(call("GET", "/api/graphics")); }
  // For requests that must succeed: anything but 200 fails the test, with the path and both bodies
  // in the message.
  base::Json post(const std::string& path, const std::string& body) {
    Reply r = call("POST", path, body);
    EXPECT_EQ(r.status, 200) << path << " " << body << ": " << r.body;
    return json(r);
  }
  // The state without its clock, to compare two takes of it.
  static base::Json still(base::Json s) {
    // The clock moves between two answers, so leaving it in would make equal states compare as
    // different.
    s.erase("now");
    return s;
  }
};

TEST_F(GraphicsRoutes, BeforeAnyShow) {
  // Taken before the request and again after it, so the server's clock value must fall between the
  // two readings.
  const int64_t before = base::nowMs();
  Reply r = call("GET", "/api/graphics");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Cache-Control"), "no-store");
  base::Json s = json(r);
  std::vector<std::string> keys;
  for (auto& [k, v] : s.items()) keys.push_back(k);
  // Compared as a vector, so the order of the fields is checked along with their names.
  EXPECT_EQ(keys, (std::vector<std::string>{"kind", "title", "subtitle", "tournamentId", "matchId", "autoHideSec",
                                            "team", "scoreboard", "timeout", "visible", "generation", "shownAt",
                                            "hideAt", "now"}));
  EXPECT_EQ(s["kind"], "");
  EXPECT_EQ(s["visible"], false);
  EXPECT_EQ(s["generation"], 0);
  EXPECT_EQ(s["scoreboard"], true);
  EXPECT_EQ(s["timeout"], false);
  EXPECT_EQ(s["shownAt"], 0);
  EXPECT_EQ(s["hideAt"], 0);
  EXPECT_GE(int64_t(s["now"]), before);
  EXPECT_LE(int64_t(s["now"]), base::nowMs());
}

TEST_F(GraphicsRoutes, RefusedShowsChangeNothing) {
  // Puts a panel on air first, so that a refused request has something it could wrongly replace or
  // hide. This is generation 1.
  post("/api/graphics/show", R"({"kind":"lowerthird","title":"Nguyễn Văn A"})");
  StreamReader events(live.port());
  ASSERT_TRUE(events.open("/api/graphics/events").ok() && events.head().ok());
  // The stream opens with the current state. Reading that event away means that a later one can
  // only come from a change.
  ASSERT_TRUE(events.event().ok());
  const base::Json before = still(state());

  const std::string t = tournament;
  // One refusal per row: 400 for a body that does not decode into the request, 422 for one that
  // decodes but breaks a rule, 404 for a tournament or match that does not exist. The text is
  // compared exactly, with the newline that ends the reply.
  struct Case {
    std::string name, body;
    int status;
    std::string text;
  } cases[] = {
      {"undecodable", R"({"kind":)", 400, "bad json"},
      {"over the limit", R"({"kind":"standby","title":")" + std::string(17000, 'a') + "\"}", 400, "bad json"},
      {"a fraction of a second", R"({"kind":"standby","autoHideSec":1.5})", 400, "bad json"},
      {"a team as a text", R"({"kind":"lineup","team":"1"})", 400, "bad json"},
      {"unknown kind", R"({"kind":"Standby"})", 422, "invalid: unknown kind \"Standby\""},
      {"a title of 81", R"({"kind":"standby","title":")" + std::string(81, 'x') + "\"}", 422,
       "invalid: text too long"},
      {"auto-hide 601", R"({"kind":"standby","autoHideSec":601})", 422, "invalid: autoHideSec must be 0..600"},
      {"auto-hide -1", R"({"kind":"standby","autoHideSec":-1})", 422, "invalid: autoHideSec must be 0..600"},
      {"a match-up without its tournament", R"({"kind":"matchup","matchId":"m1"})", 422,
       "invalid: matchup needs a tournament"},
      {"a match-up without its match", R"({"kind":"matchup","tournamentId":")" + t + "\"}", 422,
       "invalid: matchup needs a match"},
      {"a line-up of team 2", R"({"kind":"lineup","team":2})", 422, "invalid: lineup needs team 0 or 1"},
      {"an unknown tournament", R"({"kind":"bracket","tournamentId":"nope"})", 404,
       "not found: tournament \"nope\""},
      {"an unknown match", R"({"kind":"matchup","tournamentId":")" + t + R"(","matchId":"nope"})", 404, "not found"},
  };
  for (const auto& k : cases) {
    // Toggle must refuse just as show does: none of these bodies names the lower third on air, so
    // toggle treats each as a show.
    for (std::string route : {"/api/graphics/show", "/api/graphics/toggle"}) {
      SCOPED_TRACE(k.name + " on " + route);
      Reply r = call("POST", route, k.body);
      EXPECT_EQ(r.status, k.status);
      EXPECT_EQ(r.body, k.text + "\n");
    }
  }
  // A number instead of a boolean, an array instead of an object, and JSON cut off in the middle.
  for (std::string body : {"{\"visible\":1}", "[true]", "{\"visible\":"}) {
    for (std::string route : {"/api/graphics/scoreboard", "/api/graphics/timeout"}) {
      SCOPED_TRACE(body + " on " + route);
      Reply r = call("POST", route, body);
      EXPECT_EQ(r.status, 400);
      EXPECT_EQ(r.body, "bad json\n");
    }
  }
  EXPECT_EQ(still(state()), before);
  EXPECT_FALSE(events.event(300ms).ok()) << "a refusal was published";

  // The same tournament panels pass once they name what exists.
  EXPECT_EQ(post("/api/graphics/show", R"({"kind":"bracket","tournamentId":")" + t + "\"}")["kind"], "bracket");
  base::Json s = post("/api/graphics/show", R"({"kind":"matchup","tournamentId":")" + t + R"(","matchId":")" + match +
                                                "\"}");
  EXPECT_EQ(s["matchId"], match);
  // The lower third was 1, the bracket 2 and the match-up 3, so the refusals in between used up no
  // generation.
  EXPECT_EQ(s["generation"], 3);
}

TEST_F(GraphicsRoutes, ToggleHidesOnlyThePanelOnAir) {
  const std::string t = tournament;
  // One toggle request and the state expected after it. The steps build on each other, so their
  // order cannot be changed without working out the later rows again.
  struct Step {
    std::string name, body;
    bool visible;
    std::string kind;
    int64_t team;
    int64_t generation;
  } steps[] = {
      {"shows the summary", R"({"kind":"summary"})", true, "summary", 0, 1},
      {"hides it", R"({"kind":"summary"})", false, "summary", 0, 1},
      {"shows it anew", R"({"kind":"summary"})", true, "summary", 0, 2},
      {"a lower third replaces it", R"({"kind":"lowerthird","title":"A"})", true, "lowerthird", 0, 3},
      {"another title still hides it", R"({"kind":"lowerthird","title":"B","autoHideSec":9})", false, "lowerthird",
       0, 3},
      {"line-up of team 0", R"({"kind":"lineup","team":0})", true, "lineup", 0, 4},
      {"line-up of team 1 switches", R"({"kind":"lineup","team":1})", true, "lineup", 1, 5},
      {"line-up of team 1 hides", R"({"kind":"lineup","team":1})", false, "lineup", 1, 5},
      {"standings", R"({"kind":"standings","tournamentId":")" + t + "\"}", true, "standings", 0, 6},
      {"another tournament's standings are another panel", R"({"kind":"standings","tournamentId":"nope"})", true,
       "standings", 0, 6},
  };
  // Generation counts shows and stays put on a hide. The summary goes on at 1, off still at 1, and
  // on again at 2; the lower third is then 3, the two line-ups 4 and 5, and the standings 6. A
  // different title does not make a different panel, but a different team or tournament does.
  for (const auto& k : steps) {
    SCOPED_TRACE(k.name);
    Reply r = call("POST", "/api/graphics/toggle", k.body);
    if (k.name.rfind("another tournament", 0) == 0) {
      // Not the panel on air, so a show: refused for its unknown tournament.
      EXPECT_EQ(r.status, 404);
      // The refusal carries no state, so it is fetched separately. The standings of step 6 must
      // still be on air.
      r = call("GET", "/api/graphics");
    } else {
      ASSERT_EQ(r.status, 200) << r.body;
    }
    base::Json s = json(r);
    EXPECT_EQ(s["visible"], k.visible);
    EXPECT_EQ(s["kind"], k.kind);
    EXPECT_EQ(s["team"], k.team);
    EXPECT_EQ(s["generation"], k.generation);
    // The lower third is hidden by a body with autoHideSec 9, so this also checks that a toggle
    // which hides sets no timer.
    if (!k.visible) {
      EXPECT_EQ(s["hideAt"], 0);
    }
  }
}

TEST_F(GraphicsRoutes, SwitchesAndHidePublishOnlyChanges) {
  StreamReader events(live.port());
  ASSERT_TRUE(events.open("/api/graphics/events").ok() && events.head().ok());
  // Drops the opening state, so the events counted below are those caused by the switches.
  ASSERT_TRUE(events.event().ok());

  base::Json first = post("/api/graphics/timeout", R"({"visible":true})");
  EXPECT_EQ(first["timeout"], true);
  // Setting a switch to the value it already has answers with an unchanged state, and must not
  // reach the stream.
  base::Json second = post("/api/graphics/timeout", R"({"visible":true})");
  EXPECT_EQ(still(second), still(first));
  // The first of the two requests accounts for this event; the wait that follows must find no
  // second one.
  auto e = events.event();
  ASSERT_TRUE(e.ok());
  EXPECT_EQ((*e)["timeout"], true);
  EXPECT_FALSE(events.event(300ms).ok()) << "the same switch twice published twice";

  // {} is off; the scoreboard switch is its own.
  EXPECT_EQ(post("/api/graphics/timeout", "{}")["timeout"], false);
  EXPECT_EQ(post("/api/graphics/scoreboard", R"({"visible":false})")["scoreboard"], false);
  EXPECT_EQ(post("/api/graphics/scoreboard", R"({"visible":null})")["scoreboard"], false);
  // Three requests but two events: timeout goes off, the scoreboard goes off, and the null reads
  // as off for a scoreboard that is off already.
  ASSERT_TRUE(events.event().ok());
  ASSERT_TRUE(events.event().ok());
  EXPECT_FALSE(events.event(300ms).ok());

  // Nothing on air: hiding answers the state and publishes nothing.
  base::Json hidden = post("/api/graphics/hide", "");
  EXPECT_EQ(hidden["visible"], false);
  EXPECT_FALSE(events.event(300ms).ok());
}

TEST_F(GraphicsRoutes, AutoHideAndAShowThatRacesIt) {
  StreamReader events(live.port());
  ASSERT_TRUE(events.open("/api/graphics/events").ok() && events.head().ok());
  ASSERT_TRUE(events.event().ok());

  base::Json s = post("/api/graphics/show", R"({"kind":"lowerthird","title":"A","autoHideSec":1})");
  // autoHideSec is in seconds and the state's times are in milliseconds, so 1 becomes 1000.
  EXPECT_EQ(int64_t(s["hideAt"]), int64_t(s["shownAt"]) + 1000);
  // The show itself is published first; the next event is the one the timer sends about a second
  // later, well inside the 3 s wait.
  ASSERT_TRUE(events.event().ok());
  auto off = events.event(3s);
  ASSERT_TRUE(off.ok()) << "the panel did not go off air by itself";
  EXPECT_EQ((*off)["visible"], false);
  EXPECT_EQ((*off)["hideAt"], 0);
  // Going off air by the timer keeps the generation, as a hide by request does.
  EXPECT_EQ((*off)["generation"], 1);

  // A show within the first one's time, without auto-hide, stays on air.
  post("/api/graphics/show", R"({"kind":"lowerthird","title":"B","autoHideSec":1})");
  // Half of the second panel's time has passed, so its hide is still pending when the third panel
  // replaces it.
  std::this_thread::sleep_for(500ms);
  post("/api/graphics/show", R"({"kind":"standby","title":"Nghỉ giữa hiệp"})");
  // Ends about 2 s after the second show, a full second past its hide time. Had the old timer
  // still acted, the stand-by panel would be off air by now.
  std::this_thread::sleep_for(1500ms);
  base::Json now = state();
  EXPECT_EQ(now["visible"], true);
  EXPECT_EQ(now["kind"], "standby");
  // The shows of A, B and the stand-by panel make three.
  EXPECT_EQ(now["generation"], 3);
}

TEST_F(GraphicsRoutes, TheSummaryFollowsTheLooksChoice) {
  // The manager is read directly here, since it lives in the same process as the server.
  auto* g = live.graphics.get();
  // Plays a match to its end: one game to 11 with a winning margin of 1, then eleven rallies for
  // team 0, so 11-0 decides it. An ASSERT inside leaves just this lambda, not the test.
  auto decide = [&] {
    Reply r = call("POST", "/api/command",
                   R"({"type":"set_config","config":{"sport":"badminton","gameTo":11,"bestOf":1,"winBy":1}})");
    ASSERT_EQ(r.status, 200) << r.body;
    for (int i = 0; i < 11; ++i) ASSERT_EQ(call("POST", "/api/command", R"({"type":"rally","team":0})").status, 200);
  };
  // Polls every 10 ms for up to 2 s, because the summary may go on or off air after the command
  // has been answered. The last call of pred gives the result even when time has run out.
  auto waitFor = [&](auto pred) {
    for (int i = 0; i < 200 && !pred(); ++i) std::this_thread::sleep_for(10ms);
    return pred();
  };

  // Off in the look: a decided match puts nothing on air.
  decide();
  // Proving that nothing happens needs a pause: without it a summary that came slightly late would
  // go unnoticed.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(g->Snapshot().generation, 0);

  ASSERT_EQ(call("POST", "/api/theme/flags", R"({"summaryAuto":true})").status, 200);
  // The first match ended while the choice was off, so a second one is decided with it on.
  decide();
  ASSERT_TRUE(waitFor([&] { return g->Snapshot().On("summary"); }));
  graphics::State on = g->Snapshot();
  // A default panel with just its kind set, so the comparison also shows that the automatic
  // summary carries no title, tournament or other extras.
  graphics::Panel summary;
  summary.kind = "summary";
  EXPECT_EQ(on.panel, summary);
  EXPECT_EQ(on.hideAt, 0);
  // Takes back the eleventh rally, which leaves 10-0 and an undecided match; the summary has to
  // leave the air without a hide request.
  ASSERT_EQ(call("POST", "/api/command", R"({"type":"undo"})").status, 200);
  EXPECT_TRUE(waitFor([&] { return !g->Snapshot().visible; }));
}

TEST_F(GraphicsRoutes, StreamsThatNeverReadDelayNoShow) {
  // Owns the readers for the whole test; letting one go early would change the connection count
  // checked at the end.
  std::vector<std::unique_ptr<StreamReader>> stalled;
  for (int i = 0; i < 20; ++i) {
    stalled.push_back(std::make_unique<StreamReader>(live.port()));
    ASSERT_TRUE(stalled.back()->open("/api/graphics/events", true).ok());
  }
  // The stalled streams and this client's own connection.
  ASSERT_TRUE(waitUntil([&] { return live.http->connections() == stalled.size() + 1; })) << live.http->connections();
  // The longest title accepted, as 81 characters are refused, which makes each published state as
  // large as a title can make it.
  const std::string title(80, 'x');
  // Each show has to be published to all twenty streams while none of them is being read, and must
  // still answer 200.
  for (int i = 0; i < 200; ++i) {
    Reply r = call("POST", "/api/graphics/show", R"({"kind":"lowerthird","title":")" + title + "\"}");
    ASSERT_EQ(r.status, 200) << r.body;
  }
  EXPECT_EQ(state()["generation"], 200);
  // A show that waited on a stalled writer would have been let go only once
  // the server gave that client up (its write timeout ends the stream):
  // every stream still open shows that none did.
  EXPECT_EQ(live.http->connections(), stalled.size() + 1);
}

}  // namespace
}  // namespace quarro::server
