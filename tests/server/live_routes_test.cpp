// The match, phone-access, settings, home and tournament routes through the
// real server on loopback. A request whose Host header names another
// machine counts as a remote client (the peer alone never makes it local),
// so the access rules are tested without leaving loopback.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "appsettings/settings.h"
#include "base/files.h"
#include "obs/client.h"
#include "obs/config.h"
#include "graphics/graphics.h"
#include "presets/presets.h"
#include "rosters/rosters.h"
#include "server/live_support.h"
#include "server/routes_phone.h"
#include "server/settings_reply.h"
#include "server/topics.h"
#include "sport/rules.h"
#include "theme/manager.h"

namespace quarro::server {
namespace {

using namespace std::chrono_literals;
using testing::FakeLink;
using testing::Fields;
using testing::HttpClient;
using testing::kLiveScorer;
using testing::kLiveToken;
using testing::LiveServer;
using testing::Reply;
using testing::StreamReader;

// Carries no token, so a route that answers this client is open to other machines, while a guarded
// one says 401.
const Fields kRemote = {{"Host", "quarro.test:8787"}};
// The same remote client with a token in the header. The scorer token gets a 401 or a 403
// depending on the route, so cases pass the token they need instead of sharing one constant.
Fields remoteWith(std::string token) { return {{"Host", "quarro.test:8787"}, {"X-ZUMRA-Token", std::move(token)}}; }

// Common fixture. SetUp prepares the server's parts but does not start it, so a test can still put
// its own stores into live.deps; start() must come after that and before the first call(), as it
// also creates the client.
struct LiveRoutes : ::testing::Test {
  LiveServer live;
  std::unique_ptr<HttpClient> c;

  void SetUp() override { live.make(); }
  void start() {
    live.start();
    c = std::make_unique<HttpClient>("127.0.0.1", live.port());
  }
  // Adds a loopback Host unless the case brings its own, which makes a plain call local and a
  // kRemote call remote. The header name is compared exactly, so a case must spell it "Host". A
  // transport error is recorded as a failure and gives an empty Reply, so the test runs on and its
  // later checks work on defaults.
  Reply call(const std::string& method, const std::string& path, const std::string& body = {}, Fields h = {}) {
    bool hasHost = false;
    for (auto& [k, v] : h) hasHost = hasHost || k == "Host";
    if (!hasHost) h.emplace_back("Host", "127.0.0.1");
    auto r = c->request(method, path, body, h);
    if (!r.ok()) {
      ADD_FAILURE() << method << " " << path << ": " << r.error().message();
      return {};
    }
    return *r;
  }
  // A body that does not parse fails the test with its text shown, and the caller goes on with an
  // empty value.
  base::Json json(const Reply& r) {
    auto j = base::parseJSON(r.body);
    if (!j.ok()) {
      ADD_FAILURE() << "not JSON: " << r.body;
      return {};
    }
    return *j;
  }
  // Sends a match command as the local client and returns the new state. The status is not checked
  // here, but a refusal is plain text such as "bad json", so json() reports it as a failure.
  base::Json cmd(const std::string& body) { return json(call("POST", "/api/command", body)); }
};

struct RouteCase {
  std::string name, method, path, body;
  Fields headers;
  int status;
  // Left empty, the body is not compared at all; a reply that must have an empty body therefore
  // needs its own check outside the table.
  std::string exactBody;  // when not empty
};

// Runs the rows in order against one server, so a row sees what the rows before it changed.
// Besides status and text, each reply must forbid caching, refusals and 404s included.
void runCases(LiveRoutes& t, const std::vector<RouteCase>& cases) {
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = t.call(c.method, c.path, c.body, c.headers);
    EXPECT_EQ(r.status, c.status) << r.body;
    if (!c.exactBody.empty()) {
      EXPECT_EQ(r.body, c.exactBody);
    }
    EXPECT_EQ(r.header("Cache-Control"), "no-store");
  }
}

TEST_F(LiveRoutes, MatchAndPhoneAccess) {
  start();
  // A second Access built from the same two tokens yields the code the running server accepts
  // below, so the remote code depends on the tokens and not on the instance.
  std::string code = server::Access(kLiveToken, kLiveScorer).remoteCode();
  // Used to show that a short link is matched by exact case: the lower-case code redirects, this
  // one is a 404.
  std::string upper = code;
  for (auto& ch : upper) ch = char(std::toupper(ch));
  // Well-formed JSON of 65567 bytes: 65536 letters and 31 bytes around them. Since the syntax is
  // right, the "bad json" it gets comes from its size. The 41-letter label in the table is small
  // enough to be parsed and is refused later, by the rules, with 422.
  std::string big = "{\"type\":\"set_label\",\"label\":\"" + std::string(65536, 'x') + "\"}";
  // The order matters: the scorer's rally gives the undo after it something to take back, and the
  // control token's label is the one checked after the table. A known token without the right gets
  // 403 on a command, an unknown or absent one 401. The row with the token in the query expects
  // 403, not 401, which shows that the query is read too.
  runCases(*this, {
      {"state", "GET", "/api/state", "", {}, 200, ""},
      {"sports", "GET", "/api/sports", "", kRemote, 200, ""},
      {"bad json", "POST", "/api/command", "{nope", {}, 400, "bad json\n"},
      {"body over the limit", "POST", "/api/command", big, {}, 400, "bad json\n"},
      {"refused command", "POST", "/api/command", "{\"type\":\"set_label\",\"label\":\"" + std::string(41, 'x') + "\"}",
       {}, 422, "invalid command: tên trận tối đa 40 ký tự\n"},
      {"remote without token", "POST", "/api/command", "{\"type\":\"rally\"}", kRemote, 401, "unauthorized\n"},
      {"remote with a wrong token", "POST", "/api/command", "{\"type\":\"rally\"}", remoteWith("a1b2c3d4e5f7"), 401,
       ""},
      {"scorer records a point", "POST", "/api/command", "{\"type\":\"rally\",\"team\":0}", remoteWith(kLiveScorer),
       200, ""},
      {"scorer may undo", "POST", "/api/command", "{\"type\":\"undo\"}", remoteWith(kLiveScorer), 200, ""},
      {"scorer may not rename", "POST", "/api/command", "{\"type\":\"set_label\",\"label\":\"x\"}",
       remoteWith(kLiveScorer), 403, "forbidden: the scorer link can only record points\n"},
      {"scorer token in the query", "POST", "/api/command?token=" + kLiveScorer, "{\"type\":\"set_label\"}", kRemote,
       403, ""},
      {"control token", "POST", "/api/command", "{\"type\":\"set_label\",\"label\":\"Bán kết\"}",
       remoteWith(kLiveToken), 200, ""},
      {"info needs control", "GET", "/api/info", "", kRemote, 401, "unauthorized\n"},
      {"info with the scorer token", "GET", "/api/info", "", remoteWith(kLiveScorer), 401, ""},
      {"info with control", "GET", "/api/info", "", remoteWith(kLiveToken), 200, ""},
      {"rotation needs control", "POST", "/api/scorer-token/rotate", "", kRemote, 401, ""},
      {"scorer short link", "GET", "/s/" + kLiveScorer, "", kRemote, 302, ""},
      {"wrong scorer link", "GET", "/s/a1b2c3d4e5f7", "", kRemote, 404, "404 page not found\n"},
      {"remote short link", "GET", "/r/" + code, "", kRemote, 302, ""},
      {"remote code in upper case", "GET", "/r/" + upper, "", kRemote, 404, "404 page not found\n"},
      {"no such route", "POST", "/api/state", "", {}, 404, "404 page not found\n"},
  });
  // The short links keep the long token out of the address a person types; the redirect puts it
  // in. The scorer code is the scorer token itself, whereas the remote code stands for the control
  // token.
  EXPECT_EQ(call("GET", "/s/" + kLiveScorer).header("Location"), "/scorer.html?token=" + kLiveScorer);
  EXPECT_EQ(call("GET", "/r/" + code).header("Location"), "/remote.html?token=" + kLiveToken);
  EXPECT_TRUE(std::regex_match(code, std::regex("[0-9a-f]{12}")));

  auto state = json(call("GET", "/api/state"));
  // The label of the last accepted rename, so the refused set_label commands around it left no
  // trace.
  EXPECT_EQ(state["state"]["label"], "Bán kết");
  EXPECT_EQ(state["version"], live.store->Snapshot().version);
  auto sports = json(call("GET", "/api/sports"));
  ASSERT_EQ(sports.size(), sport::List().size());
  EXPECT_EQ(sports[0]["id"], sport::List()[0].id);

  auto info = call("GET", "/api/info");
  EXPECT_EQ(info.header("Content-Type"), "application/json");
  std::string keys;
  // Kept in a named variable because items() refers to the document it was called on; looping over
  // json(info).items() directly would leave the loop with a destroyed temporary.
  auto infoJSON = json(info);
  for (auto& [k, v] : infoJSON.items()) keys += k + " ";
  // One string checks the set of keys and their order together, so an added, dropped or moved key
  // fails here.
  EXPECT_EQ(keys, "mobileLinks port remoteLinks scorerLinks scorerToken token ");
  EXPECT_EQ(json(info)["token"], kLiveToken);
  EXPECT_EQ(json(info)["scorerToken"], kLiveScorer);
  EXPECT_EQ(json(info)["port"], "8787");
}

TEST(PhoneInfo, LinksPerAddressAndEmptyLists) {
  // Calls the builder directly with made-up addresses, as the real ones differ per machine. Two
  // addresses give two links in each list, in the order passed; the control link carries the full
  // token, the other two the short codes.
  auto j = phoneInfo({"192.168.1.5", "10.0.0.2"}, "8787", "tok", "sc", "rc");
  EXPECT_EQ(base::dumpJSON(j),
            "{\"mobileLinks\":[\"http://192.168.1.5:8787/control.html?token=tok\",\"http://10.0.0.2:8787/"
            "control.html?token=tok\"],\"port\":\"8787\",\"remoteLinks\":[\"http://192.168.1.5:8787/r/rc\",\"http://"
            "10.0.0.2:8787/r/rc\"],\"scorerLinks\":[\"http://192.168.1.5:8787/s/sc\",\"http://10.0.0.2:8787/s/"
            "sc\"],\"scorerToken\":\"sc\",\"token\":\"tok\"}");
  // With no address the lists must be present as empty arrays, not left out or null.
  EXPECT_EQ(base::dumpJSON(phoneInfo({}, "8787", "tok", "sc", "rc")),
            "{\"mobileLinks\":[],\"port\":\"8787\",\"remoteLinks\":[],\"scorerLinks\":[],\"scorerToken\":\"sc\","
            "\"token\":\"tok\"}");
  // A machine with no network may give an empty list, in which case nothing is checked. Searching
  // backwards from position 0 looks at the start of the text alone, so 0 would mean a loopback
  // address.
  for (auto& ip : lanIPs()) {
    EXPECT_TRUE(std::regex_match(ip, std::regex("[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+"))) << ip;
    EXPECT_NE(ip.rfind("127.", 0), 0u) << ip;
  }
}

TEST_F(LiveRoutes, RotationEndsTheOldScorerLink) {
  start();
  // Sent from loopback without a token; the table in the first test shows the same request from a
  // remote client refused.
  auto r = call("POST", "/api/scorer-token/rotate");
  ASSERT_EQ(r.status, 200);
  std::string fresh = json(r)["scorerToken"];
  EXPECT_TRUE(std::regex_match(fresh, std::regex("[0-9a-f]{12}")));
  EXPECT_NE(fresh, kLiveScorer);
  // An exact comparison: the file holds the twelve characters and nothing more, not even a
  // newline.
  EXPECT_EQ(*base::readFile(live.dir.path() / "scorer-token"), fresh);
  // Both ways of using the old token must end: its short link is a 404 and its command a 401, the
  // answer for an unknown token, not the 403 a scorer gets for doing too much.
  runCases(*this, {
      {"old short link", "GET", "/s/" + kLiveScorer, "", kRemote, 404, "404 page not found\n"},
      {"new short link", "GET", "/s/" + fresh, "", kRemote, 302, ""},
      {"old scorer token", "POST", "/api/command", "{\"type\":\"undo\"}", remoteWith(kLiveScorer), 401, ""},
      {"new scorer token", "POST", "/api/command", "{\"type\":\"rally\",\"team\":1}", remoteWith(fresh), 200, ""},
  });
}

// Rotations at once: whichever wins, the file and memory agree.
TEST_F(LiveRoutes, ConcurrentRotationsAgreeWithTheFile) {
  // Works on Access itself, without the server, so that 8 threads doing 20 rotations each, 160 in
  // all, meet with as little between them as possible.
  server::Access access(kLiveToken, kLiveScorer);
  access.setScorerTokenFile(live.deps.ScorerTokenFile);
  std::vector<std::thread> ts;
  for (int i = 0; i < 8; ++i)
    ts.emplace_back([&] {
      for (int k = 0; k < 20; ++k) (void)access.rotateScorerToken();
    });
  for (auto& t : ts) t.join();
  // Compared after the threads have joined. If storing the token and writing the file were
  // separate steps, two rotations could finish them in opposite orders and leave the file with one
  // token and memory with the other; after a restart the scorer's link would then stop working.
  EXPECT_EQ(*base::readFile(live.dir.path() / "scorer-token"), access.scorerToken());
}

TEST_F(LiveRoutes, ServeClockFollowsTheLook) {
  // The test owns the manager and the server gets a bare pointer, which has to be in live.deps
  // before start().
  auto look = std::move(theme::Manager::Open(live.dir.path()).value());
  live.deps.Theme = look.get();
  start();
  struct Case {
    std::string name;
    bool serveClock, manual, running;
  };
  // The serve clock starts by itself on a rally when it is enabled and not manual. Manual keeps
  // the clock but leaves starting it to a person, so both remaining rows expect it not to run.
  for (auto& k : std::vector<Case>{{"on", true, false, true}, {"manual", true, true, false}, {"off", false, false, false}}) {
    SCOPED_TRACE(k.name);
    theme::Settings s = look->Get().settings;
    s.serveClock = k.serveClock;
    s.serveClockManual = k.manual;
    ASSERT_TRUE(look->Set(s).ok());
    auto st = cmd("{\"type\":\"rally\",\"team\":0}");
    // Stays false when the state has no serve clock at all, so a missing clock and a stopped one
    // count the same.
    bool running = false;
    for (auto& clk : st["state"]["clocks"])
      if (clk["id"] == "serve") running = clk["running"];
    EXPECT_EQ(running, k.running);
    // The three rows share one match. Without the reset, the clock started by the first row could
    // still be running when the second one looks.
    cmd("{\"type\":\"clock_reset\",\"clock\":\"serve\"}");
  }
}

TEST_F(LiveRoutes, TeamProfilesFollowTheNames) {
  auto ro = rosters::Store::Open(live.dir.path());
  ASSERT_TRUE(ro.ok());
  live.deps.Rosters = ro->get();
  start();
  // Builds the JSON by joining text without escaping, so a name with a quote or a backslash would
  // break the body.
  auto names = [](std::string a, std::string b) {
    return "{\"type\":\"set_names\",\"teams\":[{\"name\":\"" + a + "\",\"players\":[]},{\"name\":\"" + b +
           "\",\"players\":[]}]}";
  };
  cmd(names("Hà Nội", "Sài Gòn"));
  auto st = cmd("{\"type\":\"set_profile\",\"team\":0,\"color\":\"#112233\",\"short\":\"HN\"}");
  EXPECT_EQ(st["state"]["teams"][0]["color"], "#112233");
  // Asked for in lower case although the team was named "Hà Nội": the lookup ignores case,
  // accented letters included.
  auto entry = (*ro)->Get("hà nội");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->color, "#112233");
  EXPECT_EQ(entry->shortName, "HN");
  // The coach and squad arrive by another command than the colour but land in the same remembered
  // entry, which is why all of them come back together further down.
  cmd("{\"type\":\"set_squad\",\"team\":0,\"payload\":{\"coach\":\"Thầy Park\",\"players\":[{\"number\":7,\"name\":\"An\"}]}}");
  EXPECT_EQ((*ro)->Get("Hà Nội")->coach, "Thầy Park");

  // Case and spacing are no change: the profile stays.
  st = cmd(names("  HÀ   nội ", "Sài Gòn"));
  EXPECT_EQ(st["state"]["teams"][0]["color"], "#112233");
  EXPECT_EQ(st["state"]["teams"][0]["coach"], "Thầy Park");
  // A new name clears the side, then a remembered one fills it.
  st = cmd(names("Đà Nẵng", "Sài Gòn"));
  EXPECT_EQ(st["state"]["teams"][0]["color"], "");
  EXPECT_EQ(st["state"]["teams"][0]["squad"].size(), 0u);
  st = cmd(names("Hà Nội", "Sài Gòn"));
  EXPECT_EQ(st["state"]["teams"][0]["color"], "#112233");
  EXPECT_EQ(st["state"]["teams"][0]["short"], "HN");
  EXPECT_EQ(st["state"]["teams"][0]["coach"], "Thầy Park");
  EXPECT_EQ(st["state"]["teams"][0]["squad"][0]["name"], "An");
  // A side with no name is not remembered.
  size_t before = (*ro)->size();
  cmd(names("", "Sài Gòn"));
  cmd("{\"type\":\"set_profile\",\"team\":0,\"color\":\"#445566\"}");
  EXPECT_EQ((*ro)->size(), before);
}

TEST_F(LiveRoutes, SummaryGoesOnAirWhenDecidedAndOffOnUndo) {
  auto look = std::move(theme::Manager::Open(live.dir.path()).value());
  theme::FlagChange summaryOn;
  summaryOn.summaryAuto = true;
  ASSERT_TRUE(look->ChangeFlags(summaryOn).ok());
  live.deps.Theme = look.get();
  start();
  auto* g = live.graphics.get();
  // The shortest match to decide: one game to 11 with a lead of one enough, so eleven rallies for
  // team 0 end it at 11-0.
  cmd("{\"type\":\"set_config\",\"config\":{\"sport\":\"badminton\",\"gameTo\":11,\"bestOf\":1,\"winBy\":1}}");
  base::Json st;
  for (int i = 0; i < 11; ++i) st = cmd("{\"type\":\"rally\",\"team\":0}");
  ASSERT_EQ(st["state"]["winner"], 0);
  // The panel is shown apart from the command's reply, so the state is polled every 10 ms for up
  // to about 2 seconds instead of being checked once.
  ASSERT_TRUE([&] {
    for (int i = 0; i < 200 && !g->Snapshot().On("summary"); ++i) std::this_thread::sleep_for(10ms);
    return g->Snapshot().On("summary");
  }());
  int64_t gen = g->Snapshot().generation;
  cmd("{\"type\":\"undo\"}");
  for (int i = 0; i < 200 && g->Snapshot().visible; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(g->Snapshot().visible);
  // Decided again, then reopened while another panel is on air: that one stays.
  cmd("{\"type\":\"rally\",\"team\":0}");
  for (int i = 0; i < 200 && g->Snapshot().generation == gen; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(g->Snapshot().On("summary"));
  graphics::Panel p;
  p.kind = "standby";
  ASSERT_TRUE(g->Show(p).ok());
  cmd("{\"type\":\"undo\"}");
  // That nothing happens cannot be waited for, so the test gives a wrongful hide 100 ms to show
  // itself before checking that the standby panel is still there.
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(g->Snapshot().On("standby"));
}

struct SettingsRoutes : LiveRoutes {
  std::unique_ptr<appsettings::Store> settings;
  std::unique_ptr<presets::Store> presets;
  FakeLink link;
  // Grows over a whole test, so a check for one request compares it with the value from before
  // that request.
  int hookCalls = 0;
  void SetUp() override {
    LiveRoutes::SetUp();
    settings = std::move(appsettings::Store::Open(live.dir.path()).value());
    presets = std::move(presets::Store::Open(live.dir.path()).value());
    AppDeps app;
    app.Settings = settings.get();
    app.Version = "0.14.0";
    app.DataDir = live.dir.path().string();
    app.Apply = [this](const appsettings::Settings&, const appsettings::Settings&) { ++hookCalls; };
    app.Test = [](const base::Context&, const appsettings::OBS& o, bool discover) -> base::Result<std::string> {
      if (discover) return base::Error::make(obs::ErrNoConfig);
      if (o.password == "sai") return base::Error::make(obs::ErrPasswordRejected);
      if (o.host == "10.9.9.9") return base::Error::make(base::ErrIO, "dial: refused");
      return std::string("5.4.2");
    };
    live.deps.App = app;
    live.deps.Presets = presets.get();
    live.deps.Quit = [this] { quit = true; };
  }
  // Atomic because the quit callback may set it on another thread while the test polls it.
  std::atomic<bool> quit{false};
};

// A program listening on loopback offers no phone link, whatever addresses
// the machine has, and says why in its settings.
TEST_F(SettingsRoutes, LoopbackListenerOffersNoLinks) {
  // A fresh AppDeps with just the two fields this test is about; being assigned before start(), it
  // replaces the one from SetUp.
  AppDeps app;
  app.Settings = settings.get();
  app.LoopbackOnly = true;
  live.deps.App = app;
  start();
  auto info = json(call("GET", "/api/info"));
  for (const char* list : {"mobileLinks", "remoteLinks", "scorerLinks"}) {
    EXPECT_EQ(info[list], base::Json::array()) << list;
  }
  // The local page still gets its token: what is withheld is the links, not control from this
  // machine.
  EXPECT_EQ(info["token"], kLiveToken);
  EXPECT_EQ(json(call("GET", "/api/settings"))["app"]["loopbackOnly"], true);
}

TEST_F(SettingsRoutes, ReplyShape) {
  start();
  auto r = call("GET", "/api/settings");
  ASSERT_EQ(r.status, 200);
  auto j = json(r);
  std::string keys;
  for (auto& [k, v] : j.items()) keys += k + " ";
  // These keys are not in alphabetical order, so the string also checks that the reply keeps the
  // order it was written in.
  EXPECT_EQ(keys, "settings dock obs app sports hotkeys hotkeysSport globalFailed globalReserved ");
  // The fixture provides no dock installer, and the reply says so with a state and a sentence
  // instead of leaving the object out.
  EXPECT_EQ(base::dumpJSON(j["dock"]), "{\"state\":\"unavailable\",\"message\":\"Dock không khả dụng.\",\"obsOpen\":false}");
  EXPECT_EQ(j["obs"]["state"], "unavailable");
  EXPECT_EQ(base::dumpJSON(j["app"]),
            "{\"version\":\"0.14.0\",\"dataDir\":" + base::dumpJSON(base::Json(live.dir.path().string())) +
                ",\"port\":\"8787\",\"platform\":\"linux\",\"loopbackOnly\":false}");
  EXPECT_EQ(j["hotkeysSport"], live.store->Snapshot().state.config.sport);
  EXPECT_EQ(base::dumpJSON(j["hotkeys"][0]),
            "{\"id\":\"point0\",\"label\":\"Cộng điểm đội A\",\"group\":\"Cộng điểm\",\"default\":\"A\",\"key\":\"A\"}");
  EXPECT_EQ(j["globalFailed"], base::Json::array());
  EXPECT_EQ(j["globalReserved"], base::Json::array());
  // Of the failed keys, those the desktop keeps are named apart, in order.
  live.globalKeys.SetFailed({"Ctrl+Alt+F5", "Ctrl+Alt+B", "Ctrl+Alt+F1"});
  auto failed = json(call("GET", "/api/settings"));
  EXPECT_EQ(failed["globalFailed"], base::Json::array({"Ctrl+Alt+F5", "Ctrl+Alt+B", "Ctrl+Alt+F1"}));
  EXPECT_EQ(failed["globalReserved"], base::Json::array({"Ctrl+Alt+F5", "Ctrl+Alt+F1"}));
  // The settings are closed to a remote client without a token, yet the bare version below is open
  // to it.
  EXPECT_EQ(call("GET", "/api/settings", "", kRemote).status, 401);
  EXPECT_EQ(base::dumpJSON(json(call("GET", "/api/version", "", kRemote))), "{\"version\":\"0.14.0\"}");
}

TEST_F(SettingsRoutes, SavesChecksAndWakeUps) {
  start();
  std::string sportId = live.store->Snapshot().state.config.sport;
  struct Case {
    std::string name, body;
    int status;
    std::string error;  // exact text of a refusal
    // Two separate effects of a save: bump is the wake-up of the hub's listeners, hook the call of
    // Apply. closeToTray needs the hook alone, since nothing the listeners show depends on it
    // here; a save that changes nothing has neither.
    bool bump, hook;
  };
  // The rows build on each other in one store. After point0 is unbound, binding point1 to Z is
  // refused because undo still has Z by default: a clash is judged on the keys in force, defaults
  // included, not just on those stored.
  std::vector<Case> cases = {
      {"empty change", "{}", 200, "", false, false},
      {"only closeToTray", "{\"closeToTray\":false}", 200, "", false, true},
      {"only dockLayout", "{\"dockLayout\":\"columns\"}", 200, "", true, true},
      {"unbind point0", "{\"hotkeys\":{\"point0\":\"\"}}", 200, "", true, true},
      {"default of another row", "{\"hotkeys\":{\"point1\":\"Z\"}}", 422,
       "Phím Z đang dùng cho \"Cộng điểm đội B\" và \"Hoàn tác\". Mỗi phím chỉ gán cho một thao tác.", false, false},
      {"unknown action", "{\"hotkeys\":{\"nope\":\"X\"}}", 422, "Thao tác phím tắt không hợp lệ.", false, false},
      {"unusable key", "{\"hotkeys\":{\"point1\":\"Ctrl+\"}}", 422,
       "Phím này không dùng được. Chỉ nhận chữ, số, F1-F12, Space, có thể kèm Ctrl/Alt/Shift.", false, false},
      {"unknown default sport", "{\"defaultSport\":\"chess\"}", 422, "Môn thể thao không hợp lệ.", false, false},
      {"bad OBS port", "{\"obs\":{\"mode\":\"manual\",\"host\":\"localhost\",\"port\":0}}", 422,
       "cổng OBS phải từ 1 đến 65535", false, false},
      {"wrong type", "{\"phoneControl\":\"yes\"}", 400, "bad json", false, false},
      {"clear default sport", "{\"defaultSport\":\"\"}", 200, "", false, false},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.name);
    // Taken before the request, so that it fires for a wake-up caused by this row and not by an
    // earlier one.
    auto wake = live.srv->hub().next();
    int hooks = hookCalls;
    auto r = call("PUT", "/api/settings", k.body);
    EXPECT_EQ(r.status, k.status) << r.body;
    if (!k.error.empty()) {
      EXPECT_EQ(r.body, k.error + "\n");
    }
    EXPECT_EQ(wake->fired(), k.bump);
    EXPECT_EQ(hookCalls - hooks, k.hook ? 1 : 0);
  }
  auto j = json(call("GET", "/api/settings"));
  // An empty text is a stored choice meaning no key, so it is shown as it is and the default A
  // does not come back.
  EXPECT_EQ(j["hotkeys"][0]["key"], "");
  EXPECT_EQ(j["settings"]["dockLayout"], "columns");
  // null restores the default; a reset drops every key of the sport.
  j = json(call("PUT", "/api/settings", "{\"hotkeys\":{\"point0\":null,\"undo\":\"X\"}}"));
  EXPECT_EQ(j["hotkeys"][0]["key"], "A");
  EXPECT_EQ(j["hotkeys"][2]["key"], "X");
  j = json(call("PUT", "/api/settings", "{\"hotkeysReset\":true}"));
  EXPECT_EQ(j["hotkeys"][2]["key"], "Z");
  // After the reset the sport has no entry at all, which is different from an entry holding the
  // default keys.
  EXPECT_FALSE(settings->Get().KeysFor(sportId).has_value());
  // Global keys: the keys in force that cannot collide with typing, only
  // while both switches are on; plain letters stay inside OBS.
  EXPECT_TRUE(live.srv->GlobalHotkeys().empty());
  // Both bindings qualify, one through its modifiers and the other as a function key. The defaults
  // in force before, such as A and Z, did not, hence the empty list above.
  call("PUT", "/api/settings", "{\"hotkeys\":{\"point0\":\"Ctrl+Alt+A\",\"undo\":\"F5\"}}");
  EXPECT_EQ(live.srv->GlobalHotkeys(), (std::vector<std::string>{"Ctrl+Alt+A", "F5"}));
  call("PUT", "/api/settings", "{\"hotkeysGlobal\":false}");
  EXPECT_TRUE(live.srv->GlobalHotkeys().empty());
}

// Saves at once that each bind a free key to a different action: one wins,
// never both, so no key is stored twice for the sport.
// A save the disk refuses is one sentence for the operator; a value the
// settings refuse keeps its own text even then, as it is checked first.
TEST_F(SettingsRoutes, ASaveThatCannotBeWrittenIsOneSentence) {
  start();
  const std::filesystem::path file = live.dir.path() / "settings.json";
  std::filesystem::remove_all(file);
  // A directory with something in it stands where the file belongs, so it can neither be opened
  // for writing nor replaced by a rename. Unlike a removed write permission, this also stops a
  // test run as root.
  std::filesystem::create_directories(file / "in the way");
  struct Case {
    std::string name, body;
    int status;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"a change", "{\"closeToTray\":false}", 500, "Không lưu được cài đặt."},
      {"a refused value", "{\"obs\":{\"mode\":\"manual\",\"host\":\"localhost\",\"port\":0}}", 422,
       "cổng OBS phải từ 1 đến 65535"},
      {"a body that is no settings", "{\"closeToTray\":1}", 400, "bad json"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto r = call("PUT", "/api/settings", k.body);
    EXPECT_EQ(r.status, k.status);
    EXPECT_EQ(r.body, k.text + "\n");
  }
  // A failed save must leave no half-done change: the hook is not called and the setting read back
  // still has its old value, although the request asked for false.
  EXPECT_EQ(hookCalls, 0);
  EXPECT_EQ(json(call("GET", "/api/settings"))["settings"]["closeToTray"], true);
}

TEST_F(SettingsRoutes, ConcurrentSavesNeverStoreAClash) {
  start();
  std::string sportId = live.store->Snapshot().state.config.sport;
  for (int round = 0; round < 10; ++round) {
    // Frees F9 again, so each round starts from the defaults and both threads have a fair chance
    // at it.
    call("PUT", "/api/settings", "{\"hotkeysReset\":true}");
    std::vector<std::thread> ts;
    std::atomic<int> ok{0};
    for (auto action : {"point0", "point1"})
      ts.emplace_back([&, action] {
        // Each thread has its own client, so the two requests travel on separate connections and
        // can overlap in the server.
        HttpClient own("127.0.0.1", live.port());
        auto r = own.request("PUT", "/api/settings", std::string("{\"hotkeys\":{\"") + action + "\":\"F9\"}}",
                             {{"Host", "127.0.0.1"}});
        if (r.ok() && r->status == 200) ++ok;
      });
    for (auto& t : ts) t.join();
    // The save that comes second has to be checked against what the first one stored. Were both
    // checked against the old settings, both would get 200 and F9 would end up on two actions.
    EXPECT_EQ(ok.load(), 1);
    auto keys = settings->Get().KeysFor(sportId).value_or(appsettings::KeyMap{});
    int f9 = 0;
    for (auto& [id, k] : keys) f9 += k == "F9";
    EXPECT_EQ(f9, 1);
  }
}

TEST_F(SettingsRoutes, OBSConnectionTest) {
  start();
  struct Case {
    std::string name, body, reply;
  };
  // An empty reply marks a row where the wording is left open: the answer must be ok:false with a
  // message that does not begin with the bare error kind, "invalid". A failed connection is still
  // a 200, as the request itself was answered.
  std::vector<Case> cases = {
      {"invalid form", "{\"mode\":\"manual\",\"host\":\"\",\"port\":4455}", ""},
      {"auto without OBS settings", "{\"mode\":\"auto\"}",
       "{\"message\":\"Chưa tìm thấy cấu hình OBS trên máy này. Hãy cài và mở OBS một lần.\",\"ok\":false}"},
      {"password refused", "{\"mode\":\"manual\",\"host\":\"127.0.0.1\",\"port\":4455,\"password\":\"sai\"}",
       "{\"message\":\"OBS từ chối mật khẩu.\",\"ok\":false}"},
      {"no answer", "{\"mode\":\"manual\",\"host\":\"10.9.9.9\",\"port\":4455}",
       "{\"message\":\"Không kết nối được. Hãy kiểm tra OBS đang mở và đã bật điều khiển từ xa.\",\"ok\":false}"},
      {"connected", "{\"mode\":\"manual\",\"host\":\"127.0.0.1\",\"port\":4455}",
       "{\"message\":\"Kết nối OBS thành công.\",\"ok\":true,\"version\":\"5.4.2\"}"},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto r = call("POST", "/api/settings/obs/test", k.body);
    EXPECT_EQ(r.status, 200);
    if (k.reply.empty()) {
      EXPECT_EQ(json(r)["ok"], false);
      EXPECT_FALSE(std::string(json(r)["message"]).starts_with("invalid")) << r.body;
    } else {
      EXPECT_EQ(r.body, k.reply + "\n");
    }
  }
  // The body is 5002 bytes and would be a valid empty object once the spaces are skipped, so the
  // 400 is due to its length.
  EXPECT_EQ(call("POST", "/api/settings/obs/test", std::string(5000, ' ') + "{}").status, 400);
}

// Bodies the connection test cannot use: each gets its answer, nothing is
// tested against OBS, and the settings file stays as it was.
TEST_F(SettingsRoutes, OBSConnectionTestBadBodiesLeaveTheSettingsAlone) {
  int tests = 0;
  AppDeps app;
  app.Settings = settings.get();
  // Counts the calls, so the test can show that none of the bodies below got as far as a
  // connection attempt.
  app.Test = [&tests](const base::Context&, const appsettings::OBS&, bool) -> base::Result<std::string> {
    ++tests;
    return std::string("5.4.2");
  };
  live.deps.App = app;
  start();
  // Stores a working configuration with a password first; without it, a test request that
  // overwrote the settings would have nothing to damage.
  ASSERT_EQ(call("PUT", "/api/settings", "{\"obs\":{\"mode\":\"manual\",\"host\":\"127.0.0.1\",\"port\":4460,"
                                          "\"password\":\"kept\"}}")
                .status,
            200);
  const std::string file = *base::readFile(settings->path());
  ASSERT_FALSE(file.empty());
  struct Case {
    std::string name, body;
    int status;
    std::string bodyStart;
  };
  // A body that cannot be read as the form is a 400, while a readable form with a bad value, such
  // as port 0, is a 200 with ok:false and a message for the operator.
  const std::vector<Case> cases = {
      {"cut JSON", "{", 400, "bad json"},
      {"over 4096 bytes", "{\"host\":\"" + std::string(5000, 'a') + "\"}", 400, ""},
      {"port as text", "{\"mode\":\"manual\",\"host\":\"127.0.0.1\",\"port\":\"4455\"}", 400, "bad json"},
      {"port 0", "{\"mode\":\"manual\",\"host\":\"127.0.0.1\",\"port\":0}", 200, "{\"message\":"},
      {"host with a scheme", "{\"mode\":\"manual\",\"host\":\"http://127.0.0.1\",\"port\":4455}", 200,
       "{\"message\":"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = call("POST", "/api/settings/obs/test", c.body);
    EXPECT_EQ(r.status, c.status) << r.body;
    EXPECT_TRUE(r.body.starts_with(c.bodyStart)) << r.body;
    if (r.status == 200) {
      EXPECT_EQ(json(r)["ok"], false) << r.body;
      EXPECT_FALSE(std::string(json(r)["message"]).starts_with("invalid")) << r.body;
    }
  }
  EXPECT_EQ(tests, 0);
  // The file is compared as text and the store separately, so neither a rewrite on disk nor a
  // change in memory alone would go unnoticed.
  EXPECT_EQ(*base::readFile(settings->path()), file);
  EXPECT_EQ(settings->Get().obs.password, "kept");
}

// The built-in test, without the seam, against a loopback port nobody serves.
TEST_F(LiveRoutes, BuiltInOBSTestReportsNoConnection) {
  auto st = appsettings::Store::Open(live.dir.path());
  AppDeps app;
  app.Settings = st->get();
  live.deps.App = app;
  start();
  int closedPort;
  {
    // Port "0" lets the system pick a free port. The probe is destroyed at the end of the block,
    // and its number is then a port where a connection should be refused at once.
    server::HttpServer probe([](Request&) { return Target{}; }, HttpOptions{"127.0.0.1", "0"});
    ASSERT_TRUE(probe.Listen().ok());
    closedPort = probe.port();
  }
  auto r = call("POST", "/api/settings/obs/test",
                "{\"mode\":\"manual\",\"host\":\"127.0.0.1\",\"port\":" + std::to_string(closedPort) + "}");
  EXPECT_EQ(r.body,
            "{\"message\":\"Không kết nối được. Hãy kiểm tra OBS đang mở và đã bật điều khiển từ "
            "xa.\",\"ok\":false}\n");
}

TEST_F(SettingsRoutes, HomeSportSwitchAndQuit) {
  live.deps.OBS = &link;
  start();
  std::string current = live.store->Snapshot().state.config.sport;
  // Picks a sport that differs from the one the match has, so the test does not depend on the
  // default sport.
  std::string other = current == "badminton" ? "volleyball" : "badminton";
  cmd("{\"type\":\"rally\",\"team\":0}");  // under way
  // With a rally played, asking for the current sport changes nothing and is fine, another sport
  // is a 409, and force goes through. Force does not stand in for the control token: the remote
  // row sends it and still gets 401. The rows before the forced one must not switch the sport, or
  // it would answer changed:false.
  runCases(*this, {
      {"unknown sport", "POST", "/api/home/sport", "{\"sport\":\"chess\"}", {}, 422, "unknown sport\n"},
      {"same sport while playing", "POST", "/api/home/sport", "{\"sport\":\"" + current + "\"}", {}, 200,
       "{\"changed\":false}\n"},
      {"in progress", "POST", "/api/home/sport", "{\"sport\":\"" + other + "\"}", {}, 409,
       "{\"error\":\"match_in_progress\"}\n"},
      {"needs control", "POST", "/api/home/sport", "{\"sport\":\"" + other + "\",\"force\":true}", kRemote, 401, ""},
      {"forced", "POST", "/api/home/sport", "{\"sport\":\"" + other + "\",\"force\":true}", {}, 200,
       "{\"changed\":true}\n"},
      {"bad json", "POST", "/api/home/sport", "{\"sport\":1}", {}, 400, "bad json\n"},
      {"install without an installer", "POST", "/api/dock/install", "", {}, 404, ""},
      {"OBS status", "GET", "/api/obs", "", kRemote, 200, ""},
  });
  auto snap = live.store->Snapshot();
  EXPECT_EQ(snap.state.config.sport, other);
  // The switch starts the new sport with the default team names, and the single sync counted below
  // belongs to the one switch that was made.
  EXPECT_EQ(snap.state.teams[0].name, "ĐỘI A");
  EXPECT_EQ(snap.state.teams[1].name, "ĐỘI B");
  EXPECT_EQ(link.syncs, 1);
  EXPECT_EQ(json(call("GET", "/api/obs"))["state"], "connected");

  EXPECT_FALSE(quit);
  auto r = call("POST", "/api/quit");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "{\"quitting\":true}\n");
  // The reply comes first and the quit callback may run after it, so the flag is polled for up to
  // about a second.
  for (int i = 0; i < 200 && !quit; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(quit);
}

TEST_F(SettingsRoutes, DefaultSportAtStart) {
  std::string current = live.store->Snapshot().state.config.sport;
  std::string other = current == "badminton" ? "volleyball" : "badminton";
  ASSERT_TRUE(settings->Update([&](appsettings::Settings& s) { s.defaultSport = other; }).status.ok());
  // The sport starts from its remembered configuration.
  auto remembered = sport::Get(other)->Info().defaults;
  remembered.sport = other;
  remembered.gameTo = 15;
  ASSERT_TRUE(presets->Save(remembered).ok());
  // Called directly on a built server, without start(), as no request is needed to see its effect
  // on the match.
  live.build().ApplyDefaultSport();
  EXPECT_EQ(live.store->Snapshot().state.config.sport, other);
  // The 15 comes from the saved preset: the sport's own defaults were copied and given this value
  // before saving, so it shows which of the two was used.
  EXPECT_EQ(live.store->Snapshot().state.config.gameTo, 15);
  EXPECT_EQ(live.store->Snapshot().state.teams[0].name, "ĐỘI A");
  // A match under way keeps its sport.
  sport::Command c;
  c.type = "rally";
  // One recorded point is enough for the match to count as under way, so the changed default below
  // is not applied.
  ASSERT_TRUE(live.store->Apply(c).ok());
  ASSERT_TRUE(settings->Update([&](appsettings::Settings& s) { s.defaultSport = current; }).status.ok());
  live.build().ApplyDefaultSport();
  EXPECT_EQ(live.store->Snapshot().state.config.sport, other);
}

TEST_F(LiveRoutes, MatchStreamStartsWithTheCurrentSnapshot) {
  start();
  StreamReader s(live.port());
  ASSERT_TRUE(s.open("/api/events").ok());
  ASSERT_TRUE(s.head().ok());
  // Arrives before any command is sent, so a page that connects late has the full state at once
  // and need not wait for the next change.
  auto first = s.event();
  ASSERT_TRUE(first.ok());
  EXPECT_EQ((*first)["version"], live.store->Snapshot().version);
  cmd("{\"type\":\"set_label\",\"label\":\"Chung kết\"}");
  auto next = s.event();
  ASSERT_TRUE(next.ok());
  EXPECT_EQ((*next)["state"]["label"], "Chung kết");
}

// With phone control off a remote client gets no stream either; the check
// is made when the stream starts.
TEST_F(SettingsRoutes, GateAppliesToStreams) {
  ASSERT_TRUE(settings->Update([](appsettings::Settings& s) { s.phoneControl = false; }).status.ok());
  start();
  for (auto path : {"/api/events", "/api/app/events", "/api/overlay/events", "/api/obs/events"}) {
    SCOPED_TRACE(path);
    // Even the control token does not help: the switch outranks it, and the answer is a 403 with
    // the reason, not a 401. The loopback stream below still opens.
    auto r = call("GET", path, "", remoteWith(kLiveToken));
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(r.body, "Điều khiển từ thiết bị khác đang tắt trong Cài đặt.\n");
  }
  StreamReader local(live.port());
  ASSERT_TRUE(local.open("/api/app/events").ok());
  EXPECT_EQ(local.head()->status, 200);
}

class FakeInstaller : public DockInstaller {
 public:
  // What the next install returns; the test sets it before each request.
  base::Status next;
  Status GetStatus() override { return {"current", "Dock đã là bản mới nhất.", "abc", "abc", "", false}; }
  base::Status InstallOrElevate(const base::Context&, std::chrono::milliseconds limit) override {
    // The route must pass on its own limit of 90 seconds; the fake does not wait, it just checks
    // the value.
    EXPECT_EQ(limit, std::chrono::seconds(90));
    return next;
  }
};

TEST_F(SettingsRoutes, DockInstallOutcomes) {
  FakeInstaller dock;
  AppDeps app;
  app.Settings = settings.get();
  app.Dock = &dock;
  live.deps.App = app;
  start();
  struct Case {
    std::string name, error;
    int status;
    std::string body;
  };
  std::vector<Case> cases = {
      {"installed", "", 200,
       "{\"dock\":{\"state\":\"current\",\"message\":\"Dock đã là bản mới nhất.\",\"installed\":\"abc\","
       "\"bundled\":\"abc\",\"obsOpen\":false},\"ok\":true}"},
      {"OBS running", "dockinstall: OBS is running", 409,
       "{\"error\":\"obs_running\",\"message\":\"OBS đang mở. Hãy đóng hẳn OBS rồi thử lại.\",\"ok\":false}"},
      {"rights", "dockinstall: administrator rights are needed", 403, ""},
      {"no dock", "dockinstall: no dock in this build or unsupported system", 422, ""},
      {"other", "dockinstall: the elevated install did not finish (was the permission prompt declined?)", 500, ""},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.name);
    // The failures all carry the same error kind and differ in their text alone, so the 409, 403,
    // 422 and 500 can only be told apart by that text. Rewording one of these messages in the
    // installer would change the status the page gets.
    dock.next = k.error.empty() ? base::Status() : base::Status(base::Error::plain(base::ErrIO, k.error));
    auto r = call("POST", "/api/dock/install");
    EXPECT_EQ(r.status, k.status);
    if (!k.body.empty()) {
      EXPECT_EQ(r.body, k.body + "\n");
    }
  }
  EXPECT_EQ(json(call("GET", "/api/settings"))["dock"]["state"], "current");
}

TEST_F(LiveRoutes, OBSStreamWithoutALink) {
  start();
  StreamReader s(live.port());
  ASSERT_TRUE(s.open("/api/obs/events").ok());
  ASSERT_TRUE(s.head().ok());
  // Read as a raw frame, so the check covers the "data: " prefix and the blank line that ends an
  // event as well as the JSON.
  EXPECT_EQ(*s.frame(),
            "data: {\"state\":\"unavailable\",\"message\":\"Chưa kết nối OBS.\",\"ready\":false,\"updatedAt\":0}\n\n");
  sport::Command c;
  c.type = "set_label";
  c.label = "x";
  // A change to the match must not wake this stream, which is about OBS alone.
  ASSERT_TRUE(live.store->Apply(c).ok());
  EXPECT_FALSE(s.frame(300ms).ok());  // nothing but pings would follow
}

TEST_F(LiveRoutes, Tournaments) {
  start();
  std::string spec =
      "{\"name\":\"Cúp Hè\",\"sport\":\"badminton\",\"format\":\"knockout\",\"entrants\":[{\"name\":\"An\"},{\"name\":"
      "\"Bình\"}]}";
  // The oversized bodies are one byte past a round size: 262145 is 256 KiB plus one for creating a
  // tournament, and 65537 in the later table is 64 KiB plus one for a result.
  runCases(*this, {
      {"empty list", "GET", "/api/tournaments", "", kRemote, 200, "[]\n"},
      {"create needs control", "POST", "/api/tournaments", spec, kRemote, 401, "unauthorized\n"},
      {"create body over the limit", "POST", "/api/tournaments", std::string(262145, ' '), {}, 400, "bad json\n"},
      {"unknown tournament", "GET", "/api/tournaments/nope", "", kRemote, 404, "not found: tournament \"nope\"\n"},
      {"delete unknown", "DELETE", "/api/tournaments/nope", "", {}, 404, "not found: tournament \"nope\"\n"},
  });
  // Made outside the tables because the ids in its reply are needed to build the paths. Two
  // entrants in a knockout give a first match to work with.
  auto created = call("POST", "/api/tournaments", spec);
  ASSERT_EQ(created.status, 201) << created.body;
  auto t = json(created);
  std::string id = t["id"];
  std::string mid = t["matches"][0]["id"];
  std::string base = "/api/tournaments/" + id;
  // Reading is open to a remote client, changing is not. Loading the match a second time while it
  // is live is accepted, so a repeated click does no harm.
  runCases(*this, {
      {"read by a remote client", "GET", base, "", kRemote, 200, ""},
      {"standings", "GET", base + "/standings", "", kRemote, 200, ""},
      {"list", "GET", "/api/tournaments", "", kRemote, 200, ""},
      {"schedule", "PUT", base + "/matches/" + mid + "/schedule", "{\"court\":\"Sân 1\",\"startAt\":1700000000000}",
       {}, 200, ""},
      {"result body over the limit", "POST", base + "/matches/" + mid + "/result", std::string(65537, ' '), {}, 400,
       "bad json\n"},
      {"result needs control", "POST", base + "/matches/" + mid + "/result", "{}", kRemote, 401, ""},
      {"unknown match", "POST", base + "/matches/zz/load", "", {}, 404, "not found: match \"zz\"\n"},
      {"load", "POST", base + "/matches/" + mid + "/load", "", {}, 200, ""},
      {"load again while live", "POST", base + "/matches/" + mid + "/load", "", {}, 200, ""},
  });
  auto snap = live.store->Snapshot();
  // The link ties the running match to its place in the tournament, and its teams have taken the
  // entrants' names.
  ASSERT_TRUE(snap.state.link.has_value());
  EXPECT_EQ(snap.state.link->match, mid);
  EXPECT_EQ(snap.state.teams[0].name, "An");
  EXPECT_EQ(json(call("GET", base))["matches"][0]["status"], "live");

  auto res = call("POST", base + "/matches/" + mid + "/result", "{\"score\":[2,0],\"winner\":\"A\"}");
  EXPECT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(json(res)["matches"][0]["status"], "done");
  // A finished match cannot be put back on the board; the refusal quotes the status that stands in
  // the way. Its result can still be deleted, as the next request shows.
  auto again = call("POST", base + "/matches/" + mid + "/load");
  EXPECT_EQ(again.status, 422);
  EXPECT_NE(again.body.find("\"done\""), std::string::npos) << again.body;
  EXPECT_EQ(call("DELETE", base + "/matches/" + mid + "/result").status, 200);

  auto del = call("DELETE", base);
  EXPECT_EQ(del.status, 204);
  EXPECT_EQ(del.body, "");
  EXPECT_EQ(call("GET", base).status, 404);
}

// Undo keeps the teams and clocks as they are now, except what the undone
// step changed alongside play: a substitution's swap and a period's clock.
TEST_F(LiveRoutes, UndoOfASubstitutionOrAPeriodLeavesNoContradiction) {
  start();
  cmd("{\"type\":\"set_config\",\"config\":{\"sport\":\"football\",\"periodMin\":45,\"periods\":2}}");
  cmd("{\"type\":\"set_squad\",\"team\":0,\"payload\":{\"players\":["
      "{\"number\":7,\"name\":\"An\",\"starter\":true},{\"number\":9,\"name\":\"Bình\",\"starter\":true},"
      "{\"number\":12,\"name\":\"Cường\"}]}}");
  // Lists the starters' numbers in squad order, each followed by a space, so one comparison covers
  // who is on and in what order they are stored.
  auto starters = [](const base::Json& st) {
    std::string s;
    for (auto& p : st["state"]["teams"][0]["squad"])
      if (p["starter"].get<bool>()) s += std::to_string(p["number"].get<int>()) + " ";
    return s;
  };
  // Number 7 goes off and the player in value, 12, comes on, which turns "7 9 " into "9 12 ".
  auto st = cmd("{\"type\":\"sub\",\"team\":0,\"number\":7,\"value\":12}");
  ASSERT_EQ(starters(st), "9 12 ");
  ASSERT_EQ(st["state"]["events"].back()["type"], "sub");
  // An edit after the substitution (a new captain) is kept by the undo.
  cmd("{\"type\":\"set_squad\",\"team\":0,\"payload\":{\"players\":["
      "{\"number\":7,\"name\":\"An\"},{\"number\":9,\"name\":\"Bình\",\"starter\":true,\"captain\":true},"
      "{\"number\":12,\"name\":\"Cường\",\"starter\":true}]}}");
  st = cmd("{\"type\":\"undo\"}");
  // The undo takes back just the swap. Restoring the whole squad from before the substitution
  // would lose the captain set since, and keeping the squad as it is now would leave 12 on the
  // field with no substitution in the events.
  EXPECT_EQ(starters(st), "7 9 ");
  EXPECT_TRUE(st["state"]["teams"][0]["squad"][1]["captain"].get<bool>());
  EXPECT_EQ(st["state"]["events"].size(), 0u);

  auto matchClock = [](const base::Json& st) {
    for (auto& c : st["state"]["clocks"])
      if (c["id"] == "match") return c;
    return base::Json();
  };
  // Taken after a goal, so the test can also see that undoing the period leaves the goal before it
  // alone.
  base::Json before = matchClock(cmd("{\"type\":\"goal\",\"team\":1}"));
  st = cmd("{\"type\":\"period\"}");
  ASSERT_EQ(st["state"]["period"], 2);
  // Makes sure that the new period really changed the clock's limit; otherwise the comparison
  // after the undo would prove nothing.
  ASSERT_NE(matchClock(st)["limitMs"], before["limitMs"]);
  st = cmd("{\"type\":\"undo\"}");
  EXPECT_EQ(st["state"]["period"], 1);
  EXPECT_EQ(matchClock(st)["baseMs"], before["baseMs"]);
  EXPECT_EQ(matchClock(st)["limitMs"], before["limitMs"]);
  EXPECT_EQ(st["state"]["score"][1], 1);
}

}  // namespace
}  // namespace quarro::server
