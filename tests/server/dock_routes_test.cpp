// The dock descriptions' long poll and the score dock's page routes through
// the real server on loopback, and a system-wide key pressing its button
// through the whole route table.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <future>
#include <thread>

#include "appsettings/settings.h"
#include "replay/manager.h"
#include "theme/manager.h"
#include "server/live_support.h"

namespace quarro::server {
namespace {

using namespace std::chrono_literals;
using testing::Fields;
using testing::HttpClient;
using testing::LiveServer;
using testing::Reply;
namespace fs = std::filesystem;

const Fields kRemote = {{"Host", "quarro.test:8787"}};

// The node with that id in a description, depth first; null when absent.
const base::Json* findNode(const base::Json& n, const std::string& id) {
  if (n.value("id", "") == id) return &n;
  if (auto it = n.find("c"); it != n.end() && it->is_array())
    for (auto& child : *it)
      if (auto* hit = findNode(child, id)) return hit;
  return nullptr;
}

struct DockRoutes : ::testing::Test {
  LiveServer live;
  std::unique_ptr<appsettings::Store> settings;
  std::unique_ptr<HttpClient> c;

  void SetUp() override {
    live.make();
    settings = std::move(appsettings::Store::Open(live.dir.path()).value());
    AppDeps app;
    app.Settings = settings.get();
    live.deps.App = app;
    beforeStart();
    live.start();
    c = std::make_unique<HttpClient>("127.0.0.1", live.port());
  }
  virtual void beforeStart() {}
  Reply call(const std::string& method, const std::string& path, const std::string& body = {}, Fields h = {}) {
    if (h.empty()) h.emplace_back("Host", "127.0.0.1");
    auto r = c->request(method, path, body, h);
    if (!r.ok()) {
      ADD_FAILURE() << method << " " << path << ": " << r.error().message();
      return {};
    }
    return *r;
  }
  base::Json json(const Reply& r) {
    auto j = base::parseJSON(r.body);
    if (!j.ok()) {
      ADD_FAILURE() << "not JSON: " << r.body;
      return {};
    }
    return *j;
  }
  // The score dock's stored page, as the description without ?page= shows it.
  std::string storedPage() {
    auto stored = json(call("GET", "/api/dock/score"))["version"];
    for (std::string page : {"match", "setup"})
      if (json(call("GET", "/api/dock/score?page=" + page))["version"] == stored) return page;
    return "";
  }
  // The stored side swap: the match page's swap button asks for the other.
  bool storedSwap() {
    auto view = json(call("GET", "/api/dock/score?page=match"))["view"];
    const auto* swap = findNode(view["root"], "swap");
    if (!swap) {
      ADD_FAILURE() << "no swap button: " << view;
      return false;
    }
    return !(*swap)["do"]["body"].value("swap", false);
  }
  std::string version(const std::string& kind) { return json(call("GET", "/api/dock/" + kind))["version"]; }
  std::string matchFile() {
    auto s = live.store->Snapshot();
    return base::dumpJSON(base::Json{{"teams", base::Json{{"a", s.state.teams[0].name}, {"b", s.state.teams[1].name}}},
                                     {"label", s.state.label}, {"pa", s.state.teams[0].players},
                                     {"pb", s.state.teams[1].players}});
  }
};

// A poll on a connection of its own, its reply read on another thread.
class Poll {
 public:
  Poll(int port, const std::string& target) : c_("127.0.0.1", port) {
    EXPECT_TRUE(c_.sendRaw("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").ok());
    started_ = std::chrono::steady_clock::now();
    reply_ = std::async(std::launch::async, [this] { return c_.readReply(30s); });
  }
  bool answeredWithin(std::chrono::milliseconds d) { return reply_.wait_for(d) == std::future_status::ready; }
  base::Json json() {
    auto r = reply_.get();
    if (!r.ok()) return base::Json{{"error", r.error().message()}};
    elapsed_ = std::chrono::steady_clock::now() - started_;
    auto j = base::parseJSON(r->body);
    return j.ok() ? *j : base::Json{{"error", r->body}};
  }
  std::chrono::steady_clock::duration elapsed() const { return elapsed_; }
  // shutdown first: the reading thread's call holds the socket open past a
  // close alone.
  void leave() { ::shutdown(c_.fd(), SHUT_RDWR); }
  ~Poll() {
    if (reply_.valid()) reply_.wait();
  }

 private:
  HttpClient c_;
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::duration elapsed_{};
  std::future<base::Result<Reply>> reply_;
};

TEST_F(DockRoutes, RefusedRequestsChangeNothing) {
  const std::string before = matchFile();
  const std::string page = storedPage();
  const std::string big1024 = "{\"page\":\"" + std::string(1025 - 11, 'x') + "\"}";
  const std::string big4096 = "{\"team\":0,\"name\":\"" + std::string(4097 - 20, 'x') + "\"}";
  ASSERT_EQ(big1024.size(), 1025u);
  ASSERT_EQ(big4096.size(), 4097u);
  struct Case {
    std::string name, method, path, body;
    int status;
    std::string text;
    Fields headers = {};
  };
  std::vector<Case> cases = {
      {"unknown kind", "GET", "/api/dock/scores", "", 404, "unknown dock \"scores\"\n"},
      {"swap by GET", "GET", "/api/dock/swap", "", 404, "unknown dock \"swap\"\n"},
      {"a kind holding a quote", "GET", "/api/dock/a%22b", "", 404, "unknown dock \"a\\\"b\"\n"},
      {"no kind", "GET", "/api/dock/", "", 404, ""},
      {"remote without the token", "GET", "/api/dock/score", "", 401, "unauthorized\n", kRemote},
      {"remote page without the token", "POST", "/api/dock/page", "{\"page\":\"setup\"}", 401, "unauthorized\n",
       kRemote},
      {"page in another case", "POST", "/api/dock/page", "{\"page\":\"Setup\"}", 422, "unknown page\n"},
      {"empty page", "POST", "/api/dock/page", "{\"page\":\"\"}", 422, "unknown page\n"},
      {"page one byte over", "POST", "/api/dock/page", big1024, 400, "bad json\n"},
      {"swap not a boolean", "POST", "/api/dock/swap", "{\"swap\":1}", 400, "bad json\n"},
      {"team 2", "POST", "/api/match/team", "{\"team\":2,\"name\":\"X\"}", 422, "bad team\n"},
      {"team -1", "POST", "/api/match/team", "{\"team\":-1,\"name\":\"X\"}", 422, "bad team\n"},
      {"team as text", "POST", "/api/match/team", "{\"team\":\"1\",\"name\":\"X\"}", 400, "bad json\n"},
      {"team 1.5", "POST", "/api/match/team", "{\"team\":1.5,\"name\":\"X\"}", 400, "bad json\n"},
      {"team body one byte over", "POST", "/api/match/team", big4096, 400, "bad json\n"},
      {"label of 41", "POST", "/api/match/label", "{\"label\":\"" + std::string(41, 'x') + "\"}", 422,
       "invalid command: tên trận tối đa 40 ký tự\n"},
      {"label not JSON", "POST", "/api/match/label", "{label", 400, "bad json\n"},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto r = call(k.method, k.path, k.body, k.headers);
    EXPECT_EQ(r.status, k.status) << r.body;
    if (!k.text.empty()) {
      EXPECT_EQ(r.body, k.text);
    }
  }
  EXPECT_EQ(matchFile(), before);
  EXPECT_EQ(storedPage(), page);
  EXPECT_FALSE(storedSwap());
}

TEST_F(DockRoutes, PageRoutes) {
  auto j = json(call("POST", "/api/match/team", "{\"team\":1,\"name\":\"   \",\"players\":\" An / /Bình/\"}"));
  EXPECT_EQ(j["state"]["teams"][1]["name"], "ĐỘI B");
  EXPECT_EQ(j["state"]["teams"][1]["players"], (base::Json{"An", "Bình"}));
  std::string forty;
  for (int i = 1; i <= 40; ++i) forty += (i > 1 ? "/" : "") + std::string("P") + std::to_string(i);
  j = json(call("POST", "/api/match/team", "{\"name\":\" Hà Nội \",\"players\":\"" + forty + "\"}"));
  EXPECT_EQ(j["state"]["teams"][0]["name"], "Hà Nội");
  ASSERT_EQ(j["state"]["teams"][0]["players"].size(), 30u);
  EXPECT_EQ(j["state"]["teams"][0]["players"][29], "P30");
  // The other side and an absent key keep what they had.
  EXPECT_EQ(j["state"]["teams"][1]["players"], (base::Json{"An", "Bình"}));
  j = json(call("POST", "/api/match/team", "{\"team\":1,\"name\":\"Huế\"}"));
  EXPECT_EQ(j["state"]["teams"][1]["players"], (base::Json{"An", "Bình"}));
  j = json(call("POST", "/api/match/team", "{\"team\":1,\"players\":\"\"}"));
  EXPECT_EQ(j["state"]["teams"][1]["name"], "Huế");
  EXPECT_TRUE(j["state"]["teams"][1]["players"].empty());

  j = json(call("POST", "/api/match/label", "{\"label\":\"Chung kết\"}"));
  EXPECT_EQ(j["state"]["label"], "Chung kết");

  EXPECT_EQ(call("POST", "/api/dock/page", "{\"page\":\"setup\"}").body, "{\"page\":\"setup\"}\n");
  EXPECT_EQ(storedPage(), "setup");
  EXPECT_EQ(call("POST", "/api/dock/swap", "{\"swap\":true}").body, "{\"swap\":true}\n");
  EXPECT_TRUE(storedSwap());
  EXPECT_EQ(call("POST", "/api/dock/swap", "{}").body, "{\"swap\":false}\n");

  // ?page= shows a page without storing it; another value keeps the stored one.
  auto setup = json(call("GET", "/api/dock/score"));
  auto match = json(call("GET", "/api/dock/score?page=match"));
  EXPECT_NE(setup["version"], match["version"]);
  EXPECT_EQ(json(call("GET", "/api/dock/score?page=Match"))["version"], setup["version"]);
  EXPECT_EQ(storedPage(), "setup");
}

TEST_F(DockRoutes, LongPoll) {
  // Waits its whole 20 s beside the rest of the test.
  std::string broadcast = version("broadcast");
  Poll idle(live.port(), "/api/dock/broadcast?v=" + broadcast);

  auto first = json(call("GET", "/api/dock/score"));
  ASSERT_TRUE(first.contains("view")) << first;
  EXPECT_EQ(first["view"]["dock"], "score");
  EXPECT_EQ(first["version"].get<std::string>().size(), 12u);
  EXPECT_NEAR(double(first["serverNow"].get<int64_t>()), double(base::nowMs()), 5000.0);
  // Equal inputs, equal bytes; a garbage version is answered at once.
  EXPECT_EQ(json(call("GET", "/api/dock/score"))["view"], first["view"]);
  auto garbage = json(call("GET", "/api/dock/score?v=zz%22zz"));
  EXPECT_TRUE(garbage.contains("view"));

  // A wake that changes nothing on this dock: still waiting. A swap: answered.
  const std::string v = first["version"];
  Poll waiting(live.port(), "/api/dock/score?v=" + v);
  std::this_thread::sleep_for(300ms);
  call("POST", "/api/dock/swap", "{\"swap\":false}");
  EXPECT_FALSE(waiting.answeredWithin(700ms));
  auto swapped = std::chrono::steady_clock::now();
  call("POST", "/api/dock/swap", "{\"swap\":true}");
  ASSERT_TRUE(waiting.answeredWithin(5s));
  auto j = waiting.json();
  EXPECT_LT(std::chrono::steady_clock::now() - swapped, 5s);
  EXPECT_NE(j["version"], v);
  EXPECT_TRUE(j.contains("view"));

  // A match change wakes a poll through the store's watcher.
  const std::string v2 = j["version"];
  Poll scored(live.port(), "/api/dock/score?v=" + v2);
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(live.store->Apply(sport::Command{.type = "rally", .team = 0}).ok());
  ASSERT_TRUE(scored.answeredWithin(5s));
  EXPECT_NE(scored.json()["version"], v2);

  // Names that are not valid UTF-8 (a hand-edited match file) still render.
  sport::Command names{.type = "set_names"};
  names.teams = live.store->Snapshot().state.teams;
  (*names.teams)[0].name = "Hu\xff\xfe";
  ASSERT_TRUE(live.store->Apply(names).ok());
  auto bad = call("GET", "/api/dock/score");
  EXPECT_EQ(bad.status, 200);
  EXPECT_TRUE(base::parseJSON(bad.body).ok());

  // Unchanged: 20 s after its own start, the same version, no view.
  auto u = idle.json();
  EXPECT_EQ(u["version"], broadcast);
  EXPECT_EQ(u["unchanged"], true);
  EXPECT_FALSE(u.contains("view"));
  EXPECT_GE(idle.elapsed(), 19500ms);
  EXPECT_LT(idle.elapsed(), 23s);
}

TEST_F(DockRoutes, AClientThatLeavesFreesItsPoll) {
  Poll gone(live.port(), "/api/dock/score?v=" + version("score"));
  std::this_thread::sleep_for(300ms);
  gone.leave();
  c->close();
  std::this_thread::sleep_for(200ms);
  // A graceful stop waits for every running request: a poll still waiting
  // would hold it for the whole grace.
  auto t0 = std::chrono::steady_clock::now();
  live.http->Shutdown(10s);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
}

TEST_F(DockRoutes, PressHotkey) {
  ASSERT_EQ(call("PUT", "/api/settings", "{\"hotkeys\":{\"point0\":\"Ctrl+Alt+A\",\"undo\":\"F5\"}}").status, 200);
  auto score = [&] { return live.store->Snapshot().state.score[0]; };
  EXPECT_TRUE(live.srv->PressHotkey("Ctrl+Alt+A"));
  EXPECT_EQ(score(), 1);
  EXPECT_TRUE(live.srv->PressHotkey("Ctrl+Alt+A"));
  EXPECT_EQ(score(), 2);
  EXPECT_TRUE(live.srv->PressHotkey("F5"));
  EXPECT_EQ(score(), 1);
  // Unbound, or bound only by its default (the press text must match exactly).
  EXPECT_FALSE(live.srv->PressHotkey("Ctrl+Alt+B"));
  EXPECT_FALSE(live.srv->PressHotkey("Alt+Ctrl+A"));
  // The score dock shown on its setup page: a key still presses the match page.
  call("POST", "/api/dock/page", "{\"page\":\"setup\"}");
  EXPECT_TRUE(live.srv->PressHotkey("Ctrl+Alt+A"));
  EXPECT_EQ(score(), 2);
  // Off: a registered key that outlived the setting does nothing.
  ASSERT_EQ(call("PUT", "/api/settings", "{\"hotkeysOn\":false}").status, 200);
  EXPECT_FALSE(live.srv->PressHotkey("Ctrl+Alt+A"));
  EXPECT_EQ(score(), 2);
}

struct DockWithLook : DockRoutes {
  std::unique_ptr<theme::Manager> look;
  void beforeStart() override {
    look = std::move(theme::Manager::Open(live.dir.path()).value());
    live.deps.Theme = look.get();
  }
};

TEST_F(DockRoutes, WithoutALookItsSwitchIsOff) {
  auto view = json(call("GET", "/api/dock/broadcast"))["view"];
  const auto* bar = findNode(view["root"], "teambar");
  ASSERT_NE(bar, nullptr) << view;
  EXPECT_EQ(bar->value("off", false), true);
}

// The score dock's side colours: {colour, ink} of A, then of B.
std::vector<std::string> sideColours(const base::Json& view) {
  std::vector<std::string> out;
  for (const char* id : {"point0", "point1"}) {
    const auto* p = findNode(view["root"], id);
    if (!p) {
      ADD_FAILURE() << "no " << id << ": " << view;
      return {};
    }
    out.push_back(p->value("color", ""));
    out.push_back(p->value("ink", ""));
  }
  return out;
}

// The score dock paints the sides as the look's skin says; without a look,
// as the default skin does.
TEST_F(DockRoutes, WithoutALookTheScoreDockPaintsTheDefaultSkin) {
  EXPECT_EQ(sideColours(json(call("GET", "/api/dock/score?page=match"))["view"]),
            (std::vector<std::string>{"#3ef0a0", "#06152e", "#0e5db8", "#ffffff"}));
}

TEST_F(DockWithLook, TheScoreDockPaintsTheSidesInTheSkinsColours) {
  struct Case {
    std::string skin;
    std::vector<std::string> sides;
  };
  const std::vector<Case> cases = {
      {"red-black", {"#e00018", "#ffffff", "#f2f2f2", "#111111"}},
      {"night-redgold", {"#f7203f", "#ffffff", "#ffb400", "#111111"}},
      {"navy-gold", {"#3ef0a0", "#06152e", "#0e5db8", "#ffffff"}},
      // A football design leaves the teams' default colours.
      {"premier", {"#d7263d", "#ffffff", "#1b8dff", "#ffffff"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.skin);
    base::Json look = json(call("GET", "/api/theme"));
    look["skin"] = c.skin;
    ASSERT_EQ(call("PUT", "/api/theme", base::dumpJSON(look)).status, 200);
    EXPECT_EQ(sideColours(json(call("GET", "/api/dock/score?page=match"))["view"]), c.sides);
  }
}

TEST_F(DockWithLook, ALookChangeWakesTheBroadcastDock) {
  auto first = json(call("GET", "/api/dock/broadcast"));
  const auto* bar = findNode(first["view"]["root"], "teambar");
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->value("off", false), false);
  const std::string style = bar->value("style", "");
  Poll waiting(live.port(), "/api/dock/broadcast?v=" + first["version"].get<std::string>());
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(call("POST", "/api/theme/flags", "{\"teamBar\":true}").status, 200);
  ASSERT_TRUE(waiting.answeredWithin(5s));
  auto j = waiting.json();
  const auto* now = findNode(j["view"]["root"], "teambar");
  ASSERT_NE(now, nullptr) << j;
  EXPECT_NE(now->value("style", ""), style);
}

struct DockWithReplays : DockRoutes {
  std::unique_ptr<replay::Manager> replays;
  void beforeStart() override {
    fs::create_directories(live.dir.path() / "obs");
    replays = std::move(
        replay::Manager::Open(live.dir.path() / "replay", "/usr/bin/ffmpeg", (live.dir.path() / "obs").string()).value());
    live.deps.Replays = replays.get();
  }
  void TearDown() override {
    live.stop();
    if (replays) replays->Close();
  }
};

// The dock's own request for another replay length is one the replay
// routes take, and the change comes back to a waiting poll.
TEST_F(DockWithReplays, AReplaySettingFromTheDockWakesItsPoll) {
  auto first = json(call("GET", "/api/dock/broadcast"));
  const auto* sec = findNode(first["view"]["root"], "sec");
  ASSERT_NE(sec, nullptr) << first;
  const int64_t was = sec->value("sel", 0);
  const auto& opts = (*sec)["opts"];
  ASSERT_GT(opts.size(), 1u);
  const size_t pick = was == 0 ? 1 : 0;
  const auto& act = opts[pick]["do"];
  Poll waiting(live.port(), "/api/dock/broadcast?v=" + first["version"].get<std::string>());
  std::this_thread::sleep_for(300ms);
  auto r = call(act["method"], act["path"], base::dumpJSON(act["body"]));
  ASSERT_EQ(r.status, 200) << r.body;
  ASSERT_TRUE(waiting.answeredWithin(5s));
  auto j = waiting.json();
  const auto* now = findNode(j["view"]["root"], "sec");
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(now->value("sel", 0), int64_t(pick));  // 0 is left out of the wire
}

}  // namespace
}  // namespace quarro::server
