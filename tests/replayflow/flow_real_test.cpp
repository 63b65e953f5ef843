// The one-touch replay with the real OBS under Xvfb: the replay buffer on
// in the profile at OBS's start, a press to a clip on air cut from the file
// OBS saved, and, in an OBS whose profile has no replay buffer, the buffer
// switched on for the next start ("restart"). The link's Do is the test's.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "base/text.h"
#include "obs/client.h"
#include "obs/real_obs.h"
#include "replay/manager.h"
#include "replayflow/flow.h"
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
  explicit Session(const std::string& simpleOutput) {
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
  Status waitPhase(std::initializer_list<std::string> phases, std::chrono::seconds limit) {
    return testing::waitPhase(*flow, phases, limit, 50ms);
  }
};

TEST(RealObsFlow, APressPutsAClipOfOBSsFileOnAir) {
  if (auto why = RealObs::missing(); !why.empty()) GTEST_SKIP() << why;
  Session s("RecRB=true\nRecRBTime=20\n");
  ASSERT_EQ(s.why, "") << s.obs.log();
  Rig rig(s.dial());
  ASSERT_TRUE(rig.link.client);
  // OBS asks in a dialog before it starts an output for an empty scene; a
  // picture source keeps the dialog away.
  obs::Client::Json color = {{"sceneName", "Scene"},
                             {"inputName", "quarro-colour"},
                             {"inputKind", "color_source_v3"},
                             {"inputSettings", {{"color", 4278190335u}, {"width", 640}, {"height", 360}}}};
  ASSERT_TRUE(rig.link.client->Call(base::Context().withTimeout(10s), "CreateInput", &color).ok());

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
  for (int i = 0; i < 200 && rig.flow->Status().buffer != "running"; ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(rig.flow->Status().buffer, "running");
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
  Status on = rig.waitPhase({"playing", "failed"}, 60s);
  ASSERT_EQ(on.phase, "playing") << on.message << "\n" << s.obs.log();
  auto snap = rig.library->Snapshot();
  EXPECT_EQ(snap.settings.dir, replay::cleanPath(s.obs.recordings.string()));
  ASSERT_EQ(snap.player.mode, "clip");
  EXPECT_EQ(snap.clips[0].clip.status, "ready");
  EXPECT_TRUE(base::endsWith(snap.clips[0].clip.source, ".mkv")) << snap.clips[0].clip.source;

  // A second press takes it off; a third starts again and a fourth cancels it.
  EXPECT_EQ(rig.flow->Press().phase, "idle");
  EXPECT_EQ(rig.library->Snapshot().player.mode, "off");
  EXPECT_EQ(rig.flow->Press().phase, "saving");
  rig.flow->Press();
  EXPECT_EQ(rig.waitPhase({"idle"}, 10s).phase, "idle");
  EXPECT_EQ(rig.library->Snapshot().player.mode, "off");

  q->push({"no_obs", "", "", false, 2});
  for (int i = 0; i < 100 && rig.flow->Status().buffer != "unknown"; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(rig.flow->Status().buffer, "unknown");
  (void)rig.link.client->Call(base::Context().withTimeout(5s), "StopReplayBuffer");
}

TEST(RealObsFlow, WithoutTheBufferInTheProfileItIsSwitchedOnForTheNextStart) {
  if (auto why = RealObs::missing(); !why.empty()) GTEST_SKIP() << why;
  Session s("RecRB=false\n");
  ASSERT_EQ(s.why, "") << s.obs.log();
  Rig rig(s.dial());
  ASSERT_TRUE(rig.link.client);
  rig.flow->Press();
  Status failed = rig.waitPhase({"failed"}, 20s);
  EXPECT_EQ(failed.phase, "failed");
  EXPECT_EQ(failed.message, "Replay Buffer đã được bật trong OBS. Hãy khởi động lại OBS một lần rồi bấm lại.");
  EXPECT_EQ(failed.buffer, "restart");
  EXPECT_EQ(rig.waitPhase({"idle"}, 5s).phase, "idle");
}

}  // namespace
}  // namespace quarro::replayflow
