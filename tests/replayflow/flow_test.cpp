// The one-touch replay against a loopback obs-websocket that plays the
// replay buffer (saving real files made by ffmpeg, or failing where the
// test says), the real replay library with the real ffmpeg, and the link's
// Do as the test offers it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "obs/client.h"
#include "obs/fake_server.h"
#include "replay/manager.h"
#include "replay/support.h"
#include "replayflow/flow.h"
#include "replayflow/support.h"

namespace quarro::replayflow {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using obs::testkit::failReply;
using obs::testkit::FakeServer;
using obs::testkit::Json;
using obs::testkit::okReply;
using obs::testkit::Peer;
using obs::testkit::playObs;
using testing::TestOBS;

// What the loopback OBS does; the test changes it between presses.
struct FakeOBS {
  std::mutex mu;
  bool active = true;         // the replay buffer runs
  bool statusRefused = false;  // GetReplayBufferStatus answers a failure
  bool startOK = true;
  bool enableOK = true;
  bool saveLands = true;  // a save writes a new file
  fs::path folder;        // where saves go
  fs::path madeFrom;      // what a save copies
  std::string savedPathOverride;  // a path reported without any file
  std::set<std::string> silent;   // requests OBS takes but never answers
  std::string last;
  int saves = 0;
  std::map<std::string, int> calls;

  void reset() {
    std::lock_guard lk(mu);
    active = true;
    statusRefused = false;
    startOK = enableOK = saveLands = true;
    savedPathOverride.clear();
    silent.clear();
    calls.clear();
  }
  Json handle(const Json& req) {
    std::lock_guard lk(mu);
    std::string type = req.value("requestType", "");
    calls[type]++;
    if (silent.count(type)) return nullptr;
    if (type == "GetReplayBufferStatus") {
      if (statusRefused) return failReply(req, 604, "not available");
      return okReply(req, {{"outputActive", active}});
    }
    if (type == "GetLastReplayBufferReplay") return okReply(req, {{"savedReplayPath", last}});
    if (type == "SaveReplayBuffer") {
      if (!saveLands) return okReply(req);
      saves++;
      if (!savedPathOverride.empty()) {
        last = savedPathOverride;
      } else {
        fs::path p = folder / ("Replay " + std::to_string(saves) + ".mkv");
        // Written just now: the library first sees it as still being written.
        fs::copy_file(madeFrom, p, fs::copy_options::overwrite_existing);
        last = p.string();
      }
      return okReply(req);
    }
    if (type == "StartReplayBuffer") {
      if (!startOK) return failReply(req, 604, "not enabled");
      active = true;
      return okReply(req);
    }
    if (type == "GetProfileParameter") {
      std::string name = req["requestData"].value("parameterName", "");
      if (name == "Mode") return okReply(req, {{"parameterValue", "Simple"}});
      return okReply(req, {{"parameterValue", name == "RecRB" ? "false" : "20"}});
    }
    if (type == "SetProfileParameter") return enableOK ? okReply(req) : failReply(req, 600, "refused");
    return failReply(req, 204, "unknown");
  }
};

struct FlowTest : ::testing::Test {
  fs::path root;
  FakeOBS fake;
  std::unique_ptr<FakeServer> server;
  TestOBS link;
  std::unique_ptr<replay::Manager> library;
  std::unique_ptr<Replays> replays;
  std::unique_ptr<Flow> flow;
  std::mutex logMu;
  std::vector<std::string> logged;

  void SetUp() override {
    root = fs::temp_directory_path() / ("quarro-flow-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root / "obs");
    fs::create_directories(root / "elsewhere");
    fake.folder = root / "obs";
    fake.madeFrom = replay::testing::madeSource(3);
    auto m = replay::Manager::Open(root / "replay", "/usr/bin/ffmpeg", (root / "elsewhere").string());
    ASSERT_TRUE(m.ok()) << m.error().message();
    library = std::move(*m);
    replays = libraryReplays(*library);
  }
  void TearDown() override {
    if (flow) flow->Close();
    flow.reset();
    if (link.client) (void)link.client->Close();
    server.reset();
    library->Close();
    fs::remove_all(root);
  }
  void connect() {
    obs::testkit::ObsScript s;
    s.handle = [this](const Json& req) { return fake.handle(req); };
    server = std::make_unique<FakeServer>([s](Peer& p) { playObs(p, s); });
    obs::Config cfg;
    cfg.Port = server->port();
    auto c = obs::Client::Dial(base::Context().withTimeout(5s), cfg);
    ASSERT_TRUE(c.ok()) << c.error().message();
    link.client = *c;
  }
  void make(Options o = {}) {
    o.Logf = [this](std::string_view line) {
      std::lock_guard lk(logMu);
      logged.emplace_back(line);
    };
    if (o.FailedFor == 0ms) o.FailedFor = 400ms;
    flow = Flow::New(&link, replays.get(), o);
  }
  // Waits until the phase is one of the given; the last status either way.
  Status waitPhase(std::initializer_list<Phase> phases, std::chrono::milliseconds limit = 30s) {
    return testing::waitPhase(*flow, phases, limit, 10ms);
  }
};

// The console, the phone and the docks' pages compare these words: each
// phase and buffer state keeps its own in the status JSON.
TEST(FlowStatusJSON, EachPhaseAndBufferStateHasTheWordThePagesRead) {
  for (auto [phase, word] : std::vector<std::pair<Phase, std::string>>{{Phase::Idle, "idle"},
                                                                       {Phase::Saving, "saving"},
                                                                       {Phase::Rendering, "rendering"},
                                                                       {Phase::Playing, "playing"},
                                                                       {Phase::Failed, "failed"}}) {
    Status s;
    s.phase = phase;
    EXPECT_EQ(toJSON(s)["phase"], word);
  }
  for (auto [buffer, word] : std::vector<std::pair<Buffer, std::string>>{{Buffer::Unknown, "unknown"},
                                                                         {Buffer::Running, "running"},
                                                                         {Buffer::Stopped, "stopped"},
                                                                         {Buffer::NotEnabled, "not_enabled"},
                                                                         {Buffer::Restart, "restart"}}) {
    Status s;
    s.buffer = buffer;
    EXPECT_EQ(toJSON(s)["buffer"], word);
  }
}

TEST_F(FlowTest, APressPutsAClipOnAirAndTheEndOfItReadsIdle) {
  connect();
  make();
  auto sub = flow->Subscribe();
  Status pressed = flow->Press();
  EXPECT_EQ(pressed.phase, Phase::Saving);
  EXPECT_EQ(pressed.message, "Đang lưu cảnh quay…");
  // The saved file is fresh, and taken at once: OBS reported it saved.
  Status playing = waitPhase({Phase::Playing, Phase::Failed});
  ASSERT_EQ(playing.phase, Phase::Playing) << playing.message;
  EXPECT_EQ(playing.message, "Đang phát replay");

  auto snap = library->Snapshot();
  // The library now takes its files from where OBS saves them.
  EXPECT_EQ(snap.settings.dir, (root / "obs").string());
  ASSERT_EQ(snap.player.mode, "clip");
  ASSERT_EQ(snap.clips.size(), 1u);
  EXPECT_EQ(snap.clips[0].clip.source, "Replay 1.mkv");
  EXPECT_EQ(snap.clips[0].clip.status, "ready");

  std::vector<Phase> phases;
  while (auto s = sub.queue->tryPop()) {
    if (phases.empty() || phases.back() != s->phase) phases.push_back(s->phase);
  }
  EXPECT_EQ(phases, (std::vector<Phase>{Phase::Saving, Phase::Rendering, Phase::Playing}));

  // The overlay's end of the clip: the stored phase stays, the status reads idle.
  ASSERT_TRUE(library->Report("video_ended", snap.player.generation, snap.player.clip).ok());
  Status after = flow->Status();
  EXPECT_EQ(after.phase, Phase::Idle);
  EXPECT_EQ(after.message, "");
  EXPECT_EQ(after.updatedAt, playing.updatedAt);

  // A press while a clip is on air takes it off.
  ASSERT_TRUE(library->Play(snap.player.clip, 0).ok());
  EXPECT_EQ(flow->Press().phase, Phase::Idle);
  EXPECT_EQ(library->Snapshot().player.mode, "off");
}

TEST_F(FlowTest, ASecondPressCancelsAndTwoAtOnceStartOneRun) {
  connect();
  fake.saveLands = false;
  make();
  // Two presses at once, as from a dock and a hotkey: one run, which the
  // second cancels.
  std::atomic<int> go{0};
  std::thread a([&] {
    go++;
    while (go < 2) {
    }
    flow->Press();
  });
  std::thread b([&] {
    go++;
    while (go < 2) {
    }
    flow->Press();
  });
  a.join();
  b.join();
  Status s = waitPhase({Phase::Idle}, 5s);
  EXPECT_EQ(s.phase, Phase::Idle);
  EXPECT_EQ(library->Snapshot().player.mode, "off");
  {
    std::lock_guard lk(fake.mu);
    EXPECT_LE(fake.calls["GetReplayBufferStatus"], 1);
  }

  // A press waiting for a save that never lands, then a second press.
  EXPECT_EQ(flow->Press().phase, Phase::Saving);
  for (int i = 0; i < 200 && library->Snapshot().player.mode != "cue"; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(library->Snapshot().player.mode, "cue");
  Status second = flow->Press();
  EXPECT_EQ(second.phase, Phase::Saving);
  EXPECT_EQ(waitPhase({Phase::Idle}, 3s).phase, Phase::Idle);
  EXPECT_EQ(library->Snapshot().player.mode, "off");
  // A cancelled press is no failure, and the log says it in its own words.
  std::lock_guard lk(logMu);
  EXPECT_NE(std::find(logged.begin(), logged.end(), "replay: press cancelled while OBS was saving the replay"),
            logged.end());
  for (const auto& line : logged) EXPECT_EQ(line.find("context"), std::string::npos) << line;
}

constexpr const char* kNoAnswer =
    "OBS không trả lời (đã chờ 1 giây). Hãy kiểm tra OBS còn chạy bình thường (không bị treo) rồi thử lại.";

TEST_F(FlowTest, FailuresSayWhatToDoAndTurnIdle) {
  struct Case {
    std::string name;
    std::function<void(FakeOBS&)> setup;
    bool connected;
    std::string text;
    Buffer buffer;
  };
  std::vector<Case> cases = {
      {"no OBS", [](FakeOBS&) {}, false, "OBS chưa kết nối. Hãy mở OBS rồi thử lại.", Buffer::Unknown},
      {"buffer stopped, started now",
       [](FakeOBS& f) { f.active = false; }, true,
       "Replay Buffer vừa được bật nên chưa có cảnh quay. Hãy thử lại sau vài giây.", Buffer::Running},
      {"status refused, start refused, switched on in the profile",
       [](FakeOBS& f) {
         f.statusRefused = true;
         f.startOK = false;
       },
       true, "Replay Buffer đã được bật trong OBS. Hãy khởi động lại OBS một lần rồi bấm lại.", Buffer::Restart},
      {"start refused, profile refused",
       [](FakeOBS& f) {
         f.active = false;
         f.startOK = false;
         f.enableOK = false;
       },
       true, "Replay Buffer chưa bật trong OBS. Hãy bật ở Settings > Output > Replay Buffer rồi thử lại.",
       Buffer::NotEnabled},
      {"a path of another machine", [](FakeOBS& f) { f.savedPathOverride = "C:\\Users\\obs\\Videos\\Replay.mkv"; },
       true,
       "Không đọc được tệp replay mà OBS vừa lưu. Nếu OBS chạy ở máy khác, replay cần OBS và ứng dụng ở cùng một máy.",
       Buffer::Unknown},
      {"a save that never lands", [](FakeOBS& f) { f.saveLands = false; }, true,
       "OBS không lưu được cảnh quay (hết thời gian chờ). Hãy kiểm tra Replay Buffer đang chạy.", Buffer::Unknown},
      // OBS holds the connection but answers nothing: each request gives up
      // at the link's call limit.
      {"OBS never answers the status", [](FakeOBS& f) { f.silent = {"GetReplayBufferStatus"}; }, true,
       kNoAnswer, Buffer::Unknown},
      {"OBS never answers the save", [](FakeOBS& f) { f.silent = {"SaveReplayBuffer"}; }, true, kNoAnswer,
       Buffer::Unknown},
      {"OBS never answers the start", [](FakeOBS& f) {
         f.active = false;
         f.silent = {"StartReplayBuffer"};
       },
       true, kNoAnswer, Buffer::Unknown},
  };
  connect();
  link.limit = 700ms;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.reset();
    c.setup(fake);
    auto client = link.client;
    if (!c.connected) link.client = nullptr;
    Options o;
    o.SaveTimeout = 500ms;
    make(o);
    flow->Press();
    Status failed = waitPhase({Phase::Failed, Phase::Idle}, 5s);
    EXPECT_EQ(failed.phase, Phase::Failed);
    EXPECT_EQ(failed.message, c.text);
    EXPECT_EQ(failed.buffer, c.buffer);
    if (c.buffer == Buffer::Restart) {
      EXPECT_EQ(failed.bufferMessage, "Replay Buffer đã được bật trong OBS. Hãy khởi động lại OBS một lần.");
    }
    EXPECT_EQ(library->Snapshot().player.mode, "off");
    EXPECT_EQ(waitPhase({Phase::Idle}, 2s).phase, Phase::Idle);
    flow->Close();
    link.client = client;
  }
  std::lock_guard lk(logMu);
  for (const char* line : {"replay: press failed: obslink: OBS is not connected",
                           "replay: press failed: OBS did not answer GetReplayBufferStatus within 1 s",
                           "replay: press failed: OBS did not answer SaveReplayBuffer within 1 s"}) {
    EXPECT_NE(std::find(logged.begin(), logged.end(), line), logged.end()) << line;
  }
}

TEST_F(FlowTest, AnOldFailureDoesNotClearANewerOne) {
  Options o;
  o.FailedFor = 600ms;
  make(o);
  flow->Press();
  ASSERT_EQ(waitPhase({Phase::Failed}, 2s).phase, Phase::Failed);
  std::this_thread::sleep_for(300ms);
  flow->Press();
  ASSERT_EQ(waitPhase({Phase::Failed}, 2s).phase, Phase::Failed);
  auto t = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(400ms);  // past the first failure's time
  EXPECT_EQ(flow->Status().phase, Phase::Failed);
  EXPECT_EQ(waitPhase({Phase::Idle}, 2s).phase, Phase::Idle);
  EXPECT_GE(std::chrono::steady_clock::now() - t, 150ms);
  // A pending return to idle is dropped by Close, never run on a gone flow.
  flow->Press();
  ASSERT_EQ(waitPhase({Phase::Failed}, 2s).phase, Phase::Failed);
  flow->Close();
  flow.reset();
  std::this_thread::sleep_for(700ms);
}

TEST_F(FlowTest, TheBufferFollowsTheLink) {
  connect();
  fake.active = false;
  make();
  auto q = std::make_shared<base::Queue<obslink::Snapshot>>(8);
  auto [ctx, stop] = base::Context().withCancel();
  obslink::Snapshot notReady{"connecting", "", "", false, 0};
  std::thread watch([&, ctx = ctx] { flow->WatchOBS(ctx, q, notReady); });
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(flow->Status().buffer, Buffer::Unknown);
  q->push({"connected", "", "5.1.0", true, 1});
  for (int i = 0; i < 200 && flow->Status().buffer != Buffer::Running; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(flow->Status().buffer, Buffer::Running);
  {
    std::lock_guard lk(fake.mu);
    EXPECT_EQ(fake.calls["StartReplayBuffer"], 1);
  }

  // OBS's own stops and starts of the buffer, whoever made them, show at
  // once: a buffer on its way down already saves nothing, one on its way up
  // not yet.
  struct Step {
    const char* state;
    Buffer buffer;
    const char* message;
  };
  const char* stopped =
      "Replay Buffer đang dừng trong OBS. Bấm REPLAY một lần để app bật lại, hoặc bấm Start Replay Buffer trong OBS.";
  for (const Step& st : std::vector<Step>{{"OBS_WEBSOCKET_OUTPUT_STARTING", Buffer::Running, ""},
                                          {"OBS_WEBSOCKET_OUTPUT_STOPPING", Buffer::Stopped, stopped},
                                          {"OBS_WEBSOCKET_OUTPUT_STOPPED", Buffer::Stopped, stopped},
                                          {"OBS_WEBSOCKET_OUTPUT_STARTING", Buffer::Stopped, stopped},
                                          {"OBS_WEBSOCKET_OUTPUT_STARTED", Buffer::Running, ""}}) {
    SCOPED_TRACE(st.state);
    link.outputs.publish({"RecordStateChanged", R"({"outputActive":false,"outputState":"OBS_WEBSOCKET_OUTPUT_STOPPED"})"});
    link.outputs.publish({"ReplayBufferStateChanged",
                          std::string(R"({"outputActive":false,"outputState":")") + st.state + "\"}"});
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(flow->Status().buffer, st.buffer);
    EXPECT_EQ(flow->Status().bufferMessage, st.message);
  }

  q->push({"no_obs", "", "", false, 2});
  for (int i = 0; i < 200 && flow->Status().buffer != Buffer::Unknown; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(flow->Status().buffer, Buffer::Unknown);
  q->close();
  watch.join();
  stop();
}

TEST(FirstLine, KeepsTheFirstLineWithinItsLength) {
  EXPECT_EQ(firstLine("  libx264: exit status 1\nsecond line"), "libx264: exit status 1");
  EXPECT_EQ(firstLine(" \n "), "không rõ nguyên nhân");
  std::string longer = std::string(159, 'a') + "ệ" + "tail";
  EXPECT_EQ(firstLine(longer), std::string(159, 'a') + "…");
  EXPECT_EQ(firstLine(std::string(200, 'b')), std::string(160, 'b') + "…");
}

}  // namespace
}  // namespace quarro::replayflow
