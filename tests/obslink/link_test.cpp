// The link's attempts, statuses and timing, with OBS's files and process
// check given by the test, against the fake obs-websocket server in front
// of a model of OBS, or against a loopback port nobody listens on.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "base/files.h"
#include "base/text.h"
#include "obs/obs_model.h"
#include "obs/real_obs.h"
#include "obslink/link.h"

namespace quarro::obslink {
namespace {

namespace fs = std::filesystem;
using obs::testkit::FakeServer;
using obs::testkit::Json;
using obs::testkit::ObsModel;
using obs::testkit::Peer;
using obs::testkit::playObs;

using namespace std::chrono_literals;

// Gives each planned source the same placeholder address, as the tests check names and requests
// and never load a page. A test that needs another plan changes this result, as the long-name test
// does with Sources[0].
obs::Plan plan() {
  obs::Plan p;
  p.Scene = std::string(obs::PlanScene);
  for (auto n : obs::PlanSources) p.Sources.push_back({std::string(n), "http://127.0.0.1:8787/x.html", false});
  p.IncludeAll = true;
  return p;
}

// Waits until pred holds for the link's status (5 s at most).
bool waitFor(Link& l, const std::function<bool(const Snapshot&)>& pred, std::chrono::milliseconds limit = 5s) {
  // The deadline uses the steady interval from one Clock, and the predicate sees a fresh snapshot
  // on each turn. A status that comes and goes within one 10 ms sleep can be missed, so tests wait
  // for states that last or read the subscriber queue.
  auto until = Clock::now() + limit;
  while (Clock::now() < until) {
    if (pred(l.Snapshot())) return true;
    std::this_thread::sleep_for(10ms);
  }
  // One last look after the deadline, so a status that arrived during the final sleep still
  // counts.
  return pred(l.Snapshot());
}
// The text is captured by value because the predicate outlives the argument, which is often a
// temporary made from a msg constant. It compares the whole message, not a prefix.
auto hasMessage(const std::string& m) {
  return [m](const Snapshot& s) { return s.message == m; };
}

// The fake OBS: a model behind the fake server, which also sends events on
// request ("QuarroEmit" with a type, data and count), written before that
// request's reply on the connection's own thread.
struct FakeObs {
  ObsModel model;
  std::string password = "pw";
  obs::testkit::ObsScript script;
  // Declared after model, password and script, so it is destroyed before them; its handler uses
  // all of that state through this.
  std::unique_ptr<FakeServer> srv;
  Peer* peer = nullptr;  // the connection being served (one at a time here)
  // The lambdas keep this, so a FakeObs has to stay at the address where it was built. The server
  // is made last because a connection may use the script as soon as the server exists.
  FakeObs() {
    script = model.script(password);
    // afterIdentified and every reply run on the connection's own thread.
    script.afterIdentified = [this](Peer& p) { peer = &p; };
    model.override["QuarroEmit"] = [this](const Json& req) {
      Json d = req["requestData"];
      for (int i = 0; i < d.value("count", 1); i++) {
        // op 5 is an event in the obs-websocket protocol. The intent stays 4 whatever the type,
        // also for the output events, so what a test exercises is the choice made from eventType
        // and eventData.
        peer->sendJSON({{"op", 5}, {"d", {{"eventType", d["type"]}, {"eventIntent", 4}, {"eventData", d["data"]}}}});
      }
      return obs::testkit::okReply(req);
    };
    srv = std::make_unique<FakeServer>([this](Peer& p) { playObs(p, script); });
  }
  int applies() {
    auto r = model.requests();
    return int(std::count(r.begin(), r.end(), "GetVideoSettings"));
  }
  int count(const std::string& type) {
    auto r = model.requests();
    return int(std::count(r.begin(), r.end(), type));
  }
  // Takes the port from the running server and the password the script was built with. Tests that
  // want a refusal change the copy they get back, not the fake.
  Manual manual() const {
    Manual m;
    m.on = true;
    m.config.Host = "127.0.0.1";
    m.config.Port = srv->port();
    m.config.Password = password;
    return m;
  }
};

// Fills in manual mode so that touching OBS's files shows up: Discover yields only an error, while
// Enable fails the test outright. Dial is left unset, so tests using these Deps unchanged connect
// through the link's own default.
Deps manualDeps(const Manual& m) {
  Deps d;
  d.Manual = [m] { return m; };
  d.Plan = plan;
  d.Running = [] { return false; };
  d.Discover = []() -> base::Result<obs::Settings> { return base::Error::plain(base::ErrIO, "must not be read"); };
  d.Enable = [](const fs::path&) -> obs::Change { ADD_FAILURE() << "manual mode wrote OBS's files"; return {}; };
  d.Log = [](const std::string&) {};
  return d;
}

// The port was free when asked for and nothing here listens on it, so a dial is refused by the
// loopback interface instead of waiting for a timeout.
Manual closedPort() {
  Manual m;
  m.on = true;
  m.config.Host = "127.0.0.1";
  m.config.Port = obs::testkit::RealObs::freePort();
  return m;
}

// Runs a request on the link's connection.
base::Status emit(Link& l, const std::string& type, Json data, int count) {
  // The fake writes its events before the reply on the same connection, so when this returns Ok
  // the events have already arrived ahead of that reply. Tests can therefore start their timing
  // from here.
  return l.Do(base::Context::background().withTimeout(5s), [&](const base::Context& ctx, obs::Client& c) {
    Json req = {{"type", type}, {"data", data}, {"count", count}};
    return c.Call(ctx, "QuarroEmit", &req);
  });
}

// Each row describes what the link finds on disk, whether OBS runs and how a dial fails, then the
// status and the number of writes expected. No row connects: the stubbed Dial fails in every case.
TEST(ObsLink, AutomaticAttemptsGiveTheirStatus) {
  struct Case {
    const char* name;
    base::Result<obs::Settings> found;
    bool running;
    fs::path configAt;
    bool enableFails;
    std::string dialErr;  // a kind's text, "" for a dial that must not happen
    std::string state, message;
    int enables;
  };
  // Port 4455 and the path are fixed here so the checks below can tell that the dial and the write
  // use the discovered settings.
  auto settings = [](bool on, bool auth, std::string pw) {
    obs::Settings s;
    s.Enabled = on;
    s.AuthRequired = auth;
    s.Password = pw;
    s.Port = 4455;
    s.Path = "/obs/global.ini";
    return s;
  };
  auto noConfig = base::Error::plain(obs::ErrNoConfig, "none");
  auto bad = base::Error::plain(obs::ErrInvalidConfig, "obs invalid config: x");
  // The same finding leads to different advice depending on Running. With no file, a closed OBS
  // gets its settings written once and shows OpenToFinish, while a running OBS is left alone with
  // no write and shows NoOBS.
  std::vector<Case> cases = {
      {"no file, written", noConfig, false, "/obs/global.ini", false, "", "needs_restart", msg::OpenToFinish, 1},
      {"no file, OBS running", noConfig, true, "/obs/global.ini", false, "", "no_obs", msg::NoOBS, 0},
      {"no file, no path", noConfig, false, "", false, "", "no_obs", msg::NoOBS, 0},
      {"no file, write fails", noConfig, false, "/obs/global.ini", true, "", "no_obs", msg::NoOBS, 1},
      {"unreadable file", bad, false, "/obs/global.ini", false, "", "no_obs", msg::Unreadable, 0},
      {"server off, OBS running", settings(false, true, "p"), true, "", false, "", "needs_restart", msg::CloseOBSFully, 0},
      {"no password, OBS closed", settings(true, true, ""), false, "", false, "", "needs_restart", msg::SetUpDone, 1},
      {"no auth, switching on fails", settings(true, false, "p"), false, "", true, "", "no_obs", msg::CannotSetUp, 1},
      {"password refused", settings(true, true, "p"), true, "", false, std::string(obs::ErrPasswordRejected.text),
       "needs_restart", msg::RestartOBS, 0},
      {"password asked", settings(true, true, "p"), false, "", false, std::string(obs::ErrPasswordNeeded.text),
       "needs_restart", msg::RestartOBS, 0},
      {"refused, OBS running", settings(true, true, "p"), true, "", false, "connection refused", "connecting",
       msg::WaitingReady, 0},
      {"refused, OBS closed", settings(true, true, "p"), false, "", false, "connection refused", "connecting",
       msg::OpenToStart, 0},
  };
  for (auto& cs : cases) {
    SCOPED_TRACE(cs.name);
    std::atomic<int> enables{0}, dials{0};
    obs::Config dialled;
    // Guards dialled, which the link's thread writes in Dial and the test reads afterwards.
    std::mutex mu;
    Deps d;
    d.Discover = [&] { return cs.found; };
    d.Running = [&] { return cs.running; };
    d.ConfigAt = [&] { return cs.configAt; };
    d.Enable = [&](const fs::path& p) {
      enables++;
      // The path has two sources. Rows without a config get it from ConfigAt; rows with settings
      // leave ConfigAt empty, so there it can only come from Settings.Path.
      EXPECT_EQ(p, "/obs/global.ini");
      obs::Change c;
      if (cs.enableFails) c.err = base::Error::plain(base::ErrIO, "read-only");
      return c;
    };
    d.Dial = [&](const base::Context&, const obs::Config& c) -> base::Result<std::shared_ptr<obs::Client>> {
      dials++;
      std::lock_guard lk(mu);
      dialled = c;
      // The row holds only the text of a kind, so it is turned back into an error of that kind
      // here. The link has to tell these two from a plain network failure, which ends in
      // "connecting" and not in "needs_restart".
      if (cs.dialErr == obs::ErrPasswordRejected.text) return base::Error::plain(obs::ErrPasswordRejected, "x");
      if (cs.dialErr == obs::ErrPasswordNeeded.text) return base::Error::plain(obs::ErrPasswordNeeded, "x");
      return base::Error::plain(obs::ErrNet, cs.dialErr);
    };
    // Longer than the 5 s that waitFor allows, so a second attempt cannot raise the counts of
    // writes and dials.
    d.RetryMin = 10s;  // one attempt
    auto l = Link::Start(d);
    ASSERT_TRUE(waitFor(*l, hasMessage(cs.message))) << l->Snapshot().message;
    // Closing first stops further attempts before the counters are compared; the last status stays
    // readable through Snapshot.
    l->Close();
    EXPECT_EQ(l->Snapshot().state, cs.state);
    EXPECT_FALSE(l->Snapshot().ready);
    EXPECT_EQ(enables, cs.enables);
    EXPECT_EQ(dials, cs.dialErr.empty() ? 0 : 1);
    // Rows that dial all use settings with password "p". The event mask checked here is 4 + 64 +
    // 128 = 196, obs-websocket's bits for scenes, outputs and scene items.
    if (!cs.dialErr.empty()) {
      std::lock_guard lk(mu);
      EXPECT_EQ(dialled.Host, "127.0.0.1");
      EXPECT_EQ(dialled.Port, 4455);
      EXPECT_EQ(dialled.Password, "p");
      // Scenes, scene items and outputs.
      EXPECT_EQ(dialled.Events, 196u);
    }
  }
}

// In manual mode a refused password gives the state "auth", where the automatic rows give
// "needs_restart": the operator typed this password, so restarting OBS is not the advice.
TEST(ObsLink, ManualModeReadsNoFilesAndNamesTheAddress) {
  FakeObs fake;
  {
    Manual wrong = fake.manual();
    wrong.config.Password = "wrong";
    auto l = Link::Start(manualDeps(wrong));
    EXPECT_TRUE(waitFor(*l, hasMessage(msg::AuthRefused))) << l->Snapshot().message;
    EXPECT_EQ(l->Snapshot().state, "auth");
  }
  {
    Manual m = closedPort();
    auto l = Link::Start(manualDeps(m));
    // The message carries the port picked at run time, so the text is built here instead of being
    // compared with a constant.
    std::string want = "Chưa kết nối được tới OBS tại 127.0.0.1:" + std::to_string(m.config.Port) +
                       ". Hãy kiểm tra OBS đang mở và đã bật điều khiển từ xa (Tools > WebSocket Server Settings).";
    EXPECT_TRUE(waitFor(*l, hasMessage(want))) << l->Snapshot().message;
    EXPECT_EQ(l->Snapshot().state, "connecting");
  }
  // An IPv6 host needs brackets, or its colons would run into the one before the port.
  EXPECT_EQ(manualAddress({"::1", 4455, "", 0}), "[::1]:4455");
  EXPECT_EQ(msg::connectingTo("[::1]:4455"), "Đang kết nối tới OBS tại [::1]:4455…");
}

TEST(ObsLink, ConnectsAppliesRefreshesOnceAndReconnectsOnReload) {
  FakeObs fake;
  fake.model.addScene("Scene");
  auto sub = [&] {
    Deps d = manualDeps(fake.manual());
    d.RetryMin = 10s;  // a reload must not wait for it
    return d;
  }();
  auto l = Link::Start(sub);
  // The subscription starts after the link does, so the first statuses may or may not be in the
  // queue. That is why only the tail is compared below.
  auto s = l->Subscribe();
  ASSERT_TRUE(waitFor(*l, hasMessage(msg::Ready))) << l->Snapshot().message;
  Snapshot ready = l->Snapshot();
  EXPECT_EQ(ready.state, "connected");
  EXPECT_EQ(ready.obsVersion, "5.1.0");
  EXPECT_TRUE(ready.ready);
  // The refresh follows the status of the first apply.
  for (int i = 0; i < 200 && fake.count("PressInputPropertiesButton") < 4; i++) std::this_thread::sleep_for(10ms);
  // One press for each planned source. The count is taken again after the reload, where it must
  // not have grown.
  EXPECT_EQ(fake.count("PressInputPropertiesButton"), 4);
  EXPECT_EQ(fake.model.items("Scene").size(), 1u);

  auto t0 = Clock::now();
  l->Reload();
  // ready alone would already hold for the first connection's status, so the second connection is
  // required as well.
  ASSERT_TRUE(waitFor(*l, [&](const Snapshot& x) { return x.ready && fake.srv->connections() == 2; }));
  // Well under the 10 s of RetryMin, which shows that the reload did not sit out a retry wait.
  EXPECT_LT(Clock::now() - t0, 5s);
  // The refresh belongs to the first connection of the link only.
  EXPECT_EQ(fake.count("PressInputPropertiesButton"), 4);
  std::vector<std::string> seen;
  while (auto x = s.queue->tryPop()) seen.push_back(x->message);
  // Takes the last three entries, so the queue must have held at least that many. The reload
  // itself accounts for them: reconnecting, connecting to the address, ready.
  std::vector<std::string> tail(seen.end() - 3, seen.end());
  EXPECT_EQ(tail, (std::vector<std::string>{msg::Reconnecting, msg::connectingTo(manualAddress(fake.manual().config)),
                                            msg::Ready}));
  s.cancel();
}

TEST(ObsLink, SceneEventsAreDebouncedIntoOneApply) {
  FakeObs fake;
  Deps d = manualDeps(fake.manual());
  // The sleeps below are chosen around this value: 100 ms lies inside the quiet period and 600 ms
  // is twice its length. Changing it means changing them too.
  d.Debounce = 300ms;
  auto l = Link::Start(d);
  ASSERT_TRUE(waitFor(*l, hasMessage(msg::Ready)));
  int before = fake.applies();
  // Three created scenes and two reindexed lists make five events in one burst, which must end in
  // a single apply.
  ASSERT_TRUE(emit(*l, "SceneCreated", {{"sceneName", "a"}, {"isGroup", false}}, 3));
  ASSERT_TRUE(emit(*l, "SceneItemListReindexed", {{"sceneName", "a"}}, 2));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(fake.applies(), before);
  auto until = Clock::now() + 3s;
  while (fake.applies() == before && Clock::now() < until) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(fake.applies(), before + 1);
  // The loop above stops at the first new apply, so this extra wait is what would reveal a second
  // one.
  std::this_thread::sleep_for(600ms);
  EXPECT_EQ(fake.applies(), before + 1);

  // Groups and other events start nothing.
  ASSERT_TRUE(emit(*l, "SceneCreated", {{"sceneName", "g"}, {"isGroup", true}}, 1));
  ASSERT_TRUE(emit(*l, "CurrentProgramSceneChanged", {{"sceneName", "g"}}, 1));
  // Proves an absence, so it has to outlast the debounce by a clear margin before the count is
  // compared.
  std::this_thread::sleep_for(600ms);
  EXPECT_EQ(fake.applies(), before + 1);
}

TEST(ObsLink, AnOBSWithoutTheBrowserSourceIsToldApartAndLeftAlone) {
  FakeObs fake;
  fake.model.addScene("Scene");
  // Replaces the kinds the model offers with two that are not browser sources. The connection
  // still succeeds, so the status is "connected" with ready false.
  fake.model.kinds = {"color_source", "image_source"};
  Deps d = manualDeps(fake.manual());
  d.Debounce = 100ms;
  auto l = Link::Start(d);
  ASSERT_TRUE(waitFor(*l, hasMessage(msg::noBrowserSource()))) << l->Snapshot().message;
  Snapshot s = l->Snapshot();
  EXPECT_EQ(s.state, "connected");
  EXPECT_FALSE(s.ready);
  EXPECT_EQ(s.obsVersion, "5.1.0");
  EXPECT_EQ(s.message,
            "OBS này không có Browser Source nên không tạo được bảng điểm, đồ họa và replay. Hãy cài bản OBS có sẵn "
            "Browser Source: trên Linux là bản Flatpak hoặc PPA của chính OBS, trên Windows hãy cài lại OBS từ trang "
            "của OBS.");
  // Nothing is made that could only half work, no page is reloaded, and the
  // kinds are asked once however often the scenes change.
  ASSERT_TRUE(emit(*l, "SceneCreated", {{"sceneName", "a"}, {"isGroup", false}}, 1));
  // Four times the debounce of 100 ms, enough for the created scene to have started an apply if it
  // was going to.
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(fake.count("CreateScene") + fake.count("CreateInput") + fake.count("PressInputPropertiesButton"), 0);
  EXPECT_EQ(fake.count("GetInputKindList"), 1);
  EXPECT_EQ(l->Snapshot().message, msg::noBrowserSource());
}

TEST(ObsLink, AnApplyOBSNeverAnswersSaysSoInTheOperatorsWords) {
  FakeObs fake;
  fake.model.override["GetVideoSettings"] = [](const Json&) { return Json(); };  // never answered
  Deps d = manualDeps(fake.manual());
  // The message reports whole seconds, and this limit of 300 ms appears as "1 giây", so a limit
  // below a second is not shown as zero.
  d.CallLimit = 300ms;
  std::vector<std::string> logged;
  std::mutex mu;
  d.Log = [&](const std::string& line) {
    std::lock_guard lk(mu);
    logged.push_back(line);
  };
  // The link is declared after logged and mu and so is destroyed before them, also when an ASSERT
  // returns early; Log refers to both.
  auto l = Link::Start(d);
  const std::string want = std::string(msg::NotSetUp) + "OBS không trả lời trong 1 giây.";
  ASSERT_TRUE(waitFor(*l, hasMessage(want))) << l->Snapshot().message;
  EXPECT_FALSE(l->Snapshot().ready);
  l->Close();
  std::lock_guard lk(mu);
  // The wording of an expired context is internal and must not reach the log lines either.
  for (const auto& line : logged) EXPECT_EQ(line.find("context"), std::string::npos) << line;
}

TEST(ObsLink, OutputEventsReachTheirSubscribersAndApplyNothing) {
  FakeObs fake;
  auto l = Link::Start(manualDeps(fake.manual()));
  ASSERT_TRUE(waitFor(*l, hasMessage(msg::Ready)));
  auto sub = l->SubscribeOutputs();
  int before = fake.applies();
  ASSERT_TRUE(emit(*l, "ReplayBufferStateChanged",
                   {{"outputActive", false}, {"outputState", "OBS_WEBSOCKET_OUTPUT_STOPPED"}}, 1));
  // Sits between the two output events to show that it is filtered out, since the list below has
  // only its neighbours, in the order sent.
  ASSERT_TRUE(emit(*l, "CurrentProgramSceneChanged", {{"sceneName", "g"}}, 1));
  ASSERT_TRUE(emit(*l, "RecordStateChanged", {{"outputActive", true}, {"outputState", "OBS_WEBSOCKET_OUTPUT_STARTED"}}, 1));
  std::vector<std::string> seen;
  // Each turn waits up to 50 ms, so 100 turns give the events about 5 s.
  for (int i = 0; i < 100 && seen.size() < 2; ++i) {
    if (auto e = sub.queue->popFor(50ms)) seen.push_back(e->Type);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"ReplayBufferStateChanged", "RecordStateChanged"}));
  std::this_thread::sleep_for(600ms);
  EXPECT_EQ(fake.applies(), before);
  sub.cancel();
}

// Removing an item is no reason to apply, while a new or reordered item is. For scenes, only
// isGroup being true rules the event out: a missing or null value counts as an ordinary scene.
TEST(ObsLink, SceneChanges) {
  struct Case {
    const char* type;
    const char* data;
    bool change;
  } cases[] = {
      {"SceneItemCreated", "{}", true},           {"SceneItemListReindexed", "{}", true},
      {"SceneCreated", R"({"isGroup":false})", true}, {"SceneRemoved", R"({"isGroup":true})", false},
      {"SceneNameChanged", "{}", true},           {"SceneNameChanged", R"({"isGroup":null})", true},
      {"SceneItemRemoved", "{}", false},          {"InputCreated", "{}", false},
  };
  for (auto& cs : cases) EXPECT_EQ(isSceneChange(cs.type, cs.data), cs.change) << cs.type << " " << cs.data;
}

TEST(ObsLink, KicksBeforeTheConnectionCountAsOneApplyAfterTheFirst) {
  FakeObs fake;
  std::atomic<int> dials{0};
  // Holds the first dial until the three kicks are in. Nothing between Start and set_value may
  // leave the test early, as l is destroyed before gate and Dial would still be waiting.
  std::promise<void> gate;
  auto opened = gate.get_future().share();
  Deps d = manualDeps(fake.manual());
  d.Dial = [&](const base::Context& ctx, const obs::Config& c) {
    dials++;
    opened.wait();  // the kicks come while no connection is served
    return obs::Client::Dial(ctx, c);
  };
  auto l = Link::Start(d);
  while (dials == 0) std::this_thread::sleep_for(5ms);
  l->Sync();
  l->Sync();
  l->Sync();
  // Once set the gate stays open, so any later dial passes straight through.
  gate.set_value();
  ASSERT_TRUE(waitFor(*l, hasMessage(msg::Ready)));
  auto until = Clock::now() + 3s;
  while (fake.applies() < 2 && Clock::now() < until) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(300ms);
  // One apply belongs to the new connection and one to the three kicks together: 1 + 1, not 1 + 3.
  // The 300 ms before this would let a third show.
  EXPECT_EQ(fake.applies(), 2);
}

// Records the time of each dial. Doubling from 100 ms gives waits of 100, 200 and 400; the next
// would be 800 and is held at 500, and so is the one after.
TEST(ObsLink, BackOffDoublesUpToItsLongestWaitAndAReloadCutsItShort) {
  std::mutex mu;
  std::vector<Clock::time_point> at;
  Deps d = manualDeps(closedPort());
  d.RetryMin = 100ms;
  d.RetryMax = 500ms;
  d.Dial = [&](const base::Context&, const obs::Config&) -> base::Result<std::shared_ptr<obs::Client>> {
    std::lock_guard lk(mu);
    at.push_back(Clock::now());
    return base::Error::plain(obs::ErrNet, "connection refused");
  };
  auto l = Link::Start(d);
  auto until = Clock::now() + 5s;
  for (;;) {
    {
      std::lock_guard lk(mu);
      // Six attempts are needed for five waits, about 1.7 s in all. The lock lives in its own
      // block so that Dial can take it while this thread sleeps.
      if (at.size() >= 6 || Clock::now() > until) break;
    }
    std::this_thread::sleep_for(10ms);
  }
  {
    std::lock_guard lk(mu);
    ASSERT_GE(at.size(), 6u);
    int want[] = {100, 200, 400, 500, 500};
    for (int i = 0; i < 5; i++) {
      auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(at[i + 1] - at[i]).count();
      // Allows 5 ms for timer rounding below. Above, the bound is loose for busy machines: a wait
      // of 100 must stay under 300, a wait of 500 under 1100.
      EXPECT_GE(gap, want[i] - 5) << "wait " << i;
      EXPECT_LT(gap, want[i] * 2 + 100) << "wait " << i;
    }
  }
  // Now in a 500 ms wait: a reload starts the next attempt at once.
  size_t n;
  {
    std::lock_guard lk(mu);
    // Attempts so far, which makes at[n] the first one after the reload.
    n = at.size();
  }
  auto t0 = Clock::now();
  l->Reload();
  while (Clock::now() - t0 < 2s) {
    {
      std::lock_guard lk(mu);
      if (at.size() > n) break;
    }
    std::this_thread::sleep_for(2ms);
  }
  std::lock_guard lk(mu);
  ASSERT_GT(at.size(), n);
  // Half of the 500 ms wait the link was in, so the attempt came from the reload and not from the
  // wait running out.
  EXPECT_LT(at[n] - t0, 250ms);
}

TEST(ObsLink, AnUnchangedStatusIsNotPublishedAgain) {
  std::atomic<int> attempts{0};
  // Neither Enable nor Dial is set. With no config and an empty ConfigAt an attempt ends before
  // either, as the row "no file, no path" above shows.
  Deps d;
  d.Discover = [&]() -> base::Result<obs::Settings> {
    attempts++;
    return base::Error::plain(obs::ErrNoConfig, "none");
  };
  d.ConfigAt = [] { return fs::path(); };
  d.Running = [] { return false; };
  // Equal shortest and longest waits keep attempts 20 ms apart, so six of them with the same
  // result pass quickly.
  d.RetryMin = 20ms;
  d.RetryMax = 20ms;
  auto l = Link::Start(d);
  auto s = l->Subscribe();
  ASSERT_TRUE(waitFor(*l, hasMessage(msg::NoOBS)));
  int64_t at = l->Snapshot().updatedAt;
  while (attempts < 6) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(l->Snapshot().updatedAt, at);
  int published = 0;
  while (auto x = s.queue->tryPop()) {
    published++;
    EXPECT_EQ(x->message, msg::NoOBS);
  }
  // None if the status was set before the subscription, one if after; the repeated attempts must
  // add nothing.
  EXPECT_LE(published, 1);
}

TEST(ObsLink, DoLendsTheConnectionAndABorrowedClientOutlivesItsEnd) {
  FakeObs fake;
  Deps d = manualDeps(fake.manual());
  d.RetryMin = 10s;
  auto l = Link::Start(d);
  ASSERT_TRUE(waitFor(*l, hasMessage(msg::Ready)));
  auto st = l->Do(base::Context::background().withTimeout(5s), [&](const base::Context& ctx, obs::Client& c) {
    // The connection ends while it is lent out.
    l->Reload();
    // The new connection becomes ready while Do is still running its callback, so a borrowed
    // client must not hold up the reconnect.
    EXPECT_TRUE(waitFor(*l, [&](const Snapshot& x) { return fake.srv->connections() == 2 && x.ready; }));
    Json v;
    // c still belongs to the first connection. The call has to fail cleanly on the live object,
    // and Do hands that error back.
    return c.Call(ctx, "GetVersion", nullptr, &v);
  });
  ASSERT_FALSE(st.ok());
  // Do did have a connection to lend, so the failure must be the call's own and not
  // ErrNotConnected, which is reserved for having none.
  EXPECT_FALSE(st.error().is(ErrNotConnected)) << st.error().message();
  l->Close();
  // The callback would return Ok, so the error can only come from Do itself.
  auto after = l->Do(base::Context::background(), [](const base::Context&, obs::Client&) { return base::Status::Ok(); });
  ASSERT_FALSE(after.ok());
  EXPECT_TRUE(after.error().is(ErrNotConnected));
  EXPECT_EQ(after.error().message(), "obslink: OBS is not connected");
}

TEST(ObsLink, AFailedApplyShowsItsErrorCutAtAWholeCharacter) {
  FakeObs fake;
  // The error names the taken source: make it long, of two-byte letters, so
  // the 160th byte falls inside one ("obs: \"x" is 7 bytes).
  std::string name = "xĐ";
  while (name.size() < 200) name += "đ";
  fake.model.addScene("A");
  // The name is already used by an input of another kind, which makes the apply fail with an error
  // quoting it.
  fake.model.addInput("A", name, "color_source_v3", Json::object());
  Deps d = manualDeps(fake.manual());
  d.Plan = [name] {
    obs::Plan p = plan();
    p.Sources[0].Name = name;
    return p;
  };
  auto l = Link::Start(d);
  // Waits on the state because the message contains the long, cut error that is examined below.
  ASSERT_TRUE(waitFor(*l, [](const Snapshot& s) { return s.state == "connected"; }));
  Snapshot s = l->Snapshot();
  EXPECT_FALSE(s.ready);
  std::string full = "obs: " + base::quote(name) + " already exists in OBS as a color_source_v3, not a browser source";
  ASSERT_TRUE(base::startsWith(s.message, msg::NotSetUp));
  std::string shown = s.message.substr(std::string(msg::NotSetUp).size());
  EXPECT_TRUE(base::validUTF8(shown));
  EXPECT_TRUE(base::endsWith(shown, "…"));
  std::string cut = shown.substr(0, shown.size() - std::string("…").size());
  // The two-byte letters start at odd offsets from 7 on, so one covers bytes 159 and 160. Keeping
  // 160 bytes would split it, and the cut falls back to 159.
  EXPECT_EQ(cut.size(), 159u);
  EXPECT_EQ(full.substr(0, cut.size()), cut);
  // Short texts stay whole.
  EXPECT_EQ(msg::applyError("obs: x"), "obs: x");
  // The limit is inclusive: 160 bytes stay whole and the 161st brings the cut and the ellipsis.
  EXPECT_EQ(msg::applyError(std::string(160, 'a')), std::string(160, 'a'));
  EXPECT_EQ(msg::applyError(std::string(161, 'a')), std::string(160, 'a') + "…");
}

TEST(ObsLink, OBSGoingAwayDuringAnApplyIsShownAsClosedNotAsAFailedSetUp) {
  FakeObs fake;
  std::atomic<int> lists{0};
  fake.model.override["GetInputList"] = [&](const Json& req) {
    // Only the first request ends the connection. peer is set by then, because afterIdentified
    // runs before the link's requests are answered.
    if (lists++ == 0) fake.peer->shutdown();  // OBS quits in the middle of the first apply
    return obs::testkit::okReply(req, {{"inputs", Json::array()}});
  };
  Deps d = manualDeps(fake.manual());
  // Keeps the next attempt away for 10 s, so Closed is still the current status and the last one
  // queued when the test reads them.
  d.RetryMin = 10s;
  auto l = Link::Start(d);
  auto s = l->Subscribe();
  ASSERT_TRUE(waitFor(*l, hasMessage(msg::Closed))) << l->Snapshot().message;
  std::vector<std::string> seen;
  while (auto x = s.queue->tryPop()) seen.push_back(x->message);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), msg::Closed);
  // Looks through all the queued statuses, since a set-up error shown briefly before Closed would
  // be missed by a snapshot.
  for (auto& m : seen) EXPECT_FALSE(m.starts_with(msg::NotSetUp)) << m;
  s.cancel();
}

TEST(ObsLink, CloseWhileServingEndsPromptlyAndKeepsTheStatus) {
  FakeObs fake;
  auto l = Link::Start(manualDeps(fake.manual()));
  ASSERT_TRUE(waitFor(*l, hasMessage(msg::Ready)));
  Snapshot before = l->Snapshot();
  auto t0 = Clock::now();
  l->Close();
  EXPECT_LT(Clock::now() - t0, 2s);
  // Close must not publish a status of its own: the whole snapshot is compared, not only its
  // message.
  EXPECT_EQ(l->Snapshot(), before);
  l->Close();  // twice is fine
}

}  // namespace
}  // namespace quarro::obslink
