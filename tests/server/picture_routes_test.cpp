// The team-logo and player-picture routes through the real HTTP server on a
// loopback port, with both libraries in a fresh data folder and the match
// set up through the command route. Pictures are made by ffmpeg and what
// the routes store is checked with ffprobe and by pixels.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "avatars/avatars.h"
#include "base/files.h"
#include "base/json.h"
#include "logos/logos.h"
#include "picture/tools.h"
#include "server/http_client.h"
#include "server/http_server.h"
#include "server/server.h"
#include "server/test_support.h"
#include "sport/json.h"
#include "store/store.h"

namespace quarro::server {
namespace {

namespace fs = std::filesystem;
using picture::testing::ffprobeSummary;
using picture::testing::haveFFmpeg;
using picture::testing::listing;
using picture::testing::paddedTo;
using picture::testing::withPNGSize;
using testing::Fields;
using testing::HttpClient;
using testing::Reply;
using testing::TempDir;

// start() hands this to the server as its control token, and the last test sends the same value in
// X-ZUMRA-Token, so the two must stay equal.
const std::string kToken = "0123456789abcdef0123456789abcdef";
// The answer for an empty body, plain text and a WebP picture alike. The routes end their text
// with a newline, which the cases add when they compare.
const std::string kNotLogo = "invalid logo: chỉ nhận ảnh PNG, JPG hoặc GIF";
const std::string kNotAvatar = "invalid avatar: chỉ nhận ảnh PNG, JPG hoặc GIF";

// Keeps the order in which items() walks the object, so comparing the result with a vector checks
// the order of the keys as well as their names.
std::vector<std::string> keys(const base::Json& j) {
  std::vector<std::string> out;
  for (const auto& [k, v] : j.items()) out.push_back(k);
  return out;
}

// Each test gets a fresh folder but no server until it calls start() itself, because one test
// wants the server without libraries and another stops it, edits the match file and starts it
// again on the same folder. Requests go out through call(), chunked() or remote(), while team()
// and the library folders show what was really stored behind the answers.
struct PictureRoutes : ::testing::Test {
  // Made once for every test of the suite.
  static inline std::map<std::string, std::string> pics;
  // Stays empty when ffmpeg is missing, which tells TearDownTestSuite that there is no folder to
  // remove.
  static inline fs::path picDir;

  // Returns without a failure when ffmpeg is missing, since SetUp then skips every test. The
  // process id in the folder name keeps two runs at the same time from writing over each other's
  // pictures.
  static void SetUpTestSuite() {
    if (!haveFFmpeg()) return;
    picDir = fs::temp_directory_path() / ("quarro-picture-routes-" + std::to_string(::getpid()));
    fs::create_directories(picDir);
    using picture::testing::ffmpegCommand;
    // The sizes matter to the tests. logo.png is 600 columns of red beside 400 of blue, so
    // 1000x500 with red as the larger part. photo.jpg is 1200x800, larger than a stored player
    // picture, and still.gif is 300x200, smaller than one.
    const std::vector<std::pair<std::string, std::string>> made = {
        {"logo.png", ffmpegCommand(picDir / "logo.png",
                                   "color=red:s=600x500,format=rgb24[a];color=blue:s=400x500,format=rgb24[b];[a][b]hstack",
                                   "-frames:v 1 -pix_fmt rgb24")},
        {"white.png", ffmpegCommand(picDir / "white.png", "color=white:s=64x64,format=rgb24", "-frames:v 1")},
        {"tiny.png", ffmpegCommand(picDir / "tiny.png", "color=red:s=8x8,format=rgb24", "-frames:v 1")},
        {"photo.jpg", ffmpegCommand(picDir / "photo.jpg", "testsrc2=s=1200x800", "-frames:v 1")},
        {"still.gif", ffmpegCommand(picDir / "still.gif", "testsrc2=s=300x200", "-frames:v 1")},
        {"pic.webp", ffmpegCommand(picDir / "pic.webp", "color=red:s=64x64", "-frames:v 1 -c:v libwebp")},
    };
    std::vector<std::string> cmds;
    for (const auto& [name, cmd] : made) cmds.push_back(cmd);
    ASSERT_TRUE(picture::testing::runAll(cmds));
    // Reached only when every command succeeded, as the failed assertion above leaves the
    // function. The tests then upload from memory and never need the files again.
    for (const auto& [name, cmd] : made) pics[name] = *base::readFile(picDir / name);
  }
  static void TearDownTestSuite() {
    if (!picDir.empty()) fs::remove_all(picDir);
  }

  // Members are destroyed in reverse order, so the folder, declared first, outlives the stores
  // that work in it. The server gets plain pointers to the store and the libraries, so those must
  // stay declared before srv.
  TempDir dir;
  std::unique_ptr<store::Store> store;
  std::optional<logos::Store> logos;
  std::unique_ptr<avatars::Store> avatars;
  std::unique_ptr<Server> srv;
  std::unique_ptr<HttpServer> http;
  std::unique_ptr<HttpClient> c;

  void SetUp() override {
    // A skip here keeps the test body from running, but TearDown still runs, with nothing started.
    if (!haveFFmpeg()) GTEST_SKIP() << "needs ffmpeg and ffprobe";
  }
  // Opens the match store and, unless told otherwise, both libraries.
  void start(bool withLibraries = true) {
    // A second start() in one test reads what the first run left in the folder; the test of the
    // older match file depends on that.
    store = std::move(store::Store::Open(dir.path()).value());
    ServerDeps d = testing::serverDeps(kToken);
    d.Store = store.get();
    // Without the libraries their pointers in the deps are left as serverDeps made them, and the
    // picture routes then answer 404.
    if (withLibraries) {
      logos.emplace(logos::Store::Open(dir.path()).value());
      avatars = std::move(avatars::Store::Open(dir.path()).value());
      d.Logos = &*logos;
      d.Avatars = avatars.get();
    }
    srv = Server::New(std::move(d));
    HttpOptions o;
    o.address = "127.0.0.1";
    // Port 0 lets the system pick a free port, so test programs can run side by side. The real
    // number is known only after Listen, which is why the client is made last.
    o.port = "0";
    http = std::make_unique<HttpServer>(srv->Handler(), o);
    ASSERT_TRUE(http->Listen().ok());
    http->Start();
    c = std::make_unique<HttpClient>("127.0.0.1", http->port());
  }
  // Takes things down against the order of start(): the client, then the HTTP server that calls
  // the handler, then the server behind it. The null checks are needed because this also runs
  // after a skipped test, and a second time when a test has called it itself. The store and the
  // libraries stay open.
  void stop() {
    c.reset();
    if (http) http->Stop();
    http.reset();
    if (srv) srv->Close();
    srv.reset();
  }
  void TearDown() override { stop(); }

  // Uses EXPECT because an ASSERT cannot stand in a function that returns a value. A request that
  // gets no answer is recorded as a failure and gives an empty Reply, so the test goes on to its
  // own checks.
  Reply call(std::string_view method, std::string_view target, std::string_view body = {}, const Fields& h = {}) {
    auto r = c->request(method, target, body, h);
    EXPECT_TRUE(r.ok()) << method << " " << target << ": " << (r.ok() ? "" : r.error().message());
    return r.ok() ? *r : Reply{};
  }
  // A body sent in chunks of at most 1 MiB.
  Reply chunked(std::string_view target, std::string_view body) {
    // The request is written by hand so that it carries no Content-Length, which is what sets it
    // apart from the bodies call() sends.
    std::string raw = "POST " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n";
    // Each chunk is preceded by its size in hex: a body of 1 MiB and 5 bytes goes out as a chunk
    // marked 100000 and one marked 5. An empty body skips the loop and sends only the closing zero
    // chunk, which the squad photo test uses.
    for (size_t at = 0; at < body.size(); at += 1 << 20) {
      const auto part = body.substr(at, 1 << 20);
      raw += fmt::format("{:x}\r\n", part.size()) + std::string(part) + "\r\n";
    }
    raw += "0\r\n\r\n";
    // Closed before and after, so the hand-written request never follows another on the same
    // connection and no rest of it can reach the next call().
    c->close();
    EXPECT_TRUE(c->sendRaw(raw).ok());
    auto r = c->readReply(std::chrono::seconds(20));
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message());
    c->close();
    return r.ok() ? *r : Reply{};
  }
  base::Json json(const Reply& r) {
    auto j = base::parseJSON(r.body);
    EXPECT_TRUE(j.ok()) << "not JSON: " << r.body;
    return j.ok() ? *j : base::Json();
  }
  // For commands that must succeed; a refusal fails the test with the command and the server's
  // words.
  base::Json command(const std::string& body) {
    Reply r = call("POST", "/api/command", body);
    EXPECT_EQ(r.status, 200) << body << ": " << r.body;
    return json(r);
  }
  // Reads the store directly and not an answer, so a test can tell that a change was really made
  // and not just reported. The side is 0 or 1 and is not checked.
  base::Json team(int side) { return base::Json(sport::toJson(store->Snapshot().state.teams[side])); }
  // A remote client without the token (its Host names another machine).
  Reply remote(std::string_view method, std::string_view target) {
    // The connection itself still comes from 127.0.0.1. The Host header alone makes the server ask
    // for the token, so the same request through call() passes.
    return call(method, target, "", {{"Host", "quarro.test:8787"}});
  }
  // The tests address these players by index as well as by number: squad[1] wears 7 and squad[2]
  // wears 10. Nobody has a photo yet.
  void footballSquad() {
    command(R"({"type":"set_config","config":{"sport":"football","periodMin":45,"periods":2}})");
    command(R"({"type":"set_squad","team":1,"payload":{"coach":"Thầy Park","formation":"4-4-2","players":[)"
            R"({"number":1,"name":"Văn Lâm","pos":"GK","starter":true},)"
            R"({"number":7,"name":"Nguyễn Văn A","pos":"FW","starter":true,"captain":true},)"
            R"({"number":10,"name":"Công Phượng","pos":"MF"}]}})");
  }
};

TEST_F(PictureRoutes, ALogoSetsTheTeamsLogoAndBothColours) {
  start();
  Reply r = call("POST", "/api/logo?team=1", pics["logo.png"]);
  ASSERT_EQ(r.status, 200) << r.body;
  base::Json j = json(r);
  EXPECT_EQ(keys(j), (std::vector<std::string>{"file", "palette", "state"}));
  const std::string file = j["file"];
  EXPECT_TRUE(logos::isLogoName(file)) << file;
  // The primary colour is the one that covers more: 600 of the 1000 columns are red and 400 blue.
  EXPECT_EQ(j["palette"].dump(), R"({"primary":"#ff0000","secondary":"#0000ff"})");
  EXPECT_EQ(j["state"]["teams"][1]["logo"], file);
  EXPECT_EQ(j["state"]["teams"][1]["color"], "#ff0000");
  EXPECT_EQ(j["state"]["teams"][1]["color2"], "#0000ff");
  // The store must agree with the answer, and the other side must be untouched.
  EXPECT_EQ(team(1)["logo"], file);
  EXPECT_EQ(team(0)["logo"], "");

  Reply asset = call("GET", "/assets/logo/" + file);
  ASSERT_EQ(asset.status, 200);
  EXPECT_EQ(asset.header("Content-Type"), "image/png");
  EXPECT_EQ(asset.header("Cache-Control"), "no-cache");
  EXPECT_EQ(asset.body, *base::readFile(logos->Dir() / file));
  // 1000x500 is scaled down to 256x128, so the proportions are kept and the logo is not padded to
  // a square.
  EXPECT_EQ(ffprobeSummary(logos->Dir() / file), "png 256 128");

  // The same picture again shares the file.
  r = call("POST", "/api/logo?team=0", pics["logo.png"]);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(json(r)["file"], file);
  // Both teams now name the same single file, so a second upload of equal bytes adds nothing to
  // the folder.
  EXPECT_EQ(listing(logos->Dir()), std::set<std::string>{file});

  // Clearing keeps the colours and the file.
  r = call("DELETE", "/api/logo?team=1");
  ASSERT_EQ(r.status, 200) << r.body;
  j = json(r);
  EXPECT_EQ(keys(j), std::vector<std::string>{"state"});
  EXPECT_EQ(j["state"]["teams"][1]["logo"], "");
  EXPECT_EQ(j["state"]["teams"][1]["color"], "#ff0000");
  EXPECT_EQ(j["state"]["teams"][1]["color2"], "#0000ff");
  // Team 0 still uses this file, so deleting it along with team 1's logo would break the other
  // side.
  EXPECT_TRUE(fs::exists(logos->Dir() / file));

  // A white logo has no colours and clears the old ones.
  r = call("POST", "/api/logo?team=0", pics["white.png"]);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(json(r)["palette"].dump(), R"({"primary":"","secondary":""})");
  EXPECT_EQ(team(0)["color"], "");
  EXPECT_EQ(team(0)["color2"], "");
  EXPECT_NE(team(0)["logo"], file);
}

TEST_F(PictureRoutes, LogoRefusalsChangeNothing) {
  start();
  // A logo is stored first so that the refusals have something to spoil: a match version, a team's
  // logo and a file in the folder.
  ASSERT_EQ(call("POST", "/api/logo?team=0", pics["logo.png"]).status, 200);
  const auto before = store->Snapshot();
  const auto files = listing(logos->Dir());
  const std::string png = pics["tiny.png"];
  struct Case {
    std::string name, target, body;
    std::string text;
    bool chunked = false;
  };
  // Each case breaks one thing. The bad team values come with a good picture, so only the team can
  // be the reason, and the wrong bodies come with a good team. The size bomb is the tiny picture
  // claiming 65535 pixels a side, refused for the claim against a limit of 16384.
  const std::vector<Case> cases = {
      {"no team", "/api/logo", png, "bad team"},
      {"team 2", "/api/logo?team=2", png, "bad team"},
      {"team x", "/api/logo?team=x", png, "bad team"},
      {"empty team", "/api/logo?team=", png, "bad team"},
      {"team 1x", "/api/logo?team=1x", png, "bad team"},
      {"team -1", "/api/logo?team=-1", png, "bad team"},
      {"team beyond 64 bits", "/api/logo?team=99999999999999999999", png, "bad team"},
      {"empty body", "/api/logo?team=0", "", kNotLogo},
      {"text", "/api/logo?team=0", "not a picture", kNotLogo},
      {"webp", "/api/logo?team=0", pics["pic.webp"], kNotLogo},
      {"size bomb", "/api/logo?team=0", withPNGSize(png, 65535, 65535),
       "invalid logo: ảnh quá lớn: 65535 x 65535 điểm ảnh, mỗi cạnh tối đa 16.384 điểm ảnh"},
      {"one byte over", "/api/logo?team=0", paddedTo(png, logos::kMaxBytes + 1), "invalid logo: ảnh quá lớn"},
      {"chunked, over", "/api/logo?team=0", paddedTo(png, logos::kMaxBytes + 1), "invalid logo: ảnh quá lớn", true},
      {"chunked text", "/api/logo?team=1", "still no picture", kNotLogo, true},
      {"delete, team 2", "/api/logo?team=2", "", "bad team"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The case's name chooses the method, so a name that begins with "delete" sends DELETE.
    // Chunked cases are always POST.
    const std::string method = c.name.rfind("delete", 0) == 0 ? "DELETE" : "POST";
    Reply r = c.chunked ? chunked(c.target, c.body) : call(method, c.target, c.body);
    EXPECT_EQ(r.status, 422);
    EXPECT_EQ(r.body, c.text + "\n");
    EXPECT_EQ(store->Snapshot().version, before.version) << "the match is unchanged";
    EXPECT_EQ(listing(logos->Dir()), files) << "no new file";
  }
  {
    SCOPED_TRACE("a declared length far over the limit: refused before the body is read, never 413");
    c->close();
    // Only 1000 of the 12000000 declared bytes are sent and the connection stays open, so a server
    // that waited for the rest would have nothing to answer yet.
    ASSERT_TRUE(c->sendRaw("POST /api/logo?team=0 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 12000000\r\n\r\n" +
                           png.substr(0, 1000))
                    .ok());
    auto r = c->readReply();
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r->status, 422);
    EXPECT_EQ(r->body, "invalid logo: ảnh quá lớn\n");
    c->close();
    EXPECT_EQ(listing(logos->Dir()), files);
  }
  // Exactly the limit is a picture like any other.
  Reply r = call("POST", "/api/logo?team=1", paddedTo(png, logos::kMaxBytes));
  // The limit is inclusive: kMaxBytes is taken while kMaxBytes + 1 was refused above. The padding
  // does not disturb the colours either, as the picture is still read as red.
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(json(r)["palette"]["primary"], "#ff0000");
  r = chunked("/api/logo?team=1", pics["logo.png"]);
  EXPECT_EQ(r.status, 200) << "a chunked picture is stored too: " << r.body;
}

TEST_F(PictureRoutes, AssetNamesOffThePatternAre404) {
  start();
  const std::string file = json(call("POST", "/api/logo?team=0", pics["logo.png"]))["file"];
  const std::string photo = json(call("POST", "/api/avatar?team=0&slot=0", pics["photo.jpg"]))["state"]["teams"][0]["avatars"][0];
  ASSERT_EQ(call("GET", "/assets/avatar/" + photo).status, 200);
  // A real file outside the logo folder, so that a 404 for the paths leading to it comes from the
  // name and not from there being nothing to find.
  ASSERT_TRUE(base::writeFileInPlace(dir.path() / "secret.png", "x"));
  std::string upper = file;
  // The cast matters because toupper is undefined for a negative char.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // Besides the ways out of the folder, the list has the right name in capitals, a well-formed
  // name that was never stored, each library's file asked of the other, and no name at all.
  for (const std::string& path : std::vector<std::string>{"/assets/logo/" + upper, "/assets/logo/..%2Fsecret.png", "/assets/logo/%2E%2E%2Fsecret.png",
        "/assets/logo/../secret.png", "/assets/logo/0123456789abcdef.png", "/assets/logo/" + photo,
        "/assets/avatar/" + file, "/assets/avatar/..%2Flogos%2F" + file, "/assets/logo/"}) {
    SCOPED_TRACE(path);
    Reply r = call("GET", path);
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body, "404 page not found\n");
  }
  Reply a = call("GET", "/assets/avatar/" + photo);
  EXPECT_EQ(a.header("Content-Type"), "image/jpeg");
  EXPECT_EQ(a.header("Cache-Control"), "no-cache");
}

TEST_F(PictureRoutes, APlayerPictureLandsInItsSlotAndIsRemembered) {
  start();
  command(R"({"type":"set_names","teams":[{"name":"Đội A","players":["Nguyễn Văn A","Trần B"]},)"
          R"({"name":"Đội B","players":["Lê C"]}]})");
  Reply r = call("POST", "/api/avatar?team=0&slot=1", pics["photo.jpg"]);
  ASSERT_EQ(r.status, 200) << r.body;
  base::Json snap = json(r);
  EXPECT_TRUE(snap.contains("version") && snap.contains("state")) << "the match snapshot";
  const std::string file = snap["state"]["teams"][0]["avatars"][1];
  EXPECT_TRUE(avatars::isAvatarName(file)) << file;
  EXPECT_EQ(ffprobeSummary(avatars->Dir() / file), "mjpeg 384 384");
  // The query decodes to "trần  b", in small letters and with two spaces, and still finds "Trần
  // B": the lookup ignores case and the number of spaces.
  EXPECT_EQ(json(call("GET", "/api/avatars/lookup?name=tr%E1%BA%A7n%20%20b"))["file"], file);

  // Slot 1 of a one-player side: kept at index 1, no name to remember.
  r = call("POST", "/api/avatar?team=1&slot=1", pics["still.gif"]);
  ASSERT_EQ(r.status, 200) << r.body;
  // The list of pictures grows to reach the slot, with an empty string at index 0, so a picture
  // keeps its place even where the side has no second player.
  EXPECT_EQ(json(r)["state"]["teams"][1]["avatars"].size(), 2u);
  EXPECT_EQ(json(r)["state"]["teams"][1]["avatars"][0], "");

  r = call("POST", "/api/avatar?team=0&slot=0", pics["logo.png"]);
  ASSERT_EQ(r.status, 200) << r.body;
  const std::string first = json(r)["state"]["teams"][0]["avatars"][0];
  // The same rule in capitals, "NGUYỄN  VĂN A", which shows that case is ignored for accented
  // letters too and not just for ASCII.
  r = call("GET", "/api/avatars/lookup?name=NGUY%E1%BB%84N%20%20V%C4%82N%20A");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "{\"file\":\"" + first + "\"}\n");

  // Clearing the slot keeps the file and what the library remembers.
  r = call("DELETE", "/api/avatar?team=0&slot=0");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(json(r)["state"]["teams"][0]["avatars"][0], "");
  EXPECT_EQ(json(r)["state"]["teams"][0]["avatars"][1], file);
  EXPECT_TRUE(fs::exists(avatars->Dir() / first));
  EXPECT_EQ(json(call("GET", "/api/avatars/lookup?name=Nguy%E1%BB%85n%20V%C4%83n%20A"))["file"], first);

  // The library remembers the name, but its file is now gone. The lookup must then answer with an
  // empty name and not one that would lead to a 404. An unknown name and a missing parameter get
  // the same empty answer.
  fs::remove(avatars->Dir() / first);
  EXPECT_EQ(json(call("GET", "/api/avatars/lookup?name=Nguy%E1%BB%85n%20V%C4%83n%20A"))["file"], "");
  EXPECT_EQ(json(call("GET", "/api/avatars/lookup?name=nobody"))["file"], "");
  EXPECT_EQ(json(call("GET", "/api/avatars/lookup"))["file"], "");
}

TEST_F(PictureRoutes, AvatarRefusalsChangeNothing) {
  start();
  const auto before = store->Snapshot();
  const std::string png = pics["tiny.png"];
  struct Case {
    std::string name, method, target, body;
    int status;
    std::string text;
    bool chunked = false;
  };
  const std::string tooLarge = "invalid avatar: ảnh quá lớn (tối đa 12 MB)";
  // The slot route answers 422 for a bad address, while the squad photo route answers 400 for a
  // team or number it cannot read and 422 when the number is readable but unworn. No squad is set
  // here, so nobody wears 8. 18446744073709551616 is 2 to the 64th, one more than an unsigned
  // 64-bit number can hold.
  const std::vector<Case> cases = {
      {"no slot", "POST", "/api/avatar?team=0", png, 422, "bad team or slot"},
      {"slot 2", "POST", "/api/avatar?team=0&slot=2", png, 422, "bad team or slot"},
      {"team x", "POST", "/api/avatar?team=x&slot=0", png, 422, "bad team or slot"},
      {"empty slot", "POST", "/api/avatar?team=0&slot=", png, 422, "bad team or slot"},
      {"delete, slot 2", "DELETE", "/api/avatar?team=0&slot=2", "", 422, "bad team or slot"},
      {"delete, no team", "DELETE", "/api/avatar?slot=0", "", 422, "bad team or slot"},
      {"empty body", "POST", "/api/avatar?team=0&slot=0", "", 422, kNotAvatar},
      {"text", "POST", "/api/avatar?team=0&slot=0", "hello", 422, kNotAvatar},
      {"webp", "POST", "/api/avatar?team=1&slot=0", pics["pic.webp"], 422, kNotAvatar},
      {"size bomb", "POST", "/api/avatar?team=0&slot=0", withPNGSize(png, 20000, 20000), 422,
       "invalid avatar: ảnh quá lớn: 20000 x 20000 điểm ảnh, mỗi cạnh tối đa 16.384 điểm ảnh"},
      {"one byte over", "POST", "/api/avatar?team=0&slot=0", paddedTo(png, avatars::kMaxBytes + 1), 422, tooLarge},
      {"chunked, over", "POST", "/api/avatar?team=0&slot=0", paddedTo(png, avatars::kMaxBytes + 5), 422, tooLarge,
       true},
      {"photo: no number", "POST", "/api/player-photo?team=1", png, 400, "team and number"},
      {"photo: team 2", "POST", "/api/player-photo?team=2&number=7", png, 400, "team and number"},
      {"photo: number x", "POST", "/api/player-photo?team=1&number=x", png, 400, "team and number"},
      {"photo: number beyond 64 bits", "POST", "/api/player-photo?team=1&number=18446744073709551616", png, 400,
       "team and number"},
      {"photo: nobody wears it", "POST", "/api/player-photo?team=1&number=8", png, 422,
       "không có cầu thủ số này trong đội hình"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reply r = c.chunked ? chunked(c.target, c.body) : call(c.method, c.target, c.body);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.text + "\n");
    EXPECT_EQ(store->Snapshot().version, before.version) << "the match is unchanged";
    // The folder must be quite empty: a refused picture may not even leave a library.json behind.
    EXPECT_EQ(listing(avatars->Dir()), std::set<std::string>{}) << "no new file";
  }
  Reply r = call("POST", "/api/avatar?team=0&slot=0", paddedTo(png, avatars::kMaxBytes));
  EXPECT_EQ(r.status, 200) << "exactly the limit: " << r.body;
}

// A picture the libraries cannot write down: the slot and the logo forms
// take it as the server's failure, the squad form shows it as a refusal.
TEST_F(PictureRoutes, APictureTheDiskCannotTakeIsAnsweredAsEachFormShowsIt) {
  start();
  // Number 7 must exist, or the squad photo would be refused for the missing player before any
  // write is tried.
  footballSquad();
  const auto before = store->Snapshot().version;
  // A file where each library keeps its pictures: every write under it fails.
  for (const fs::path& folder : {avatars->Dir(), logos->Dir()}) {
    fs::remove_all(folder);
    ASSERT_TRUE(base::writeFileAtomic(folder, "not a folder").ok());
  }
  struct Case {
    std::string name, target;
    int status;
  };
  const std::vector<Case> cases = {
      {"a slot's picture", "/api/avatar?team=0&slot=0", 500},
      {"a squad player's photo", "/api/player-photo?team=1&number=7", 422},
      {"a team's logo", "/api/logo?team=1", 500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reply r = call("POST", c.target, pics["tiny.png"]);
    EXPECT_EQ(r.status, c.status) << r.body;
    // Only the end is compared, because what comes before the system's own error text may differ
    // from route to route.
    EXPECT_TRUE(r.body.ends_with(": Not a directory\n")) << r.body;
    EXPECT_EQ(r.header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(store->Snapshot().version, before) << "the match is unchanged";
  }
}

TEST_F(PictureRoutes, ASquadPhotoIsSetAndClearedWithTheRestUnchanged) {
  start();
  footballSquad();
  const base::Json squadBefore = team(1)["squad"];
  Reply r = call("POST", "/api/player-photo?team=1&number=7", pics["photo.jpg"]);
  ASSERT_EQ(r.status, 200) << r.body;
  base::Json t = json(r)["state"]["teams"][1];
  const std::string photo = t["squad"][1]["photo"];
  EXPECT_TRUE(avatars::isAvatarName(photo)) << photo;
  EXPECT_EQ(ffprobeSummary(avatars->Dir() / photo), "mjpeg 384 384");
  // The expected squad is the old one with a single field changed. Comparing the whole of it shows
  // that names, positions, captain and the other players came through untouched.
  base::Json want = squadBefore;
  want[1]["photo"] = photo;
  EXPECT_EQ(t["squad"], want);
  EXPECT_EQ(t["coach"], "Thầy Park");
  EXPECT_EQ(t["formation"], "4-4-2");
  EXPECT_EQ(json(call("GET", "/api/avatars/lookup?name=nguy%E1%BB%85n%20v%C4%83n%20a"))["file"], photo);

  // A declared length of 0 clears the photo and touches no file.
  const auto files = listing(avatars->Dir());
  // This route reads an empty body as a request to clear, where the slot route refuses one as no
  // picture.
  r = call("POST", "/api/player-photo?team=1&number=7", "");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(json(r)["state"]["teams"][1]["squad"], squadBefore);
  EXPECT_EQ(listing(avatars->Dir()), files);

  // A chunked body is a picture, and an empty one is refused.
  r = chunked("/api/player-photo?team=1&number=7", "");
  EXPECT_EQ(r.status, 422);
  EXPECT_EQ(r.body, kNotAvatar + "\n");
  r = chunked("/api/player-photo?team=1&number=10", pics["still.gif"]);
  ASSERT_EQ(r.status, 200) << r.body;
  // The 300x200 GIF becomes a 200x200 JPEG: a square on the shorter side, never enlarged to the
  // 384 that the big photo was reduced to.
  EXPECT_EQ(ffprobeSummary(avatars->Dir() / std::string(json(r)["state"]["teams"][1]["squad"][2]["photo"])),
            "mjpeg 200 200");
  EXPECT_EQ(r.status, 200);
}

// Only an older match file can hold one number twice (the command refuses
// it): the photo goes to the last of them, and the refused squad leaves the
// stored picture and what the library remembers.
TEST_F(PictureRoutes, AnOlderMatchWithOneNumberTwice) {
  start();
  footballSquad();
  // The server must be down while the file is edited, since a running one keeps the match in
  // memory and would not see the change.
  stop();
  const fs::path matchFile = dir.path() / "match.json";
  auto j = base::parseJSON(*base::readFile(matchFile));
  ASSERT_TRUE(j.ok());
  // Points into j, so the number written through it below is part of what is dumped back to the
  // file.
  base::Json* squad = nullptr;
  // The state may sit at the top or under a key of its own.
  for (base::Json* at : {&*j, j->contains("state") ? &(*j)["state"] : nullptr}) {
    if (at && at->contains("teams")) squad = &(*at)["teams"][1]["squad"];
  }
  ASSERT_NE(squad, nullptr) << j->dump();
  (*squad)[2]["number"] = 7;
  ASSERT_TRUE(base::writeFileAtomic(matchFile, base::dumpJSON(*j)));
  start();
  // Makes sure the doubled number survived loading. If the store had mended or dropped it, the
  // checks below would prove nothing.
  ASSERT_EQ(team(1)["squad"][2]["number"], 7);

  const auto version = store->Snapshot().version;
  // The picture is stored and remembered before the squad is put to the store. The store then
  // refuses the doubled number, so the answer is 422 and the version stands still, yet the files
  // are there.
  Reply r = call("POST", "/api/player-photo?team=1&number=7", pics["photo.jpg"]);
  EXPECT_EQ(r.status, 422);
  EXPECT_EQ(r.body, "invalid command: số áo 7 dùng cho hai cầu thủ\n");
  EXPECT_EQ(store->Snapshot().version, version);
  const auto files = listing(avatars->Dir());
  ASSERT_EQ(files.size(), 2u) << "the picture and library.json";
  const std::string kept = json(call("GET", "/api/avatars/lookup?name=C%C3%B4ng%20Ph%C6%B0%E1%BB%A3ng"))["file"];
  EXPECT_TRUE(files.count(kept)) << "remembered for the last player with the number";
  // The first player with the number is passed over, so nothing is remembered for him.
  EXPECT_EQ(json(call("GET", "/api/avatars/lookup?name=Nguy%E1%BB%85n%20V%C4%83n%20A"))["file"], "");
}

TEST_F(PictureRoutes, WithoutTheLibrariesAccessComesBeforeThe404) {
  start(false);
  struct Route {
    const char* method;
    const char* target;
  };
  for (const Route& rt : {Route{"POST", "/api/logo?team=0"}, Route{"DELETE", "/api/logo?team=0"},
                          Route{"POST", "/api/avatar?team=0&slot=0"}, Route{"DELETE", "/api/avatar?team=0&slot=0"},
                          Route{"POST", "/api/player-photo?team=0&number=1"},
                          Route{"GET", "/api/avatars/lookup?name=a"}}) {
    SCOPED_TRACE(std::string(rt.method) + " " + rt.target);
    // Access is judged before the route finds that it has no library, so a client without the
    // token gets 401 where a local one gets 404.
    Reply r = remote(rt.method, rt.target);
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(r.body, "unauthorized\n");
    r = call(rt.method, rt.target, "x");
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body, "404 page not found\n");
  }
  for (const char* path : {"/assets/logo/0123456789abcdef.png", "/assets/avatar/0123456789abcdef.jpg"}) {
    EXPECT_EQ(call("GET", path).status, 404) << path;
  }
}

TEST_F(PictureRoutes, ControlRoutesRefuseARemoteClientWithoutTheToken) {
  start();
  // A stored file is needed for the asset check below, where a missing one would give 404 and hide
  // whether access was granted.
  const std::string file = json(call("POST", "/api/logo?team=0", pics["tiny.png"]))["file"];
  // The bodies are empty and no squad is set, which would be refused with other codes further on.
  // The 401 shows that the token is checked before any of that.
  for (const char* target : {"/api/logo?team=0", "/api/avatar?team=0&slot=0", "/api/player-photo?team=0&number=1"}) {
    EXPECT_EQ(remote("POST", target).status, 401) << target;
  }
  EXPECT_EQ(remote("GET", "/api/avatars/lookup?name=a").status, 401);
  EXPECT_EQ(remote("GET", "/assets/logo/" + file).status, 200) << "the files are open to the overlays";
  // The same foreign Host as in remote(), now with the token, so the token alone makes the
  // difference between 401 and 200.
  Reply r = call("GET", "/api/avatars/lookup?name=a", "", {{"Host", "quarro.test:8787"}, {"X-ZUMRA-Token", kToken}});
  EXPECT_EQ(r.status, 200);
}

}  // namespace
}  // namespace quarro::server
