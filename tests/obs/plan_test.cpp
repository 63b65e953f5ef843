// The scene plan against a model of OBS behind the fake obs-websocket
// server: which requests an apply sends and what they leave behind.
#include <gtest/gtest.h>

#include "base/json.h"
#include "obs/obs_model.h"
#include "obs/obs_tree.h"
#include "obs/plan.h"

namespace quarro::obs {
namespace {

using testkit::FakeServer;
using testkit::Json;
using testkit::ObsModel;
using testkit::Peer;
using testkit::playObs;
using testkit::programPlan;
using Reqs = std::vector<std::string>;

// Bounds each call separately, so a request that is never answered fails the test instead of
// hanging it.
base::Context soon() { return base::Context::background().withTimeout(std::chrono::seconds(5)); }

// The order of the members matters: the script points at the model, the server plays the script,
// and the client talks to the server. They are built in that order and destroyed in reverse, so
// none goes away before what depends on it.
struct Fixture {
  ObsModel model;
  testkit::ObsScript script = model.script();
  FakeServer srv{[this](Peer& p) { playObs(p, script); }};
  std::shared_ptr<Client> c;
  Fixture() {
    Config cfg;
    cfg.Port = srv.port();
    auto d = Client::Dial(soon(), cfg);
    // A fatal assertion cannot be used in a constructor, so a failed dial leaves c null and each
    // test checks f.c first.
    if (d) c = *d;
  }
};

// Pins the exact requests of a first apply, their order included, and then those of a second one
// that finds everything in place.
TEST(ObsPlan, FreshOBSGetsTheSceneTheFourSourcesAndTheNesting) {
  Fixture f;
  ASSERT_TRUE(f.c);
  f.model.addScene("Scene");
  f.model.addScene("Scene 2");
  ASSERT_TRUE(Apply(soon(), *f.c, programPlan()));
  // The first nine requests read OBS and build the plan's scene. CreateInput also puts the new
  // input into the scene, so no CreateSceneItem follows it. The last four are one read and one
  // nesting for each of the two scenes.
  EXPECT_EQ(f.model.requests(),
            (Reqs{"GetVideoSettings", "GetSceneList", "CreateScene", "GetInputList", "GetSceneItemList", "CreateInput",
                  "CreateInput", "CreateInput", "CreateInput", "GetSceneItemList", "CreateSceneItem", "GetSceneItemList",
                  "CreateSceneItem"}));
  auto items = f.model.items("ZUMRA Live");
  ASSERT_EQ(items.size(), 4u);
  // The first plan source lies at the bottom and each later one above it, because new items are
  // added on top.
  for (size_t i = 0; i < 4; i++) EXPECT_EQ(items[i].source, PlanSources[i]);
  auto sponsor = f.model.input("ZUMRA Tài trợ");
  ASSERT_TRUE(sponsor);
  EXPECT_EQ(sponsor->kind, "browser_source");
  // The comparison as text also pins the order of the keys. reroute_audio is true because the
  // sponsor page is one of the two that ask for it.
  EXPECT_EQ(base::dumpJSON(sponsor->settings),
            R"({"url":"http://127.0.0.1:8787/sponsor-overlay.html","width":1920,"height":1080,"reroute_audio":true,)"
            R"("shutdown":false,"restart_when_active":false})");
  for (const char* scene : {"Scene", "Scene 2"}) {
    auto in = f.model.items(scene);
    ASSERT_EQ(in.size(), 1u) << scene;
    EXPECT_EQ(in.back().source, "ZUMRA Live");
  }

  // Now OBS matches: only reads.
  f.model.clearRequests();
  ASSERT_TRUE(Apply(soon(), *f.c, programPlan()));
  // Ten reads and no write: the settings of the four existing inputs are fetched to compare them,
  // and the items of three scenes are listed, the plan's own and the two that nest it.
  EXPECT_EQ(f.model.requests(),
            (Reqs{"GetVideoSettings", "GetSceneList", "GetInputList", "GetSceneItemList", "GetInputSettings",
                  "GetInputSettings", "GetInputSettings", "GetInputSettings", "GetSceneItemList", "GetSceneItemList"}));
}

// The canvas size is taken only when both sides are positive. Otherwise both are replaced, so
// 1280x0 gives 1920x1080 and not 1280x1080.
TEST(ObsPlan, CanvasSizeAndItsFallback) {
  struct Case {
    int64_t w, h, wantW, wantH;
  } cases[] = {{1280, 720, 1280, 720}, {0, 0, 1920, 1080}, {1280, 0, 1920, 1080}, {-5, 720, 1920, 1080}};
  for (auto& cs : cases) {
    SCOPED_TRACE(std::to_string(cs.w) + "x" + std::to_string(cs.h));
    Fixture f;
    ASSERT_TRUE(f.c);
    // Set before the apply, since the model reads width and height when GetVideoSettings arrives.
    f.model.width = cs.w;
    f.model.height = cs.h;
    ASSERT_TRUE(Apply(soon(), *f.c, programPlan()));
    auto in = f.model.input("ZUMRA Replay");
    ASSERT_TRUE(in);
    EXPECT_EQ(in->settings["width"], cs.wantW);
    EXPECT_EQ(in->settings["height"], cs.wantH);
  }
}

TEST(ObsPlan, HandChangesAreUndoneAndNothingElseIsTouched) {
  Fixture f;
  ASSERT_TRUE(f.c);
  f.model.addScene("Main");
  ASSERT_TRUE(Apply(soon(), *f.c, programPlan()));
  // By hand: a URL changed with a key of the user's own, and a camera laid
  // over the nested scene.
  Json url = {{"inputName", "ZUMRA Đồ họa"}, {"inputSettings", {{"url", "http://example.invalid/"}, {"css", "x"}}}};
  // No overlay key is sent and the model takes that as true, so url and css are merged and the
  // size stays.
  ASSERT_TRUE(f.c->Call(soon(), "SetInputSettings", &url));
  // The model adds on top, so "Main" is now the nested scene with Camera above it, and the apply
  // has to move the nested scene from index 0 to 1.
  f.model.addInput("Main", "Camera", "v4l2_input", Json::object());
  f.model.clearRequests();
  ASSERT_TRUE(Apply(soon(), *f.c, programPlan()));
  auto reqs = f.model.requests();
  // Exactly one write means the three sources that still matched were left alone.
  EXPECT_EQ(std::count(reqs.begin(), reqs.end(), "SetInputSettings"), 1);
  EXPECT_EQ(std::count(reqs.begin(), reqs.end(), "SetSceneItemIndex"), 1);
  auto g = f.model.input("ZUMRA Đồ họa");
  ASSERT_TRUE(g);
  EXPECT_EQ(g->settings["url"], "http://127.0.0.1:8787/graphics-overlay.html");
  EXPECT_EQ(g->settings["css"], "x");
  auto main = f.model.items("Main");
  ASSERT_EQ(main.size(), 2u);
  // The nested scene is back on top, and Camera is kept and has only slid down to the bottom.
  EXPECT_EQ(main.back().source, "ZUMRA Live");
  EXPECT_EQ(main.front().source, "Camera");
}

// Inputs outlive the scene they were in, so the apply has to reuse them. Creating them again would
// be refused, as the names are taken.
TEST(ObsPlan, ASourceTakenOutOfTheSceneIsAddedBack) {
  Fixture f;
  ASSERT_TRUE(f.c);
  // The inputs exist (say the scene was deleted), the scene does not.
  f.model.addScene("Old");
  // The empty settings lack url, width and height, so each input also needs a settings update.
  for (int i = 0; i < 4; i++) {
    f.model.addInput("Old", std::string(PlanSources[i]), "browser_source", Json::object());
  }
  ASSERT_TRUE(Apply(soon(), *f.c, programPlan()));
  auto reqs = f.model.requests();
  EXPECT_EQ(std::count(reqs.begin(), reqs.end(), "CreateInput"), 0);
  // Missing keys were set, once per source; then each joined the scene.
  EXPECT_EQ(std::count(reqs.begin(), reqs.end(), "SetInputSettings"), 4);
  auto items = f.model.items("ZUMRA Live");
  ASSERT_EQ(items.size(), 4u);
  // Added back in plan order, with the scoreboard at the bottom.
  EXPECT_EQ(items[0].source, PlanScoreboard);
}

// Covers which scenes get the plan's scene nested in them. In the first row "Nope" does not exist,
// the second "B" is a repeat and "ZUMRA Live" is the plan's scene itself, which leaves one read
// and one nesting for "B". In the second row "B" is named and "A" comes in through IncludeAll.
TEST(ObsPlan, NestingTargets) {
  struct Case {
    const char* name;
    std::vector<std::string> includeIn;
    bool all;
    Reqs wantTail;  // the requests after the sources' step
  } cases[] = {
      {"IncludeIn only, unknown names passed over, each once", {"B", "Nope", "B", "ZUMRA Live"}, false,
       {"GetSceneItemList", "CreateSceneItem"}},
      {"IncludeIn then every scene, each once", {"B"}, true,
       {"GetSceneItemList", "CreateSceneItem", "GetSceneItemList", "CreateSceneItem"}},
      {"nothing", {}, false, {}},
  };
  for (auto& cs : cases) {
    SCOPED_TRACE(cs.name);
    Fixture f;
    ASSERT_TRUE(f.c);
    f.model.addScene("A");
    f.model.addScene("B");
    Plan p = programPlan();
    p.IncludeIn = cs.includeIn;
    p.IncludeAll = cs.all;
    ASSERT_TRUE(Apply(soon(), *f.c, p));
    auto reqs = f.model.requests();
    // GetVideoSettings, GetSceneList, CreateScene, GetInputList, GetSceneItemList, 4 x CreateInput.
    ASSERT_GE(reqs.size(), 9u);
    // Skips the nine requests that are the same in each row. The size check before it keeps
    // begin() + 9 within the vector.
    EXPECT_EQ(Reqs(reqs.begin() + 9, reqs.end()), cs.wantTail);
  }
}

// Follows scene "A" from bottom to top. After the additions it holds live, Camera, live: the last
// live is already on top, so nothing moves. With Logo added, that copy goes from index 2 to 3,
// giving live, Camera, Logo, live.
TEST(ObsPlan, TheNestedSceneMovesToTheTopAndTheLastOccurrenceCounts) {
  Fixture f;
  ASSERT_TRUE(f.c);
  f.model.addScene("A");
  ASSERT_TRUE(Apply(soon(), *f.c, programPlan()));
  // A second copy at the top, the first one at the bottom: the top one counts.
  f.model.addInput("A", "Camera", "v4l2_input", Json::object());
  // Call takes the request by pointer; the temporary unique_ptr keeps the object alive until the
  // end of the full expression, so for the whole call.
  ASSERT_TRUE(f.c->Call(soon(), "CreateSceneItem",
                        std::make_unique<Json>(Json{{"sceneName", "A"}, {"sourceName", "ZUMRA Live"}}).get()));
  f.model.clearRequests();
  ASSERT_TRUE(Apply(soon(), *f.c, programPlan()));
  auto reqs = f.model.requests();
  // Had the apply judged by the first copy, at index 0, it would have sent a move here.
  EXPECT_EQ(std::count(reqs.begin(), reqs.end(), "SetSceneItemIndex"), 0);
  // Then a picture over both.
  f.model.addInput("A", "Logo", "image_source", Json::object());
  f.model.clearRequests();
  ASSERT_TRUE(Apply(soon(), *f.c, programPlan()));
  reqs = f.model.requests();
  EXPECT_EQ(std::count(reqs.begin(), reqs.end(), "SetSceneItemIndex"), 1);
  auto a = f.model.items("A");
  // Still four items: the extra copy of the nested scene is neither removed nor added to.
  ASSERT_EQ(a.size(), 4u);
  EXPECT_EQ(a.back().source, "ZUMRA Live");
  EXPECT_EQ(a[2].source, "Logo");
}

// An input of another kind under a plan name is neither overwritten nor replaced. The apply stops
// with an error that gives the name and the kind found, and keeps what it did up to then.
TEST(ObsPlan, ANameTakenByAnotherKindStopsThere) {
  Fixture f;
  ASSERT_TRUE(f.c);
  f.model.addScene("A");
  f.model.addInput("A", "ZUMRA Đồ họa", "color_source_v3", Json{{"color", 1}});
  auto st = Apply(soon(), *f.c, programPlan());
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message(),
            "obs: \"ZUMRA Đồ họa\" already exists in OBS as a color_source_v3, not a browser source");
  // The scoreboard was done; the graphics source, what follows and the nesting were not.
  EXPECT_TRUE(f.model.input("ZUMRA Bảng điểm"));
  // The sponsor source comes after the graphics one in the plan, so its absence shows that the
  // apply ended there and did not just skip one source.
  EXPECT_FALSE(f.model.input("ZUMRA Tài trợ"));
  EXPECT_EQ(f.model.input("ZUMRA Đồ họa")->settings, (Json{{"color", 1}}));
  // Only the colour source is in "A", so the nesting step was not reached.
  EXPECT_EQ(f.model.items("A").size(), 1u);
}

TEST(ObsPlan, AFailedRequestEndsTheApplyWithItsError) {
  Fixture f;
  ASSERT_TRUE(f.c);
  f.model.addScene("A");
  // The model logs a request before it asks the override, so the refused CreateInput still shows
  // up in requests().
  f.model.override["CreateInput"] = [](const Json& req) {
    return testkit::failReply(req, 605, "The specified input kind is not supported.");
  };
  auto st = Apply(soon(), *f.c, programPlan());
  ASSERT_FALSE(st.ok());
  EXPECT_TRUE(HasCode(st.error(), 605)) << st.error().message();
  auto reqs = f.model.requests();
  // One attempt, and nothing after it: the apply neither retries, nor goes on to the other three
  // sources, nor nests the scene.
  EXPECT_EQ(std::count(reqs.begin(), reqs.end(), "CreateInput"), 1);
  EXPECT_EQ(reqs.back(), "CreateInput");
}

// The name is checked before OBS is asked anything, so a plan like this leaves OBS as it was.
TEST(ObsPlan, AnEmptySceneNameFailsBeforeAnyRequest) {
  Fixture f;
  ASSERT_TRUE(f.c);
  Plan p = programPlan();
  p.Scene.clear();
  auto st = Apply(soon(), *f.c, p);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message(), "obs: plan has no scene name");
  EXPECT_TRUE(f.model.requests().empty());
}

// Each row replaces one reply with a malformed one while the model answers the rest. The apply
// must end with ErrDecode and not fall back on a default: a missing canvas size is an error,
// whereas a size of 0x0 is replaced by 1920x1080.
TEST(ObsPlan, OddRepliesAreDecodeErrors) {
  struct Case {
    const char* name;
    const char* request;
    Json data;
  } cases[] = {
      {"no canvas size", "GetVideoSettings", Json::object()},
      {"canvas size as text", "GetVideoSettings", {{"baseWidth", "1920"}, {"baseHeight", 1080}}},
      {"fractional canvas", "GetVideoSettings", {{"baseWidth", 1920.5}, {"baseHeight", 1080}}},
      {"scenes null", "GetSceneList", {{"scenes", nullptr}}},
      {"a scene without a name", "GetSceneList", {{"scenes", {{{"sceneIndex", 0}}}}}},
      {"inputs not a list", "GetInputList", {{"inputs", {{"a", 1}}}}},
      {"an input kind as a number", "GetInputList", {{"inputs", {{{"inputName", "x"}, {"inputKind", 3}}}}}},
      {"items with an id as text", "GetSceneItemList",
       {{"sceneItems", {{{"sceneItemId", "1"}, {"sourceName", "x"}, {"sceneItemIndex", 0}}}}}},
      {"an item that is not an object", "GetSceneItemList", {{"sceneItems", {1}}}},
      {"no responseData at all", "GetSceneList", nullptr},
  };
  for (auto& cs : cases) {
    SCOPED_TRACE(cs.name);
    Fixture f;
    ASSERT_TRUE(f.c);
    Json data = cs.data;
    // The lambda holds its own copy of the data, so the reply does not depend on the local
    // variable.
    f.model.override[cs.request] = [data](const Json& req) { return testkit::okReply(req, data); };
    auto st = Apply(soon(), *f.c, programPlan());
    ASSERT_FALSE(st.ok());
    EXPECT_TRUE(st.error().is(ErrDecode)) << st.error().message();
  }
  // Settings that are not an object, on an existing source.
  Fixture f;
  ASSERT_TRUE(f.c);
  f.model.addScene("A");
  // Settings are only requested for an input that already exists; on an empty model this override
  // would not be reached.
  f.model.addInput("A", "ZUMRA Bảng điểm", "browser_source", Json::object());
  f.model.override["GetInputSettings"] = [](const Json& req) { return testkit::okReply(req, {{"inputSettings", nullptr}}); };
  auto st = Apply(soon(), *f.c, programPlan());
  ASSERT_FALSE(st.ok());
  EXPECT_TRUE(st.error().is(ErrDecode)) << st.error().message();
}

// The rules for when an input needs an update: url, width and height must be there and equal, a
// missing yes-or-no key counts as false, and keys the plan does not know are ignored. Numbers
// compare by value, so 1920.0 equals 1920 but 1920.5 does not.
TEST(ObsPlan, Differs) {
  // Audio is off in this one, so all three yes-or-no keys are false and may be missing from the
  // current settings.
  Json wanted = wantedSettings({"S", "http://127.0.0.1:8787/overlay.html", false}, 1920, 1080);
  struct Case {
    const char* name;
    Json current;
    bool differs;
  } cases[] = {
      {"same", wanted, false},
      {"floats of whole numbers", {{"url", "http://127.0.0.1:8787/overlay.html"}, {"width", 1920.0}, {"height", 1080.0}},
       false},
      {"the three keys left to their defaults", {{"url", "http://127.0.0.1:8787/overlay.html"}, {"width", 1920}, {"height", 1080}},
       false},
      {"keys only OBS has", {{"url", "http://127.0.0.1:8787/overlay.html"}, {"width", 1920}, {"height", 1080}, {"css", "x"}},
       false},
      {"no url", {{"width", 1920}, {"height", 1080}}, true},
      {"no width", {{"url", "http://127.0.0.1:8787/overlay.html"}, {"height", 1080}}, true},
      {"another url", {{"url", "http://127.0.0.1:8788/overlay.html"}, {"width", 1920}, {"height", 1080}}, true},
      {"another width", {{"url", "http://127.0.0.1:8787/overlay.html"}, {"width", 1280}, {"height", 1080}}, true},
      {"a fraction", {{"url", "http://127.0.0.1:8787/overlay.html"}, {"width", 1920.5}, {"height", 1080}}, true},
      {"shutdown on",
       {{"url", "http://127.0.0.1:8787/overlay.html"}, {"width", 1920}, {"height", 1080}, {"shutdown", true}}, true},
      {"not an object", nullptr, true},
  };
  for (auto& cs : cases) {
    SCOPED_TRACE(cs.name);
    EXPECT_EQ(differs(cs.current, wanted), cs.differs);
  }
  // With audio wanted, the missing reroute_audio still counts as false and now makes a difference.
  Json withAudio = wantedSettings({"S", "u", true}, 1, 1);
  EXPECT_TRUE(differs({{"url", "u"}, {"width", 1}, {"height", 1}}, withAudio));
}

// Only two of the four inputs exist, so the presses for the graphics and replay sources get code
// 600. Unlike an apply, a refresh goes on after a failure and reports the first one at the end.
TEST(ObsPlan, RefreshPressesEveryButtonAndGivesTheFirstFailure) {
  Fixture f;
  ASSERT_TRUE(f.c);
  f.model.addScene("A");
  f.model.addInput("A", "ZUMRA Bảng điểm", "browser_source", Json::object());
  f.model.addInput("A", "ZUMRA Tài trợ", "browser_source", Json::object());
  auto st = Refresh(soon(), *f.c, programPlan());
  ASSERT_FALSE(st.ok());
  EXPECT_TRUE(HasCode(st.error(), 600)) << st.error().message();
  // Four presses and nothing else: Refresh does not look up first which inputs exist.
  EXPECT_EQ(f.model.requests(), Reqs(4, "PressInputPropertiesButton"));
}

}  // namespace
}  // namespace quarro::obs
