// The replay routes through the real HTTP server on a loopback port with
// the real ffmpeg: a render ordered by a client to a served clip, every
// refusal with its status and text, and the replay stream. Remote peers are
// given through the in-process seam.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "platform/process.h"
#include "replay/manager.h"
#include "replayflow/flow.h"
#include "server/http_client.h"
#include "server/http_server.h"
#include "server/live_support.h"
#include "server/server.h"
#include "server/test_support.h"
#include "store/store.h"

namespace quarro::server {
namespace {

namespace fs = std::filesystem;
using testing::Fields;
using testing::HttpClient;
using testing::StreamReader;
using testing::Reply;
using testing::TempDir;

// deps() gives this token to the server. The loopback calls send none and are still served;
// remote() sends it only when a test passes it in.
const std::string kToken = "0123456789abcdef0123456789abcdef";

// A body that does not parse gives a default Json instead of ending the test, so the failure shows
// at the field compared next.
base::Json parse(const Reply& r) {
  auto j = base::parseJSON(r.body);
  return j.ok() ? *j : base::Json();
}

// Member order matters: the servers hold plain pointers to the store and the manager, and members
// are destroyed in reverse, so both outlive `srv` and `http`. `dir` comes first and outlives them
// all.
struct ReplayRoutes : ::testing::Test {
  TempDir dir;
  fs::path obs;
  std::unique_ptr<store::Store> store;
  std::unique_ptr<replay::Manager> replays;
  std::unique_ptr<Server> srv;
  std::unique_ptr<HttpServer> http;
  std::unique_ptr<HttpClient> c;

  // Called by each test rather than from SetUp, so that a test can choose the ffmpeg path. An
  // ASSERT that fails in here leaves only this function, not the test body.
  void start(const std::string& ffmpeg = "/usr/bin/ffmpeg") {
    obs = dir.path() / "obs";
    fs::create_directories(obs);
    auto st = store::Store::Open(dir.path());
    ASSERT_TRUE(st.ok()) << st.error().message();
    store = std::move(*st);
    // The folder given here comes back as `dir` in the settings, which the refusals test checks.
    auto rp = replay::Manager::Open(dir.path() / "replay", ffmpeg, obs.string());
    ASSERT_TRUE(rp.ok()) << rp.error().message();
    replays = std::move(*rp);
    srv = Server::New(deps());
    HttpOptions o;
    o.address = "127.0.0.1";
    // Port 0 lets the system pick a free one. The real number is known only after Listen(), so the
    // client is built last.
    o.port = "0";
    http = std::make_unique<HttpServer>(srv->Handler(), o);
    ASSERT_TRUE(http->Listen().ok());
    http->Start();
    c = std::make_unique<HttpClient>("127.0.0.1", http->port());
  }
  // Ownership stays with the fixture. The one-touch test calls this again to build a second server
  // over the same store and manager.
  ServerDeps deps() {
    ServerDeps d = testing::serverDeps(kToken);
    d.Store = store.get();
    d.Replays = replays.get();
    return d;
  }
  // Goes from the outside in: the client lets go, HTTP stops, the server closes, and only then the
  // manager it points to. The null checks cover a start() that left early.
  void TearDown() override {
    c.reset();
    if (http) http->Stop();
    if (srv) srv->Close();
    if (replays) replays->Close();
  }
  // Uses EXPECT because ASSERT works only in a function returning void. A failed request is
  // reported here and gives an empty Reply, so the test goes on to its next check.
  Reply call(std::string_view method, std::string_view target, std::string_view body = {}, const Fields& headers = {}) {
    auto r = c->request(method, target, body, headers);
    EXPECT_TRUE(r.ok()) << method << " " << target << ": " << (r.ok() ? "" : r.error().message());
    return r.ok() ? *r : Reply{};
  }
  // Every real connection of these tests comes from loopback, so a peer on the network is made up
  // here and given straight to the handler. With an empty token the header is left out altogether.
  Response remote(std::string method, std::string target, std::string body = {}, std::string token = {}) {
    Request r = Request::make(std::move(method), std::move(target), std::move(body), "192.168.1.20:50000");
    r.headers.set("Host", "192.168.1.2:8787");
    if (!token.empty()) r.headers.set("X-ZUMRA-Token", token);
    Response w;
    // The first call picks what answers this request; its `handler` then fills `w`. No socket is
    // involved.
    srv->Handler()(r).handler(r, w);
    return w;
  }
  // A finished OBS file of a few seconds: test picture and tone.
  void addSource(const std::string& name, int seconds = 4) {
    fs::path p = obs / name;
    // Runs its own ffmpeg by name, whatever path start() was given, so the test without ffmpeg can
    // still have a source file.
    auto st = platform::runProcess(
        base::Context(),
        {"ffmpeg", "-hide_banner", "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
         "testsrc2=size=320x180:rate=25:duration=" + std::to_string(seconds), "-f", "lavfi", "-i",
         "sine=frequency=440:duration=" + std::to_string(seconds), "-c:v", "libx264", "-preset", "ultrafast", "-c:a",
         "aac", "-shortest", p.string()},
        {});
    ASSERT_TRUE(st.ok()) << st.error().message();
    // Moves the file's time ten seconds back so that it does not look like a recording still being
    // written.
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::seconds(10));
  }
  // Polls up to 3000 times, 20 ms apart: at least a minute before it gives up. It returns on a
  // failed or cancelled clip too, so the caller must check the status. An id that is not in the
  // list costs the whole wait.
  base::Json waitClip(const std::string& id) {
    for (int i = 0; i < 3000; ++i) {
      base::Json s = parse(call("GET", "/api/replay"));
      for (const auto& clip : s["clips"]) {
        std::string st = clip.value("status", "");
        if (clip.value("id", "") == id && (st == "ready" || st == "failed" || st == "cancelled")) return clip;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "clip " << id << " never finished";
    return {};
  }
};

TEST_F(ReplayRoutes, ARenderOrderedByAClientIsServedWithRanges) {
  start();
  addSource("Replay 2026-12-31.mkv");
  // Taken before the render, since the expected label is built from it. An empty callout would
  // leave half of the label untested.
  auto match = store->Snapshot();
  ASSERT_FALSE(match.state.callout.empty());

  Reply ordered = call("POST", "/api/replay/render", R"({"seconds": 2, "speed": 0.5})");
  // 202 means the render is accepted but not finished, which is why `url` is still empty below.
  ASSERT_EQ(ordered.status, 202) << ordered.body;
  base::Json j = parse(ordered);
  std::vector<std::string> keys;
  for (auto& [k, v] : j.items()) keys.push_back(k);
  // The order counts as well: adding, dropping or moving a top-level field fails here.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "version", "serverNow", "ffmpeg", "settings", "clips", "player",
                                            "current"}));
  std::string id = j["id"];
  // The newest clip comes first. This one is at index 0 now and at index 1 once the blank-label
  // render is ordered.
  EXPECT_EQ(j["clips"][0]["label"], match.sportName + " " + match.state.callout);
  EXPECT_EQ(j["clips"][0]["source"], "Replay 2026-12-31.mkv");
  EXPECT_EQ(j["clips"][0]["url"], "");

  // A label of blanks is the operator's own: the library trims it and gives the time.
  Reply blank = call("POST", "/api/replay/render", R"({"label": "  ", "seconds": 2})");
  ASSERT_EQ(blank.status, 202) << blank.body;
  EXPECT_TRUE(base::startsWith(parse(blank)["clips"][0].value("label", ""), "Replay ")) << blank.body;

  base::Json clip = waitClip(id);
  // Its progress would move the version under the reports below.
  EXPECT_EQ(waitClip(parse(blank)["id"])["status"], "ready");
  ASSERT_EQ(clip["status"], "ready") << clip.dump();
  std::string url = clip["url"];
  EXPECT_EQ(url, "/assets/replays/" + clip["file"].get<std::string>());
  Reply whole = call("GET", url);
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.header("Content-Type"), "video/mp4");
  EXPECT_EQ(whole.header("Cache-Control"), "no-cache");
  EXPECT_GT(whole.body.size(), 1000u);
  // Both ends of a byte range are included: 0-99 is 100 bytes, hence substr(0, 100).
  Reply part = call("GET", url, {}, {{"Range", "bytes=0-99"}});
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.body, whole.body.substr(0, 100));

  // Only clip names are served: not a render's temporary file, nor anything else.
  std::ofstream(replays->AssetsDir() / "render-c0123456789.tmp") << "cut";
  std::ofstream(replays->AssetsDir() / "0123456789abcdef.txt") << "text";
  for (std::string bad : {"render-c0123456789.tmp", "0123456789abcdef.txt", "0123456789abcdef.mp4"}) {
    Reply r = call("GET", "/assets/replays/" + bad);
    EXPECT_EQ(r.status, 404) << bad;
    EXPECT_EQ(r.body, "404 page not found\n");
  }

  // On air, then the overlay's reports: a stale one changes nothing.
  Reply play = call("POST", "/api/replay/play", base::dumpJSON(base::Json{{"clip", id}}));
  ASSERT_EQ(play.status, 200) << play.body;
  base::Json p = parse(play)["player"];
  EXPECT_EQ(parse(play)["current"], id);
  int64_t gen = p["generation"];
  // The request sent no repeat, so this is the default.
  EXPECT_EQ(p["repeat"], 1);
  int64_t version = parse(play)["version"];
  // Right clip, wrong generation: the answer is still 200, and the unchanged version shows that
  // nothing moved. The same report with the current generation turns the player off.
  Reply stale = call("POST", "/api/replay/report",
                     base::dumpJSON(base::Json{{"type", "video_ended"}, {"generation", gen - 1}, {"clip", id}}));
  EXPECT_EQ(stale.status, 200);
  EXPECT_EQ(parse(stale)["version"], version);
  Reply ended = call("POST", "/api/replay/report",
                     base::dumpJSON(base::Json{{"type", "video_ended"}, {"generation", gen}, {"clip", id}}));
  EXPECT_EQ(parse(ended)["player"]["mode"], "off");
  // The clip "x" does not exist either, but the answer names the type.
  Reply unknown = call("POST", "/api/replay/report", R"({"type": "video_paused", "generation": 1, "clip": "x"})");
  EXPECT_EQ(unknown.status, 422);
  EXPECT_EQ(unknown.body, "invalid: loại báo cáo \"video_paused\" không hợp lệ\n");

  // Rename keeps to a fresh record: no label is the empty label.
  Reply renamed = call("PUT", "/api/replay/clips/" + id, R"({"label": "Bàn thắng"})");
  EXPECT_EQ(parse(renamed)["clips"][1]["label"], "Bàn thắng") << renamed.body;
  // Leaving the label out clears it; it does not keep "Bàn thắng".
  renamed = call("PUT", "/api/replay/clips/" + id, "{}");
  EXPECT_EQ(parse(renamed)["clips"][1]["label"], "");
  // The ended report has already taken the clip off air, so this removes an idle clip. Its file
  // must go with it: the URL that served it now gives 404.
  Reply gone = call("DELETE", "/api/replay/clips/" + id);
  ASSERT_EQ(gone.status, 200);
  EXPECT_EQ(call("GET", url).status, 404);
}

TEST_F(ReplayRoutes, RefusalsAnswerTheirStatusAndChangeNothing) {
  start();
  const std::string file = (dir.path() / "replay" / "library.json").string();
  // One accepted save gives library.json a known content, against which the refusals are compared.
  ASSERT_EQ(call("PUT", "/api/replay/settings", R"({"seconds": 8})").status, 200);
  // A file that cannot be opened reads as an empty string.
  auto readFile = [&] {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string before = readFile();
  base::Json s = parse(call("GET", "/api/replay"))["settings"];
  // Only `seconds` was sent. The other three values show that a partial save keeps the rest.
  EXPECT_EQ(s["seconds"], 8);
  EXPECT_EQ(s["dir"], obs.string());
  EXPECT_EQ(s["speed"], 0.5);
  EXPECT_EQ(s["look"], "classic");

  // `text` has no line end; the loop adds the newline that each refusal ends with.
  struct Case {
    std::string method, target, body;
    int status;
    std::string text;
  };
  // Numbers sit just outside their range, such as 1 and 61 for 2 to 60. A wrong type is 400 and a
  // wrong value 422; a repeat of 1.5 is refused before the unknown clip is looked up. The long
  // look makes a body of 16412 bytes and gets "bad json", not the unknown-look text that "disco"
  // gets. The render with "{}" relies on this test adding no source file.
  std::vector<Case> cases = {
      {"PUT", "/api/replay/settings", R"({"seconds": 1})", 422, "invalid: độ dài clip phải từ 2 đến 60 giây"},
      {"PUT", "/api/replay/settings", R"({"seconds": 61})", 422, "invalid: độ dài clip phải từ 2 đến 60 giây"},
      {"PUT", "/api/replay/settings", R"({"speed": 0.2})", 422, "invalid: tốc độ phải từ 0.25 đến 1"},
      {"PUT", "/api/replay/settings", R"({"speed": 1.1})", 422, "invalid: tốc độ phải từ 0.25 đến 1"},
      {"PUT", "/api/replay/settings", R"({"keep": 0})", 422, "invalid: số clip giữ lại phải từ 1 đến 200"},
      {"PUT", "/api/replay/settings", R"({"keep": 201})", 422, "invalid: số clip giữ lại phải từ 1 đến 200"},
      {"PUT", "/api/replay/settings", R"({"repeat": 4})", 422, "invalid: số lần phát phải từ 1 đến 3"},
      {"PUT", "/api/replay/settings", R"({"look": "disco"})", 422, "invalid: kiểu replay không hợp lệ"},
      {"PUT", "/api/replay/settings", R"({"dir": "relative/obs"})", 422,
       "invalid: thư mục replay phải là đường dẫn tuyệt đối"},
      {"PUT", "/api/replay/settings", R"({"dir": "/no/such/folder/"})", 422,
       "invalid: thư mục replay không tồn tại: /no/such/folder"},
      {"PUT", "/api/replay/settings", R"({"seconds": 8.5})", 400, "bad json"},
      {"PUT", "/api/replay/settings", R"({"keep": "30"})", 400, "bad json"},
      {"PUT", "/api/replay/settings", "{\"look\": \"" + std::string(16400, 'x') + "\"}", 400, "bad json"},
      {"PUT", "/api/replay/settings", "not json", 400, "bad json"},
      {"POST", "/api/replay/render", R"({"source": "../a.mkv"})", 422, "invalid: tên tệp không hợp lệ"},
      {"POST", "/api/replay/render", R"({"source": "missing.mkv"})", 404, "not found: tệp \"missing.mkv\""},
      {"POST", "/api/replay/render", R"({"seconds": "10"})", 400, "bad json"},
      {"POST", "/api/replay/render", "{}", 422, "invalid: chưa có tệp replay nào hoàn chỉnh trong thư mục"},
      {"POST", "/api/replay/play", R"({"clip": "c0000000000"})", 404, "not found: clip \"c0000000000\""},
      {"POST", "/api/replay/play", R"({"clip": "c0000000000", "repeat": 1.5})", 400, "bad json"},
      {"POST", "/api/replay/clips/c0000000000/cancel", "", 404, "not found: clip \"c0000000000\""},
      {"DELETE", "/api/replay/clips/c0000000000", "", 404, "not found: clip \"c0000000000\""},
      {"PUT", "/api/replay/clips/c0000000000", R"({"label": "x"})", 404, "not found: clip \"c0000000000\""},
      {"POST", "/api/replay/report", R"({"type": "video_ended", "generation": "1"})", 400, "bad json"},
  };
  for (const auto& k : cases) {
    // Cut to 60 characters so that the oversized body does not flood the failure output.
    SCOPED_TRACE(k.method + " " + k.target + " " + k.body.substr(0, 60));
    Reply r = call(k.method, k.target, k.body);
    EXPECT_EQ(r.status, k.status);
    EXPECT_EQ(r.body, k.text + "\n");
  }
  // One comparison after the loop covers all the cases: none of them may have written the library.
  EXPECT_EQ(readFile(), before);

  // Stop while off, a report that does not count: 200 with the same version.
  int64_t version = parse(call("GET", "/api/replay"))["version"];
  // The body is not JSON and the call still succeeds.
  Reply stop = call("POST", "/api/replay/stop", "ignored");
  EXPECT_EQ(stop.status, 200);
  EXPECT_EQ(parse(stop)["version"], version);

  // The stored folder gone: every save without a new one says so.
  fs::remove_all(obs);
  // 9 is a valid length; the save fails because the stored folder is checked again. An empty `dir`
  // is accepted next and is the way out, after which listing the sources is refused.
  Reply gone = call("PUT", "/api/replay/settings", R"({"seconds": 9})");
  EXPECT_EQ(gone.status, 422);
  EXPECT_EQ(gone.body, "invalid: thư mục replay không tồn tại: " + obs.string() + "\n");
  ASSERT_EQ(call("PUT", "/api/replay/settings", R"({"dir": ""})").status, 200);
  Reply unset = call("GET", "/api/replay/sources");
  EXPECT_EQ(unset.status, 422);
  EXPECT_EQ(unset.body, "invalid: chưa cấu hình thư mục replay\n");

  // Control routes refuse a remote peer without the token; the open ones answer.
  for (auto [method, target] : std::vector<std::pair<std::string, std::string>>{
           {"GET", "/api/replay/sources"}, {"POST", "/api/replay/render"}, {"PUT", "/api/replay/settings"},
           {"PUT", "/api/replay/clips/c1"}, {"DELETE", "/api/replay/clips/c1"}, {"POST", "/api/replay/clips/c1/cancel"},
           {"POST", "/api/replay/play"}, {"POST", "/api/replay/stop"}, {"POST", "/api/replay/report"}}) {
    SCOPED_TRACE(method + " " + target);
    // The token is checked first: clip c1 does not exist, yet the answer is 401 and not 404.
    EXPECT_EQ(remote(method, target, "{}").status(), 401);
  }
  EXPECT_EQ(remote("GET", "/api/replay").status(), 200);
  EXPECT_EQ(remote("POST", "/api/replay/stop", "", kToken).status(), 200);
}

TEST_F(ReplayRoutes, WithoutFfmpegARenderSaysWhy) {
  // Nothing is created at this path. The manager must still open, and the lack of ffmpeg shows
  // only when a render is ordered.
  start((dir.path() / "no-ffmpeg").string());
  // With a source present, the refusal below can only be about ffmpeg, not about an empty folder.
  addSource("a.mkv");
  Reply r = call("POST", "/api/replay/render", "{}");
  EXPECT_EQ(r.status, 422);
  EXPECT_EQ(r.body,
            "invalid: không dựng được replay: không tìm thấy ffmpeg (đặt ffmpeg cạnh ứng dụng hoặc dùng -ffmpeg)\n");
  base::Json ff = parse(call("GET", "/api/replay"))["ffmpeg"];
  EXPECT_EQ(ff["available"], false);
  // An empty array, not null or a missing field.
  EXPECT_EQ(ff["encoders"], base::Json::array());
}

TEST_F(ReplayRoutes, TheStreamStartsWithTheSnapshotAndCarriesEachChange) {
  start();
  StreamReader s(http->port());
  ASSERT_TRUE(s.open("/api/replay/events").ok());
  auto head = s.head();
  ASSERT_TRUE(head.ok()) << head.error().message();
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->header("Content-Type"), "text/event-stream");
  auto event = [&] {
    auto e = s.event();
    EXPECT_TRUE(e.ok()) << e.error().message();
    return e.ok() ? *e : base::Json();
  };
  // Read before the change below, so it must be the untouched state at version 0.
  base::Json first = event();
  EXPECT_EQ(first["version"], 0);
  EXPECT_EQ(first["player"]["mode"], "off");
  // Goes to the manager directly, not through a route: the stream must carry changes whoever makes
  // them. One change moves the version from 0 to 1.
  ASSERT_TRUE(replays->Cue().ok());
  base::Json second = event();
  EXPECT_EQ(second["version"], 1);
  EXPECT_EQ(second["player"]["mode"], "cue");
}

// The link's Do while OBS is not there.
class NoOBS final : public replayflow::OBS {
 public:
  // Returns the error without ever running the function it was given.
  base::Status Do(const base::Context&, const Fn&) override { return base::Error::make(obslink::ErrNotConnected); }
};

TEST_F(ReplayRoutes, TheOneTouchReplayAnswersItsStatusAndItsPress) {
  start();
  // Without the flow (OBS control off) its routes are not there.
  for (auto [method, target] : std::vector<std::pair<std::string, std::string>>{
           {"GET", "/api/replay/flow"}, {"GET", "/api/replay/flow/events"}, {"POST", "/api/replay/press"}}) {
    Reply r = call(method, target);
    EXPECT_EQ(r.status, 404) << target;
    EXPECT_EQ(r.body, "404 page not found\n");
  }

  // Hides the fixture's folder path of the same name. The flow keeps pointers to this object and
  // to `rp`, so both are declared before it and outlive it.
  NoOBS obs;
  auto rp = replayflow::libraryReplays(*replays);
  replayflow::Options o;
  o.FailedFor = std::chrono::milliseconds(300);
  auto flow = replayflow::Flow::New(&obs, rp.get(), o);
  ServerDeps d = deps();
  d.Flow = flow.get();
  // A second server beside the fixture's, on its own port but over the same manager, so `replays`
  // still shows what a press does to the player.
  auto withFlow = Server::New(std::move(d));
  HttpOptions ho;
  ho.address = "127.0.0.1";
  ho.port = "0";
  HttpServer h(withFlow->Handler(), ho);
  ASSERT_TRUE(h.Listen().ok());
  h.Start();
  HttpClient fc("127.0.0.1", h.port());

  auto status = fc.get("/api/replay/flow");
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status->status, 200);
  // Compared as a prefix because the `updatedAt` value differs on each run. This fixes the order
  // of the fields too.
  const std::string head = R"({"phase":"idle","message":"","buffer":"unknown","bufferMessage":"","updatedAt":)";
  EXPECT_EQ(status->body.substr(0, head.size()), head);

  // Built by hand because remote() goes to the fixture's server, which has no press route.
  Request remote = Request::make("POST", "/api/replay/press", "", "192.168.1.20:50000");
  remote.headers.set("Host", "192.168.1.2:8787");
  Response denied;
  withFlow->Handler()(remote).handler(remote, denied);
  EXPECT_EQ(denied.status(), 401);

  auto pressed = fc.post("/api/replay/press", "not read");
  ASSERT_TRUE(pressed.ok());
  EXPECT_EQ(pressed->status, 200);
  // The press answers at once with "saving"; the missing OBS shows only later, so the loop polls
  // for it, up to 100 times 10 ms apart.
  EXPECT_EQ(parse(*pressed)["phase"], "saving");
  base::Json failed;
  for (int i = 0; i < 100; ++i) {
    failed = parse(*fc.get("/api/replay/flow"));
    if (failed["phase"] == "failed") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(failed["phase"], "failed");
  EXPECT_EQ(failed["message"], "OBS chưa kết nối. Hãy mở OBS rồi thử lại.");
  // A failed press must leave the player alone.
  EXPECT_EQ(replays->Snapshot().player.mode, "off");
  // HTTP stops first, then the server, then the flow it points to. All of this comes before
  // TearDown closes the manager that the flow uses.
  h.Stop();
  withFlow->Close();
  flow->Close();
}

}  // namespace
}  // namespace quarro::server
