// The one-touch replay with the real OBS under Xvfb: the replay buffer on
// in the profile at OBS's start, a press to a clip on air cut from the file
// OBS saved, and, in an OBS whose profile has no replay buffer, the buffer
// switched on for the next start ("restart"). The link's Do is the test's,
// except where the real link serves the flow: the buffer following OBS's
// own starts and stops, and a press against an OBS that stops answering.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include <signal.h>

#include "base/text.h"
#include "obs/client.h"
#include "obs/obs_tree.h"
#include "obslink/link.h"
#include "obs/real_obs.h"
#include "replay/manager.h"
#include "replayflow/flow.h"
#include "replayflow/linked.h"
#include "replayflow/support.h"

namespace quarro::replayflow {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using obs::testkit::RealObs;

struct Session {
  RealObs obs;
  int port = RealObs::freePort();
  std::string why;
  explicit Session(const std::string& simpleOutput, bool browserStandIn = false) {
#ifdef QUARRO_BROWSER_STAND_IN
    if (browserStandIn) obs.installModule(QUARRO_BROWSER_STAND_IN);
#endif
    obs.seed("FirstLoad=false\nServerEnabled=true\nServerPort=" + std::to_string(port) +
                 "\nAlertsEnabled=false\nAuthRequired=false\nServerPassword=\n",
             simpleOutput);
    if (!obs.start(port, why) && why.empty()) why = "OBS did not start";
  }
  std::shared_ptr<obs::Client> dial() {
    obs::Config c;
    c.Port = port;
    auto r = obs::Client::Dial(base::Context().withTimeout(10s), c);
    EXPECT_TRUE(r.ok()) << r.error().message();
    return r.ok() ? *r : nullptr;
  }
};

// Why a case that needs the browser source cannot run here ("" when it can).
std::string withoutStandIn() {
  if (auto why = RealObs::missing(); !why.empty()) return why;
#ifdef QUARRO_BROWSER_STAND_IN
  return "";
#else
  return "the browser-source stand-in module was not built (no libobs)";
#endif
}

struct Rig {
  fs::path root;
  testing::TestOBS link;
  std::unique_ptr<replay::Manager> library;
  std::unique_ptr<Replays> replays;
  std::unique_ptr<Flow> flow;
  explicit Rig(std::shared_ptr<obs::Client> c) {
    root = fs::temp_directory_path() / ("quarro-flow-real-" + std::to_string(::getpid()));
    fs::remove_all(root);
    link.client = std::move(c);
    auto m = replay::Manager::Open(root / "replay", "", "");
    EXPECT_TRUE(m.ok()) << m.error().message();
    library = std::move(*m);
    replays = libraryReplays(*library);
    Options o;
    o.FailedFor = 1s;
    flow = Flow::New(&link, replays.get(), o);
  }
  ~Rig() {
    flow->Close();
    library->Close();
    if (link.client) (void)link.client->Close();
    fs::remove_all(root);
  }
  Status waitPhase(std::initializer_list<Phase> phases, std::chrono::seconds limit) {
    return testing::waitPhase(*flow, phases, limit, 50ms);
  }
};

TEST(RealObsFlow, APressPutsAClipOfOBSsFileOnAir) {
  if (auto why = RealObs::missing(); !why.empty()) GTEST_SKIP() << why;
  Session s("RecRB=true\nRecRBTime=20\n");
  ASSERT_EQ(s.why, "") << s.obs.log();
  Rig rig(s.dial());
  ASSERT_TRUE(rig.link.client);
  ASSERT_TRUE(testing::addColourSource(*rig.link.client).ok());

  // The link becomes ready: the buffer is found or started.
  auto q = std::make_shared<base::Queue<obslink::Snapshot>>(8);
  auto [ctx, stop] = base::Context().withCancel();
  std::thread watch([&, ctx = ctx] { rig.flow->WatchOBS(ctx, q, {"connected", "", "5", true, 1}); });
  struct Join {
    std::function<void()> stop;
    std::thread& t;
    ~Join() {
      stop();
      if (t.joinable()) t.join();
    }
  } join{stop, watch};
  for (int i = 0; i < 200 && rig.flow->Status().buffer != Buffer::Running; ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(rig.flow->Status().buffer, Buffer::Running);
  // Started now, or found running: OBS takes a moment to have it going.
  bool running = false;
  for (int i = 0; i < 100 && !running; ++i) {
    auto a = rig.link.client->ReplayBufferActive(base::Context().withTimeout(5s));
    running = a.ok() && *a;
    if (!running) std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(running) << s.obs.log();
  std::this_thread::sleep_for(3s);  // something in the buffer to save

  rig.flow->Press();
  Status on = rig.waitPhase({Phase::Playing, Phase::Failed}, 60s);
  ASSERT_EQ(on.phase, Phase::Playing) << on.message << "\n" << s.obs.log();
  auto snap = rig.library->Snapshot();
  EXPECT_EQ(snap.settings.dir, replay::cleanPath(s.obs.recordings.string()));
  ASSERT_EQ(snap.player.mode, "clip");
  EXPECT_EQ(snap.clips[0].clip.status, "ready");
  EXPECT_TRUE(base::endsWith(snap.clips[0].clip.source, ".mkv")) << snap.clips[0].clip.source;

  // A second press takes it off; a third starts again and a fourth cancels it.
  EXPECT_EQ(rig.flow->Press().phase, Phase::Idle);
  EXPECT_EQ(rig.library->Snapshot().player.mode, "off");
  EXPECT_EQ(rig.flow->Press().phase, Phase::Saving);
  rig.flow->Press();
  EXPECT_EQ(rig.waitPhase({Phase::Idle}, 10s).phase, Phase::Idle);
  EXPECT_EQ(rig.library->Snapshot().player.mode, "off");

  q->push({"no_obs", "", "", false, 2});
  for (int i = 0; i < 100 && rig.flow->Status().buffer != Buffer::Unknown; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(rig.flow->Status().buffer, Buffer::Unknown);
  (void)rig.link.client->Call(base::Context().withTimeout(5s), "StopReplayBuffer");
}

TEST(RealObsFlow, WithoutTheBufferInTheProfileItIsSwitchedOnForTheNextStart) {
  if (auto why = RealObs::missing(); !why.empty()) GTEST_SKIP() << why;
  Session s("RecRB=false\n");
  ASSERT_EQ(s.why, "") << s.obs.log();
  Rig rig(s.dial());
  ASSERT_TRUE(rig.link.client);
  rig.flow->Press();
  Status failed = rig.waitPhase({Phase::Failed}, 20s);
  EXPECT_EQ(failed.phase, Phase::Failed);
  EXPECT_EQ(failed.message, "Replay Buffer đã được bật trong OBS. Hãy khởi động lại OBS một lần rồi bấm lại.");
  EXPECT_EQ(failed.buffer, Buffer::Restart);
  EXPECT_EQ(rig.waitPhase({Phase::Idle}, 5s).phase, Phase::Idle);
}

TEST(RealObsFlow, TheBufferFollowsOBSWhoeverStopsOrStartsIt) {
  if (auto why = withoutStandIn(); !why.empty()) GTEST_SKIP() << why;
  Session s("RecRB=true\nRecRBTime=20\n", true);
  ASSERT_EQ(s.why, "") << s.obs.log();
  auto other = s.dial();  // another obs-websocket client, as the operator's OBS would be
  ASSERT_TRUE(other);
  ASSERT_TRUE(testing::addColourSource(*other).ok());
  testing::LinkedFlow app(s.port, 5s);
  ASSERT_EQ(app.why, "");
  // Ready, then the buffer started at readiness.
  ASSERT_TRUE(app.bufferReads(Buffer::Running, 30s)) << app.link->Snapshot().message << "\n" << s.obs.log();

  struct Step {
    const char* request;
    Buffer buffer;
  };
  for (const Step& st : {Step{"StopReplayBuffer", Buffer::Stopped}, Step{"StartReplayBuffer", Buffer::Running},
                         Step{"StopReplayBuffer", Buffer::Stopped}}) {
    SCOPED_TRACE(st.request);
    // OBS may still be settling from the last change: it refuses a request
    // for a state on its way, and now and then takes a start without acting
    // on it. Such a request is sent again; the flow must follow the one that
    // OBS acted on within a second.
    std::optional<std::chrono::milliseconds> took;
    for (int attempt = 0; attempt < 5 && !took; attempt++) {
      base::Status sent;
      for (int i = 0; i < 50; i++) {
        sent = other->Call(base::Context().withTimeout(10s), st.request);
        if (sent.ok()) break;
        std::this_thread::sleep_for(100ms);
      }
      ASSERT_TRUE(sent.ok()) << sent.error().message();
      took = app.bufferReads(st.buffer, 1s);
      if (took) break;
      auto active = other->ReplayBufferActive(base::Context().withTimeout(5s));
      ASSERT_TRUE(active.ok());
      ASSERT_NE(*active, st.buffer == Buffer::Running)
          << "OBS got there but the flow still reads " << text(app.flow->Status().buffer);
    }
    ASSERT_TRUE(took) << "OBS never acted on " << st.request;
    std::printf("[obs session] %s by another client: the flow read %s after %lld ms\n", st.request,
                std::string(text(st.buffer)).c_str(), (long long)took->count());
    // OBS ignores a start while its last stop is still finishing: the next
    // step waits until OBS itself has got there.
    bool settled = false;
    for (int i = 0; i < 100 && !settled; i++) {
      auto a = other->ReplayBufferActive(base::Context().withTimeout(5s));
      settled = a.ok() && *a == (st.buffer == Buffer::Running);
      if (!settled) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(settled);
  }
  EXPECT_EQ(app.flow->Status().bufferMessage,
            "Replay Buffer đang dừng trong OBS. Bấm REPLAY một lần để app bật lại, hoặc bấm Start Replay Buffer trong "
            "OBS.");
}

TEST(RealObsFlow, APressAgainstAnOBSThatStopsAnsweringFailsWithinTheCallLimit) {
  if (auto why = withoutStandIn(); !why.empty()) GTEST_SKIP() << why;
  Session s("RecRB=true\nRecRBTime=20\n", true);
  ASSERT_EQ(s.why, "") << s.obs.log();
  testing::LinkedFlow app(s.port, 2s);
  ASSERT_EQ(app.why, "");
  for (int i = 0; i < 300 && !app.link->Snapshot().ready; ++i) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(app.link->Snapshot().ready) << app.link->Snapshot().message;
  // OBS keeps its connections open but answers nothing while it is stopped.
  pid_t pid = s.obs.obsPid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::kill(pid, SIGSTOP), 0);
  struct Resume {
    pid_t pid;
    ~Resume() { ::kill(pid, SIGCONT); }
  } resume{pid};
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(app.flow->Press().phase, Phase::Saving);
  Status failed = testing::waitPhase(*app.flow, {Phase::Failed, Phase::Idle, Phase::Playing}, 10s, 20ms);
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
  EXPECT_EQ(failed.phase, Phase::Failed);
  EXPECT_EQ(failed.message,
            "OBS không trả lời (đã chờ 2 giây). Hãy kiểm tra OBS còn chạy bình thường (không bị treo) rồi thử lại.");
  EXPECT_LT(took, 2s + 1s);
  EXPECT_EQ(app.library->Snapshot().player.mode, "off");
  std::printf("[obs session] a press against a stopped OBS failed after %lld ms\n", (long long)took.count());
}

}  // namespace
}  // namespace quarro::replayflow
