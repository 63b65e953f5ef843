// The link against the real OBS Studio under Xvfb, with the defaults for
// everything but the plan: OBS's own files in the suite's HOME, the /proc
// process check, the real dial. One OBS per suite, started and stopped by
// the cases as a user would.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>

#include "base/files.h"
#include "base/json.h"
#include "base/text.h"
#include "obs/config.h"
#include "obs/obs_tree.h"
#include "obs/real_obs.h"
#include "obslink/link.h"

namespace quarro::obslink {
namespace {

namespace fs = std::filesystem;
using obs::testkit::RealObs;
using obs::testkit::ScopedConfigHome;
using Json = base::Json;
using namespace std::chrono_literals;

// A request of the test's own, as a user's hand in OBS: OBS may hold it as
// long as the kit allows for an answer.
base::Context soon() { return base::Context::background().withTimeout(obs::testkit::kAnswerLimit); }

// "" when it cannot be read.
std::string readFile(const fs::path& p) {
  auto r = base::readFile(p);
  return r ? *r : std::string();
}

// Every status the link publishes, in order, printed as it comes. It reads on
// a thread of its own: while the test waits in a long step (OBS quitting on a
// busy machine takes seconds) the link keeps retrying, and a subscription
// left unread keeps only its newest values, so the status that mattered would
// be gone by the time the test looked.
class Transcript {
 public:
  explicit Transcript(Link& l) : sub_(l.Subscribe()), began_(Clock::now()) {
    keep(l.Snapshot());
    reader_ = std::thread([this] {
      while (!stop_) {
        if (auto s = sub_.queue->popFor(50ms)) keep(*s);
      }
    });
  }
  ~Transcript() {
    stop_ = true;
    reader_.join();
    sub_.cancel();
  }
  // Waits until a status that satisfies pred has been published (or is the
  // first one) after the last one a wait took.
  bool waitFor(const std::function<bool(const Snapshot&)>& pred, std::chrono::milliseconds limit) {
    std::unique_lock lk(mu_);
    size_t next = from_;
    return cv_.wait_for(lk, limit, [&] {
      for (; next < seen_.size(); next++) {
        if (pred(seen_[next])) {
          from_ = next + 1;
          return true;
        }
      }
      return false;
    });
  }
  std::vector<Snapshot> seen() const {
    std::lock_guard lk(mu_);
    return seen_;
  }

 private:
  void keep(const Snapshot& s) {
    const double at = std::chrono::duration<double>(Clock::now() - began_).count();
    std::printf("[obs session] +%.1fs %s \"%s\" obsVersion=%s ready=%s\n", at, s.state.c_str(), s.message.c_str(),
                s.obsVersion.empty() ? "-" : s.obsVersion.c_str(), s.ready ? "true" : "false");
    {
      std::lock_guard lk(mu_);
      seen_.push_back(s);
    }
    cv_.notify_all();
  }
  base::Subscription<Snapshot> sub_;
  const Clock::time_point began_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Snapshot> seen_;
  size_t from_ = 0;
  std::atomic<bool> stop_{false};
  std::thread reader_;
};

auto is(const std::string& state, const std::string& message) {
  return [state, message](const Snapshot& s) { return s.state == state && s.message == message; };
}
// A second connection, as a user's hand in OBS.
std::shared_ptr<obs::Client> hand(int port, const std::string& password) {
  obs::Config cfg;
  cfg.Port = port;
  cfg.Password = password;
  auto c = obs::Client::Dial(soon(), cfg);
  EXPECT_TRUE(c.ok()) << c.error().message();
  return c.ok() ? *c : nullptr;
}

std::vector<obs::SceneItem> itemsOf(obs::Client& c, const std::string& scene) {
  auto items = obs::sceneItems(soon(), c, scene);
  EXPECT_TRUE(items.ok()) << items.error().message();
  return items.ok() ? *items : std::vector<obs::SceneItem>{};
}

// Short waits keep the restart cases quick; the doubling itself is the fake
// OBS suite's.
constexpr Ms kRetryMax = 1s;
constexpr Ms kDebounce = 100ms;

Deps realDeps() {
  Deps d;
  d.Plan = [] { return obs::testkit::programPlan(); };
  d.RetryMin = 200ms;
  d.RetryMax = kRetryMax;
  d.Debounce = kDebounce;
  // The link waits for OBS's answers as long as the kit does: a busy
  // machine's OBS holds a request that adds to a scene for many seconds, and
  // that is no fault of the set-up.
  d.CallLimit = obs::testkit::kAnswerLimit;
  return d;
}

// The limits of the waits below. Each starts once OBS's own part (its start,
// its quit) is done and gives the link what its own limits let it take, so
// only a link that does not get there fails them.
//   - A step with no OBS to talk to: OBS's files, the process check, a
//     connection's end.
constexpr Ms kOwnStep = 15s;
//   - From an OBS that takes connections to the link's word on it: the next
//     attempt, the dial, the browser source check and the apply.
constexpr Ms kConnect = kRetryMax + kDialLimit + 2 * obs::testkit::kAnswerLimit + kOwnStep;
//   - From a change by hand to the plan put back: the debounce and an apply.
constexpr Ms kReapply = kDebounce + obs::testkit::kAnswerLimit + kOwnStep;

class LinkOnRealObs : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string why = RealObs::missing(); !why.empty()) GTEST_SKIP() << why;
    obs_ = std::make_unique<RealObs>();
    home_ = std::make_unique<ScopedConfigHome>(obs_->home / ".config");
    port_ = RealObs::freePort();
  }
  void TearDown() override {
    obs_.reset();  // stops OBS before the HOME goes
    home_.reset();
  }
  fs::path globalIni() const { return obs_->configDir / "global.ini"; }
  // The password obs-websocket's file holds now.
  std::string password() {
    auto s = obs::Discover();
    EXPECT_TRUE(s.ok()) << s.error().message();
    return s.ok() ? s->Password : "";
  }
  std::unique_ptr<RealObs> obs_;
  std::unique_ptr<ScopedConfigHome> home_;
  int port_ = 0;
};

// The first start with OBS closed and its server off: the link switches the
// server on, waits for OBS, sets the plan up, keeps it against hand changes,
// and follows OBS through a restart.
TEST_F(LinkOnRealObs, AutomaticFromServerOffToReadyThroughARestart) {
#ifndef QUARRO_BROWSER_STAND_IN
  GTEST_SKIP() << "the browser-source stand-in module was not built (no libobs)";
#else
  obs_->installModule(QUARRO_BROWSER_STAND_IN);
  obs_->seed("FirstLoad=false\nServerEnabled=false\nServerPort=" + std::to_string(port_) + "\nAlertsEnabled=false\n",
             "");
  const std::string before = readFile(globalIni());
  auto link = Link::Start(realDeps());
  Transcript t(*link);

  ASSERT_TRUE(t.waitFor(is("needs_restart", msg::SetUpDone), kOwnStep));
  EXPECT_EQ(readFile(fs::path(globalIni()) += ".zumra-backup"), before);
  const std::string enabled = readFile(globalIni());
  EXPECT_NE(enabled.find("ServerEnabled=true"), std::string::npos) << enabled;
  // Switched on once: later attempts find it on and only dial.
  std::this_thread::sleep_for(600ms);
  EXPECT_EQ(readFile(globalIni()), enabled);
  EXPECT_TRUE(t.waitFor(is("connecting", msg::OpenToStart), kOwnStep));

  std::string why;
  ASSERT_TRUE(obs_->start(port_, why)) << why;
  ASSERT_TRUE(t.waitFor(is("connected", msg::Ready), kConnect)) << link->Snapshot().message << "\n" << obs_->log();
  EXPECT_EQ(link->Snapshot().obsVersion, "5.1.0");
  EXPECT_TRUE(link->Snapshot().ready);
  EXPECT_TRUE(link->OBSRunning());

  auto h = hand(port_, password());
  ASSERT_TRUE(h);
  std::string tree = obs::testkit::sceneTree(*h);
  std::printf("[obs session] scene tree after apply:\n%s", tree.c_str());
  auto scene = itemsOf(*h, "Scene");
  ASSERT_FALSE(scene.empty());
  EXPECT_EQ(scene.back().sourceName, obs::PlanScene);
  auto live = itemsOf(*h, std::string(obs::PlanScene));
  ASSERT_EQ(live.size(), 4u);
  for (size_t i = 0; i < 4; i++) EXPECT_EQ(live[i].sourceName, obs::PlanSources[i]);
  Json req = {{"inputName", obs::PlanSponsor}}, got;
  ASSERT_TRUE(h->Call(soon(), "GetInputSettings", &req, &got));
  EXPECT_EQ(base::dumpJSON(got["inputSettings"]),
            R"({"height":1080,"reroute_audio":true,"restart_when_active":false,"shutdown":false,)"
            R"("url":"http://127.0.0.1:8787/sponsor-overlay.html","width":1920})");

  // The first connection refreshes the four pages once, after the apply.
  std::string log = obs_->fullLog();
  for (auto until = Clock::now() + obs::testkit::kAnswerLimit;
       Clock::now() < until && obs::testkit::occurrences(log, "[browser-stand-in] refreshnocache") < 4;) {
    std::this_thread::sleep_for(100ms);
    log = obs_->fullLog();
  }
  EXPECT_EQ(obs::testkit::occurrences(log, "[browser-stand-in] refreshnocache"), 4u) << log;

  // By hand: a URL changed, a scene added, the nested scene moved to the bottom.
  Json url = {{"inputName", obs::PlanGraphics},
              {"inputSettings", {{"url", "http://127.0.0.1:9/elsewhere.html"}, {"css", "body{}"}}},
              {"overlay", true}};
  ASSERT_TRUE(h->Call(soon(), "SetInputSettings", &url));
  Json extra = {{"sceneName", "Extra"}};
  ASSERT_TRUE(h->Call(soon(), "CreateScene", &extra));
  auto until = Clock::now() + kReapply;
  bool back = false, nested = false;
  while (Clock::now() < until && !(back && nested)) {
    std::this_thread::sleep_for(100ms);
    Json r = {{"inputName", obs::PlanGraphics}}, g;
    ASSERT_TRUE(h->Call(soon(), "GetInputSettings", &r, &g));
    back = g["inputSettings"]["url"] == "http://127.0.0.1:8787/graphics-overlay.html";
    EXPECT_EQ(g["inputSettings"]["css"], "body{}");
    auto items = itemsOf(*h, "Extra");
    nested = !items.empty() && items.back().sourceName == obs::PlanScene;
  }
  EXPECT_TRUE(back) << "the planned URL did not come back";
  EXPECT_TRUE(nested) << "\"Extra\" did not get the plan's scene";

  auto main = itemsOf(*h, "Scene");
  Json color = {{"sceneName", "Scene"}, {"inputName", "quarro-link-colour"}, {"inputKind", "color_source_v3"},
                {"inputSettings", {{"width", 64}, {"height", 64}}}};
  ASSERT_TRUE(h->Call(soon(), "CreateInput", &color));
  main = itemsOf(*h, "Scene");
  Json down = {{"sceneName", "Scene"}, {"sceneItemIndex", 0}};
  for (auto& it : main) {
    if (it.sourceName == obs::PlanScene) down["sceneItemId"] = it.id;
  }
  ASSERT_TRUE(h->Call(soon(), "SetSceneItemIndex", &down));
  until = Clock::now() + kReapply;
  bool top = false;
  while (Clock::now() < until && !top) {
    std::this_thread::sleep_for(100ms);
    main = itemsOf(*h, "Scene");
    top = !main.empty() && main.back().sourceName == obs::PlanScene;
  }
  EXPECT_TRUE(top) << "the move to the bottom was not undone";
  EXPECT_TRUE(link->Snapshot().ready);
  (void)h->Close();

  // OBS closed by the user, then opened again in the same HOME.
  obs_->quit();
  ASSERT_TRUE(t.waitFor(is("connecting", msg::Closed), kOwnStep));
  EXPECT_FALSE(link->OBSRunning());
  EXPECT_TRUE(link->Do(soon(), [](const base::Context&, obs::Client&) { return base::Status{}; })
                  .error()
                  .is(ErrNotConnected));
  ASSERT_TRUE(obs_->start(port_, why)) << why;
  ASSERT_TRUE(t.waitFor(is("connected", msg::Ready), kConnect)) << link->Snapshot().message << "\n" << obs_->log();
  EXPECT_EQ(link->Snapshot().obsVersion, "5.1.0");
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(obs::testkit::occurrences(obs_->fullLog(), "[browser-stand-in] refreshnocache"), 4u) << "a reconnection refreshed again";
  // Nothing of the plan was left to do: OBS kept the scenes.
  EXPECT_EQ(readFile(fs::path(globalIni()) += ".zumra-backup"), before);

  link->Close();
#endif
}

// OBS running while its file has the server off: nothing is written, the
// operator is asked to close OBS. Then manual mode against that OBS: a
// wrong password, none, a closed port, the right one.
TEST_F(LinkOnRealObs, ManualModeAndAServerSwitchedOffWhileOBSRuns) {
  const std::string pw = "quarro-link-password";
  obs_->seed("FirstLoad=false\nServerEnabled=true\nServerPort=" + std::to_string(port_) +
                 "\nAlertsEnabled=false\nAuthRequired=true\nServerPassword=" + pw + "\n",
             "");
  std::string why;
  ASSERT_TRUE(obs_->start(port_, why)) << why;

  {
    // The file says the server is off while this OBS runs (it read the file
    // before): the link must not write it.
    std::string text = readFile(globalIni());
    text.replace(text.find("ServerEnabled=true"), 18, "ServerEnabled=false");
    std::ofstream(globalIni(), std::ios::binary | std::ios::trunc) << text;
    const std::string before = readFile(globalIni());
    auto link = Link::Start(realDeps());
    Transcript t(*link);
    EXPECT_TRUE(t.waitFor(is("needs_restart", msg::CloseOBSFully), kOwnStep));
    link->Close();
    EXPECT_EQ(readFile(globalIni()), before);
    EXPECT_FALSE(fs::exists(fs::path(globalIni()) += ".zumra-backup"));
  }

  struct Case {
    const char* name;
    int port;
    std::string password;
    std::function<bool(const Snapshot&)> want;
  };
  const int closed = RealObs::freePort();
  const std::string closedAddr = "127.0.0.1:" + std::to_string(closed);
  const Case cases[] = {
      {"wrong password", port_, "not-the-password", is("auth", msg::AuthRefused)},
      {"no password", port_, "", is("auth", msg::AuthRefused)},
      {"closed port", closed, pw, is("connecting", msg::cannotReach(closedAddr))},
      {"right password", port_, pw, is("connected", msg::noBrowserSource())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Deps d = realDeps();
    Manual m;
    m.on = true;
    m.config.Host = "127.0.0.1";
    m.config.Port = c.port;
    m.config.Password = c.password;
    d.Manual = [m] { return m; };
    d.Discover = []() -> base::Result<obs::Settings> {
      ADD_FAILURE() << "manual mode read OBS's files";
      return base::Error::plain(base::ErrIO, "must not be read");
    };
    d.Log = [](const std::string&) {};
    auto link = Link::Start(d);
    Transcript t(*link);
    ASSERT_TRUE(t.waitFor(c.want, kConnect)) << link->Snapshot().message;
    if (c.port == port_ && c.password == pw) {
      // This OBS has no browser source: connected, not set up, and told in
      // the operator's words which OBS to install.
      Snapshot s = link->Snapshot();
      EXPECT_FALSE(s.ready);
      EXPECT_EQ(s.obsVersion, "5.1.0");
      EXPECT_TRUE(s.message.starts_with("OBS này không có Browser Source")) << s.message;
      std::printf("[obs session] without the browser source: %s\n", s.message.c_str());
    }
    link->Close();
  }
}

}  // namespace
}  // namespace quarro::obslink
