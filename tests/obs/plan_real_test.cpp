// The scene plan against the real OBS Studio with the browser-source
// stand-in module loaded: what OBS holds after an apply, and the refresh
// buttons it really presses.
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "base/json.h"
#include "base/text.h"
#include "obs/plan.h"
#include "obs/obs_tree.h"
#include "obs/real_obs.h"

namespace quarro::obs {
namespace {

using testkit::RealObs;
using Json = base::Json;

// Each call starts a new deadline, so a slow step does not eat into the time of the next one.
base::Context soon() { return base::Context::background().withTimeout(testkit::kAnswerLimit); }

// The replay page's address carries a query, as the program's does.
Plan programPlan() { return testkit::programPlan("?token=abc"); }

// One OBS process serves the whole suite, while each test dials its own client. Scenes and inputs
// therefore carry over from test to test, which is why the tests begin with an apply and take
// counts relative to what is already there.
class PlanOnRealObs : public ::testing::Test {
 protected:
  static constexpr const char* kPassword = "quarro-plan-password";
  static void SetUpTestSuite() {
    if (std::string why = RealObs::missing(); !why.empty()) {
      // Only noted here; SetUp turns skip_ into a skip and setupError_ into a failure for each
      // test.
      skip_ = why;
      return;
    }
#ifndef QUARRO_BROWSER_STAND_IN
    skip_ = "the browser-source stand-in module was not built (no libobs)";
    return;
#else
    obs_ = new RealObs();
    obs_->installModule(QUARRO_BROWSER_STAND_IN);
    // The port is picked before seeding because the seeded settings name it, and start and the
    // clients must use the same one.
    port_ = RealObs::freePort();
    obs_->seed("FirstLoad=false\nServerEnabled=true\nServerPort=" + std::to_string(port_) +
                   "\nAlertsEnabled=false\nAuthRequired=true\nServerPassword=" + kPassword + "\n",
               "");
    std::string why;
    if (!obs_->start(port_, why)) setupError_ = why;
#endif
  }
  static void TearDownTestSuite() {
    // Still null when the suite was skipped, and deleting null does nothing.
    delete obs_;
    obs_ = nullptr;
  }
  void SetUp() override {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    ASSERT_TRUE(setupError_.empty()) << setupError_;
    Config cfg;
    cfg.Port = port_;
    cfg.Password = kPassword;
    // The first test judges the second apply by the scene and scene item events it causes, so both
    // groups must be subscribed to.
    cfg.Events = kEventScenes | kEventSceneItems;
    auto d = Client::Dial(soon(), cfg);
    ASSERT_TRUE(d.ok()) << d.error().message();
    c_ = *d;
  }

  std::string tree() { return testkit::sceneTree(*c_); }

  static inline RealObs* obs_ = nullptr;
  static inline int port_ = 0;
  static inline std::string skip_, setupError_;
  std::shared_ptr<Client> c_;
};

TEST_F(PlanOnRealObs, ApplyBuildsTheTreeAndAMatchingOBSGetsOnlyReads) {
  Json scene = {{"sceneName", "Second"}};
  ASSERT_TRUE(c_->Call(soon(), "CreateScene", &scene));
  auto st = Apply(soon(), *c_, programPlan());
  ASSERT_TRUE(st.ok()) << st.error().message() << "\n" << obs_->log();
  std::string t = tree();
  std::printf("[obs session] scene tree after apply:\n%s", t.c_str());
  for (const char* s : {"Scene", "Second"}) {
    auto items = sceneItems(soon(), *c_, s);
    ASSERT_TRUE(items.ok());
    ASSERT_FALSE(items->empty());
    // Items come bottom first, so back() is the top of the scene and its index is one less than
    // the count.
    EXPECT_EQ(items->back().sourceName, PlanScene) << s;
    EXPECT_EQ(items->back().index, int64_t(items->size()) - 1);
  }
  auto items = sceneItems(soon(), *c_, PlanScene);
  ASSERT_TRUE(items.ok());
  ASSERT_EQ(items->size(), 4u);
  for (size_t i = 0; i < 4; i++) EXPECT_EQ((*items)[i].sourceName, PlanSources[i]);
  Json req = {{"inputName", PlanReplay}}, got;
  ASSERT_TRUE(c_->Call(soon(), "GetInputSettings", &req, &got));
  EXPECT_EQ(got["inputKind"], "browser_source");
  // Compared as the whole object in text, so an additional key or a lost query on the replay
  // address fails as well.
  EXPECT_EQ(base::dumpJSON(got["inputSettings"]),
            R"({"height":1080,"reroute_audio":true,"restart_when_active":false,"shutdown":false,)"
            R"("url":"http://127.0.0.1:8787/replay-overlay.html?token=abc","width":1920})");

  // A second apply changes nothing: OBS sends no scene events for it. The
  // window selects new items a little later on its own thread; a selection
  // is no change.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Throws away the events of the first apply; left in the queue, they would be blamed on the
  // second.
  while (c_->Events()->tryPop()) {
  }
  ASSERT_TRUE(Apply(soon(), *c_, programPlan()));
  Json v;
  ASSERT_TRUE(c_->Call(soon(), "GetVersion", nullptr, &v));  // events of the apply come before this reply
  while (auto e = c_->Events()->tryPop()) {
    EXPECT_EQ(e->Type, "SceneItemSelected") << e->Data;
  }
  // The events show that nothing was touched on the way, the tree that the end state is the same.
  EXPECT_EQ(tree(), t);
}

TEST_F(PlanOnRealObs, RefreshReloadsEachPageOnce) {
  ASSERT_TRUE(Apply(soon(), *c_, programPlan()));
  // The log covers the whole run of OBS, so only the growth from here on belongs to this Refresh.
  size_t before = testkit::occurrences(obs_->fullLog(), "[browser-stand-in] refreshnocache");
  auto st = Refresh(soon(), *c_, programPlan());
  ASSERT_TRUE(st.ok()) << st.error().message();
  std::string log;
  // The log lines may come after Refresh has returned, so this polls for about five seconds, 50
  // times 100 ms, and stops early once four more are there.
  for (int i = 0; i < 50; i++) {
    log = obs_->fullLog();
    if (testkit::occurrences(log, "[browser-stand-in] refreshnocache") >= before + 4) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // The loop stops at four or more; the exact comparison also catches a page that was already seen
  // reloading twice.
  EXPECT_EQ(testkit::occurrences(log, "[browser-stand-in] refreshnocache"), before + 4);
  EXPECT_NE(log.find("refreshnocache name=\"ZUMRA Tài trợ\" url=\"http://127.0.0.1:8787/sponsor-overlay.html\""),
            std::string::npos);
}

TEST_F(PlanOnRealObs, HandChangesAreUndone) {
  ASSERT_TRUE(Apply(soon(), *c_, programPlan()));
  // The url belongs to the plan and must be put back; css is not a plan key and must survive. With
  // overlay true the other settings stay as they were.
  Json url = {{"inputName", PlanGraphics},
              {"inputSettings", {{"url", "http://example.invalid/"}, {"css", "body{}"}}},
              {"overlay", true}};
  ASSERT_TRUE(c_->Call(soon(), "SetInputSettings", &url));
  // Out of the plan's scene, and the nested scene pushed to the bottom.
  auto items = sceneItems(soon(), *c_, PlanScene);
  ASSERT_TRUE(items.ok());
  // Index 3 is the topmost of the four sources, the replay one, given the bottom-first order of
  // PlanSources.
  Json rm = {{"sceneName", PlanScene}, {"sceneItemId", (*items)[3].id}};
  ASSERT_TRUE(c_->Call(soon(), "RemoveSceneItem", &rm));
  auto main = sceneItems(soon(), *c_, "Scene");
  ASSERT_TRUE(main.ok());
  Json down = {{"sceneName", "Scene"}, {"sceneItemId", main->back().id}, {"sceneItemIndex", 0}};
  // A second item is needed for the move to mean anything: if the nested scene were alone, index 0
  // would also be the top.
  Json color = {{"sceneName", "Scene"}, {"inputName", "quarro-plan-colour"}, {"inputKind", "color_source_v3"},
                {"inputSettings", {{"width", 64}, {"height", 64}}}};
  ASSERT_TRUE(c_->Call(soon(), "CreateInput", &color));
  main = sceneItems(soon(), *c_, "Scene");
  // Looks the id up by name in the new list, since the colour source has joined the scene since
  // down was filled in.
  for (auto& it : *main) {
    if (it.sourceName == PlanScene) down["sceneItemId"] = it.id;
  }
  ASSERT_TRUE(c_->Call(soon(), "SetSceneItemIndex", &down));

  ASSERT_TRUE(Apply(soon(), *c_, programPlan()));
  Json req = {{"inputName", PlanGraphics}}, got;
  ASSERT_TRUE(c_->Call(soon(), "GetInputSettings", &req, &got));
  EXPECT_EQ(got["inputSettings"]["url"], "http://127.0.0.1:8787/graphics-overlay.html");
  EXPECT_EQ(got["inputSettings"]["css"], "body{}");
  items = sceneItems(soon(), *c_, PlanScene);
  ASSERT_TRUE(items.ok());
  // Four again means the removed replay source was added back, and none of the others twice.
  EXPECT_EQ(items->size(), 4u);
  main = sceneItems(soon(), *c_, "Scene");
  ASSERT_TRUE(main.ok());
  EXPECT_EQ(main->back().sourceName, PlanScene);
}

// The plan nests its scene into every other scene, so "Inner" becomes a target as soon as it
// exists. The apply must report the refusal of OBS as error 700 rather than pass over it, and must
// work again once "Inner" is gone.
TEST_F(PlanOnRealObs, ASceneNestedByHandInsideThePlansSceneFailsHonestly) {
  ASSERT_TRUE(Apply(soon(), *c_, programPlan()));
  Json scene = {{"sceneName", "Inner"}};
  ASSERT_TRUE(c_->Call(soon(), "CreateScene", &scene));
  Json nest = {{"sceneName", PlanScene}, {"sourceName", "Inner"}};
  ASSERT_TRUE(c_->Call(soon(), "CreateSceneItem", &nest));
  // Nesting "ZUMRA Live" into "Inner" would make a loop: OBS refuses.
  auto st = Apply(soon(), *c_, programPlan());
  ASSERT_FALSE(st.ok());
  EXPECT_TRUE(HasCode(st.error(), 700)) << st.error().message();
  std::printf("[obs session] nesting into a scene inside the plan's scene: %s\n", st.error().message().c_str());
  Json rm = {{"sceneName", "Inner"}};
  ASSERT_TRUE(c_->Call(soon(), "RemoveScene", &rm));
  // OBS lets a scene go a moment after it answers; until then it is still
  // listed but no longer found by name, and an apply would trip over it.
  auto until = std::chrono::steady_clock::now() + testkit::kAnswerLimit;
  bool gone = false;
  while (!gone && std::chrono::steady_clock::now() < until) {
    Json list;
    ASSERT_TRUE(c_->Call(soon(), "GetSceneList", nullptr, &list));
    // The quotes are part of the search, so a name that merely contains Inner, such as "Inner 2",
    // would not count.
    gone = base::dumpJSON(list).find("\"Inner\"") == std::string::npos;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Separates a removal that never finished within the limit from a fault in the apply that
  // follows.
  ASSERT_TRUE(gone) << "OBS still lists the removed scene";
  auto again = Apply(soon(), *c_, programPlan());
  EXPECT_TRUE(again.ok()) << again.error().message();
}

}  // namespace
}  // namespace quarro::obs
