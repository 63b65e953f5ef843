// The look routes through the real HTTP server on a loopback port, with the
// real look manager, match store, presets and tournaments in a temporary data
// folder: what a client sees of every change and refusal, the pictures, the
// look following the match's sport, and a start-up on a saved match.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/json.h"
#include "picture/picture.h"
#include "presets/presets.h"
#include "server/live_support.h"
#include "theme/manager.h"

namespace quarro::server {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Fields;
using testing::HttpClient;
using testing::kLiveScorer;
using testing::kLiveToken;
using testing::Reply;
using testing::StreamReader;
using testing::TempDir;
using testing::waitUntil;

const std::string kPNG = std::string("\x89PNG\r\n\x1a\n", 8);

std::string pngOf(size_t n) {
  std::string s = kPNG;
  s.resize(n, 'p');
  return s;
}

// A real small picture, so that the View can carry it.
std::string smallPNG() {
  picture::Image img;
  img.width = 4;
  img.height = 2;
  img.rgba.assign(4 * 2 * 4, 200);
  return picture::encodePNG(img).value();
}

std::set<std::string> listing(const fs::path& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.insert(e.path().filename().string());
  return names;
}

int64_t mtimeNs(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return -1;
  return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// The program's managers on one data folder, started and stopped as the
// program does, so a test can start again on what the last run left.
struct Program {
  const fs::path data;
  std::unique_ptr<store::Store> store;
  std::unique_ptr<tournament::Manager> tournaments;
  std::unique_ptr<presets::Store> presets;
  std::unique_ptr<theme::Manager> look;
  std::unique_ptr<Server> srv;
  std::unique_ptr<HttpServer> http;

  explicit Program(fs::path dir, bool withLook = true) : data(std::move(dir)) {
    store = std::move(store::Store::Open(data).value());
    tournaments = std::move(tournament::Manager::Open(data / "tournaments").value());
    store->SetObserver(tournaments.get());
    if (withLook) look = std::move(theme::Manager::Open(data).value());
    presets = std::move(presets::Store::Open(data).value());
    ServerDeps d;
    d.Store = store.get();
    d.Tournaments = tournaments.get();
    d.Theme = look.get();
    d.Presets = presets.get();
    d.Token = kLiveToken;
    d.ScorerToken = kLiveScorer;
    d.Port = "8787";
    srv = Server::New(std::move(d));
    srv->FollowSport(nullptr);
    HttpOptions o;
    o.address = "127.0.0.1";
    o.port = "0";
    http = std::make_unique<HttpServer>(srv->Handler(), o);
    if (!http->Listen()) abort();
    http->Start();
  }
  ~Program() {
    http->Stop();
    srv->Close();
  }
  int port() const { return http->port(); }
};

struct ThemeRoutes : ::testing::Test {
  TempDir dir;
  std::unique_ptr<Program> prog;
  std::unique_ptr<HttpClient> c;

  void SetUp() override { boot(); }
  void boot(bool withLook = true) {
    c.reset();
    prog.reset();
    prog = std::make_unique<Program>(dir.path(), withLook);
    c = std::make_unique<HttpClient>("127.0.0.1", prog->port());
  }
  fs::path assets() const { return dir.path() / "theme-assets"; }
  fs::path file() const { return dir.path() / "theme.json"; }

  Reply call(std::string_view method, std::string_view path, std::string_view body = {}, Fields h = {}) {
    h.emplace_back("Host", "127.0.0.1");
    auto r = c->request(method, path, body, h);
    EXPECT_TRUE(r.ok()) << method << " " << path << ": " << (r.ok() ? "" : r.error().message());
    return r.ok() ? *r : Reply{};
  }
  base::Json json(const Reply& r) {
    auto j = base::parseJSON(r.body);
    EXPECT_TRUE(j.ok()) << "not JSON: " << r.body;
    return j.ok() ? *j : base::Json();
  }
  base::Json view() { return json(call("GET", "/api/theme")); }
  base::Json cmd(const std::string& body) {
    Reply r = call("POST", "/api/command", body);
    EXPECT_EQ(r.status, 200) << body << ": " << r.body;
    return json(r);
  }
  // The look in force as a PUT body, with one key changed.
  std::string lookWith(const std::string& key, base::Json value) {
    base::Json v = view();
    v[key] = std::move(value);
    return base::dumpJSON(v);
  }
};

TEST_F(ThemeRoutes, WithoutALookEveryRouteIsMissingAfterTheControlCheck) {
  boot(false);
  for (auto [method, path] : std::vector<std::pair<std::string, std::string>>{
           {"GET", "/api/theme"}, {"GET", "/api/theme/info"}, {"GET", "/api/theme/events"}, {"POST", "/api/theme/reset"},
           {"PUT", "/api/theme"}, {"DELETE", "/api/theme/logo"}, {"GET", "/assets/theme/0123456789abcdef.png"}}) {
    SCOPED_TRACE(method + " " + path);
    Reply r = call(method, path, method == "PUT" ? "{}" : "");
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body, "404 page not found\n");
  }
  // From another machine the control check answers first.
  Request r = Request::make("POST", "/api/theme/reset", "", "192.168.1.20:50000");
  r.headers.set("Host", "192.168.1.2:8787");
  Response w;
  prog->srv->Handler()(r).handler(r, w);
  EXPECT_EQ(w.status(), 401);
}

// The look tab lists the skins from here: every id the look takes, in its
// order, with the name and hint colours the tab shows and the feature that
// offers it.
TEST_F(ThemeRoutes, InfoListsTheSkinsTheLookTakes) {
  Reply r = call("GET", "/api/theme/info");
  ASSERT_EQ(r.status, 200);
  base::Json skins = json(r)["skins"];
  ASSERT_EQ(skins.size(), theme::kSkins.size());
  for (size_t i = 0; i < skins.size(); i++) EXPECT_EQ(skins[i]["id"], theme::kSkins[i]);
  EXPECT_EQ(skins[0]["id"], view()["skin"]) << "the first is the default";
  EXPECT_EQ(base::dumpJSON(skins[0]),
            R"({"id":"navy-gold","name":"Navy vàng","feature":"","hint":["#0b1f4b","#f5b700","#ffffff"]})");
  EXPECT_EQ(base::dumpJSON(skins.back()), R"({"id":"custom","name":"Của bạn","feature":"customskin","hint":[]})");
  EXPECT_EQ(skins[6]["feature"], "footballskins");
}

TEST_F(ThemeRoutes, GetAnswersTheViewWithItsKeysInOrder) {
  Reply r = call("GET", "/api/theme");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Type"), "application/json");
  EXPECT_EQ(r.header("Cache-Control"), "no-store");
  EXPECT_EQ(r.body.back(), '\n');
  base::Json j = json(r);
  std::vector<std::string> keys;
  for (auto& [k, v] : j.items()) keys.push_back(k);
  ASSERT_EQ(keys.size(), 55u);  // 54 keys and version; no logoData without a logo
  EXPECT_EQ(keys.front(), "anchor");
  EXPECT_EQ(keys[53], "ticker");
  EXPECT_EQ(keys.back(), "version");
  EXPECT_EQ(j["version"], 0);
  EXPECT_EQ(j["skin"], "navy-gold");
  EXPECT_EQ(j["ticker"]["items"], base::Json::array());
}

TEST_F(ThemeRoutes, RefusedBodiesChangeNothing) {
  ASSERT_EQ(call("PUT", "/api/theme", lookWith("scale", 120)).status, 200);
  StreamReader events(prog->port());
  ASSERT_TRUE(events.open("/api/theme/events").ok() && events.head().ok());
  ASSERT_TRUE(events.event().ok());
  const std::string before = base::readFile(file()).value();
  const int64_t mtime = mtimeNs(file());
  const base::Json look = view();

  std::string scorerAsText = lookWith("hideScorers", "yes");
  std::string fraction = lookWith("scale", 120.5);
  struct Case {
    std::string name, method, path, body;
    int status;
    std::string text;
  } cases[] = {
      {"undecodable", "PUT", "/api/theme", "{\"anchor\":", 400, "bad json"},
      {"over the limit", "PUT", "/api/theme", lookWith("title", std::string(70000, 'a')), 400, "bad json"},
      {"a fraction into an integer", "PUT", "/api/theme", fraction, 400, "bad json"},
      {"a text into a flag", "PUT", "/api/theme", scorerAsText, 400, "bad json"},
      {"not an object", "PUT", "/api/theme", "[1,2]", 400, "bad json"},
      {"an empty look", "PUT", "/api/theme", "{}", 422, "invalid: vị trí không hợp lệ"},
      {"scale 0", "PUT", "/api/theme", lookWith("scale", 0), 422, "invalid: kích thước phải từ 50% đến 200%"},
      {"no ticker position", "PUT", "/api/theme",
       [&] {
         base::Json v = view();
         v["ticker"]["position"] = "";
         return base::dumpJSON(v);
       }(),
       422, "invalid: vị trí chữ chạy không hợp lệ"},
      {"a flag as a text", "POST", "/api/theme/flags", R"({"avatars":"no"})", 400, "bad json"},
      {"flags over the limit", "POST", "/api/theme/flags", "{\"x\":\"" + std::string(1100, 'a') + "\"}", 400,
       "bad json"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Reply r = call(k.method, k.path, k.body);
    EXPECT_EQ(r.status, k.status);
    EXPECT_EQ(r.body, k.text + "\n");
    EXPECT_EQ(r.header("X-Content-Type-Options"), "nosniff");
  }
  EXPECT_EQ(view(), look);
  EXPECT_EQ(base::readFile(file()).value(), before);
  EXPECT_EQ(mtimeNs(file()), mtime);
  EXPECT_FALSE(events.event(300ms).ok()) << "a refusal was published";
}

TEST_F(ThemeRoutes, FlagsChangeTheirSwitchesOnly) {
  base::Json before = view();
  Reply r = call("POST", "/api/theme/flags", R"({"avatars":false})");
  ASSERT_EQ(r.status, 200) << r.body;
  base::Json after = json(r);
  EXPECT_EQ(after["hideAvatars"], true);
  after["hideAvatars"] = false;
  after["version"] = before["version"];
  EXPECT_EQ(after, before);

  // An empty change still saves: the version moves on.
  r = call("POST", "/api/theme/flags", "{}");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(json(r)["version"], 2);
  r = call("POST", "/api/theme/flags",
           R"({"teamBar":true,"summaryAuto":true,"scorers":false,"scorerStrip":false,"shootout":false,"avatars":null})");
  base::Json j = json(r);
  EXPECT_EQ(j["teamBar"], true);
  EXPECT_EQ(j["summaryAuto"], true);
  EXPECT_EQ(j["hideScorers"], true);
  EXPECT_EQ(j["scorerOff"], true);
  EXPECT_EQ(j["hideShootout"], true);
  EXPECT_EQ(j["hideAvatars"], true);
}

TEST_F(ThemeRoutes, UploadsStoreOnlyPictures) {
  const std::string png = smallPNG();
  Reply r = call("POST", "/api/theme/asset", png);
  ASSERT_EQ(r.status, 200) << r.body;
  std::string name = json(r)["file"];
  EXPECT_TRUE(theme::isPictureName(name)) << name;
  EXPECT_EQ(name.substr(16), ".png");
  EXPECT_EQ(view()["version"], 0);

  r = call("POST", "/api/theme/logo", png);
  ASSERT_EQ(r.status, 200) << r.body;
  base::Json v = json(r);
  std::string logo = v["logo"];
  EXPECT_TRUE(theme::isPictureName(logo));
  EXPECT_EQ(std::string(v["logoData"]).rfind("data:image/png;base64,", 0), 0u);
  r = call("GET", "/assets/theme/" + logo);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Type"), "image/png");
  EXPECT_EQ(r.body, png);

  const auto stored = listing(assets());
  struct Case {
    std::string name, path, body;
    bool chunked;
    int status;
    std::string text;
  } cases[] = {
      {"empty", "/api/theme/logo", "", false, 422, "invalid: tệp rỗng"},
      {"text", "/api/theme/logo", "hello, this is not a picture", false, 422,
       "invalid: logo: định dạng tệp không được hỗ trợ"},
      {"text as a ticker picture", "/api/theme/asset", "GIF88a but not quite", false, 422,
       "invalid: logo: định dạng tệp không được hỗ trợ"},
      {"a logo over 8 MiB", "/api/theme/logo", pngOf(8388609), false, 413, "tệp quá lớn"},
      {"a logo of 10 MiB, chunked", "/api/theme/league-logo", pngOf(10 << 20), true, 413, "tệp quá lớn"},
      {"a standby picture over 12 MiB", "/api/theme/standby-image", pngOf(12582913), false, 413, "tệp quá lớn"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Fields h;
    if (k.chunked) {
      // Sent raw: a body without a length, in chunks of 1 MiB.
      std::string req = "POST " + k.path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n";
      for (size_t at = 0; at < k.body.size(); at += 1 << 20) {
        std::string part = k.body.substr(at, 1 << 20);
        char size[32];
        snprintf(size, sizeof size, "%zx\r\n", part.size());
        req += size + part + "\r\n";
      }
      req += "0\r\n\r\n";
      HttpClient raw("127.0.0.1", prog->port());
      (void)raw.sendRaw(req);
      auto reply = raw.readReply(10s);
      ASSERT_TRUE(reply.ok()) << reply.error().message();
      EXPECT_EQ(reply->status, k.status);
      EXPECT_EQ(reply->body, k.text + "\n");
    } else {
      Reply reply = call("POST", k.path, k.body);
      EXPECT_EQ(reply.status, k.status);
      EXPECT_EQ(reply.body, k.text + "\n");
    }
    EXPECT_EQ(listing(assets()), stored);
  }
  EXPECT_EQ(view()["logo"], logo);

  // The standby picture has room for a full-screen photo.
  r = call("POST", "/api/theme/standby-image", pngOf(10 << 20));
  ASSERT_EQ(r.status, 200) << r.body;
  std::string standby = json(r)["standbyImage"];
  EXPECT_EQ(fs::file_size(assets() / standby), size_t(10 << 20));
  r = call("DELETE", "/api/theme/standby-image");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(json(r)["standbyImage"], "");
  EXPECT_FALSE(fs::exists(assets() / standby));
}

TEST_F(ThemeRoutes, AFailedSaveKeepsTheLookAndStoresNoPicture) {
  ASSERT_EQ(call("POST", "/api/theme/logo", smallPNG()).status, 200);
  const base::Json before = view();
  const auto stored = listing(assets());
  // The file is written through "theme.json.tmp": a folder there makes every
  // save fail.
  ASSERT_TRUE(fs::create_directory(dir.path() / "theme.json.tmp"));
  struct Case {
    std::string name, method, path, body;
  } cases[] = {
      {"a new logo", "POST", "/api/theme/logo", smallPNG()},
      {"a league logo", "POST", "/api/theme/league-logo", smallPNG()},
      {"removing the logo", "DELETE", "/api/theme/logo", ""},
      {"a whole look", "PUT", "/api/theme", lookWith("scale", 150)},
      {"a flag", "POST", "/api/theme/flags", R"({"teamBar":true})"},
      {"a reset", "POST", "/api/theme/reset", ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Reply r = call(k.method, k.path, k.body);
    EXPECT_EQ(r.status, 500) << r.body;
    EXPECT_NE(r.body.find("theme.json"), std::string::npos) << r.body;
    EXPECT_EQ(listing(assets()), stored);
    EXPECT_EQ(view(), before);
  }
}

TEST_F(ThemeRoutes, PicturesAreServedOnlyByTheirStoredName) {
  std::string logo = json(call("POST", "/api/theme/logo", smallPNG()))["logo"];
  std::string upper = logo;
  for (char& ch : upper) ch = char(toupper(ch));
  for (std::string path : std::vector<std::string>{"/assets/theme/" + upper, "/assets/theme/..%2F" + logo, "/assets/theme/%2E%2E",
                           "/assets/theme/" + logo.substr(0, 16) + ".tmp", "/assets/theme/..%2Ftheme.json",
                           "/assets/theme/0123456789abcdef.png"}) {
    SCOPED_TRACE(path);
    Reply r = call("GET", path);
    EXPECT_EQ(r.status, 404);
  }
}

TEST_F(ThemeRoutes, EachSportKeepsItsLookAndTheStreamCarriesOneViewPerSwitch) {
  ASSERT_EQ(call("PUT", "/api/theme", lookWith("scale", 130)).status, 200);
  cmd(R"({"type":"set_config","config":{"sport":"pickleball","gameTo":15}})");
  StreamReader events(prog->port());
  ASSERT_TRUE(events.open("/api/theme/events").ok() && events.head().ok());
  auto first = events.event();
  ASSERT_TRUE(first.ok());
  EXPECT_EQ((*first)["scale"], 130);
  const int64_t version = (*first)["version"];

  cmd(R"({"type":"set_config","config":{"sport":"football"}})");
  auto football = events.event();
  ASSERT_TRUE(football.ok());
  EXPECT_EQ((*football)["scale"], 100);
  EXPECT_EQ((*football)["version"], version + 1);
  EXPECT_FALSE(events.event(300ms).ok()) << "more than one View for one switch";
  // The configuration left is remembered for pickleball.
  auto kept = prog->presets->Config("pickleball");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->gameTo, 15);

  ASSERT_EQ(call("PUT", "/api/theme", lookWith("skin", "premier")).status, 200);
  ASSERT_TRUE(events.event().ok());
  cmd(R"({"type":"set_config","config":{"sport":"pickleball"}})");
  auto back = events.event();
  ASSERT_TRUE(back.ok());
  EXPECT_EQ((*back)["scale"], 130);
  EXPECT_EQ((*back)["skin"], "navy-gold");
  // The same sport again is no switch.
  cmd(R"({"type":"set_config","config":{"sport":"pickleball","gameTo":11}})");
  EXPECT_FALSE(events.event(300ms).ok());
}

TEST_F(ThemeRoutes, AStartOnAFootballMatchServesFootballsLookFirst) {
  cmd(R"({"type":"set_config","config":{"sport":"football"}})");
  ASSERT_EQ(call("PUT", "/api/theme", lookWith("goalStyle", "neon")).status, 200);
  cmd(R"({"type":"set_config","config":{"sport":"badminton"}})");
  EXPECT_EQ(view()["goalStyle"], "epl");
  cmd(R"({"type":"set_config","config":{"sport":"football"}})");
  boot();
  base::Json v = view();
  EXPECT_EQ(v["goalStyle"], "neon");
  EXPECT_EQ(v["version"], 1);
}

TEST_F(ThemeRoutes, TheServeClockFollowsTheLook) {
  struct Case {
    std::string name;
    bool serveClock, manual, running;
  } cases[] = {{"automatic", true, false, true}, {"by hand", true, true, false}, {"off", false, false, false}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    base::Json v = view();
    v["serveClock"] = k.serveClock;
    v["serveClockManual"] = k.manual;
    ASSERT_EQ(call("PUT", "/api/theme", base::dumpJSON(v)).status, 200);
    base::Json st = cmd(R"({"type":"rally","team":0})");
    bool running = false;
    for (auto& clk : st["state"]["clocks"])
      if (clk["id"] == "serve") running = clk["running"];
    EXPECT_EQ(running, k.running);
    cmd(R"({"type":"clock_reset","clock":"serve"})");
  }
}

TEST_F(ThemeRoutes, AStreamThatNeverReadsDelaysNoSave) {
  // A logo in the View makes every event large, so the stalled client's
  // socket fills after a few.
  std::string big;
  {
    picture::Image img;
    img.width = 300;
    img.height = 300;
    img.rgba.resize(300 * 300 * 4);
    uint32_t x = 1;
    for (auto& b : img.rgba) b = uint8_t((x = x * 1103515245 + 12345) >> 16);
    big = picture::encodePNG(img).value();
  }
  ASSERT_EQ(call("POST", "/api/theme/logo", big).status, 200);
  StreamReader stalled(prog->port());
  ASSERT_TRUE(stalled.open("/api/theme/events", true).ok());
  // The stalled stream and this client's own connection.
  ASSERT_TRUE(waitUntil([&] { return prog->http->connections() == 2; })) << prog->http->connections();
  std::this_thread::sleep_for(100ms);
  for (int i = 0; i < 40; ++i) {
    Reply r = call("POST", "/api/theme/flags", i % 2 ? R"({"teamBar":true})" : R"({"teamBar":false})");
    ASSERT_EQ(r.status, 200) << r.body;
  }
  EXPECT_EQ(view()["version"], 41);
  // A save that waited on the stalled writer would have been let go only
  // once the server gave that client up (its write timeout ends the
  // stream): the stream still open shows that none did.
  EXPECT_EQ(prog->http->connections(), 2u);
}

}  // namespace
}  // namespace quarro::server
