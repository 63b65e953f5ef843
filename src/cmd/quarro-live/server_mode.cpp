// Server mode: opens every manager in the data folder, wires them into the
// control server, serves until a stop signal or POST /api/quit, then shuts
// down in reverse order. Nothing is saved at shutdown: every manager writes
// its files at each change.
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <memory>
#include <thread>
#include <vector>

#include "appsettings/settings.h"
#include "avatars/avatars.h"
#include "autostart/autostart.h"
#include "base/clock.h"
#include "base/files.h"
#include "base/log.h"
#include "diag/diag.h"
#include "dock/global_keys.h"
#include "graphics/graphics.h"
#include "dock_wiring.h"
#include "launch/http_probe.h"
#include "launch/launch.h"
#include "modes.h"
#include "obs/plan.h"
#include "obs_wiring.h"
#include "obslink/link.h"
#include "platform/platform.h"
#include "logos/logos.h"
#include "presets/presets.h"
#include "replay/manager.h"
#include "replayflow/flow.h"
#include "rosters/rosters.h"
#include "server/http_server.h"
#include "server/server.h"
#include "sponsor/manager.h"
#include "store/store.h"
#include "theme/manager.h"
#include "tournament/manager.h"

namespace quarro::cli {
namespace fs = std::filesystem;
namespace log = base::log;

namespace {
// The whole trial render of the self-test's ffmpeg check.
constexpr std::chrono::seconds kSelfTestLimit{60};

void openLog(const fs::path& dataDir) {
  if (!base::makeDirs(dataDir)) return;  // standard output alone
  fs::path file = dataDir / "app.log";
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0 && st.st_size > 524288) {
    fs::path old = dataDir / "app.log.1";
    (void)::rename(file.c_str(), old.c_str());  // a failed move appends to the old file
  }
  (void)log::openFile(file);
}

// Shutdown steps run in the reverse order of their registration.
class Shutdown {
 public:
  void add(std::function<void()> step) { steps_.push_back(std::move(step)); }
  void run() {
    for (auto it = steps_.rbegin(); it != steps_.rend(); ++it) (*it)();
    steps_.clear();
  }

 private:
  std::vector<std::function<void()>> steps_;
};

int stop(const std::string& message) {
  log::line(message);
  return 1;
}

// "0.0.0.0" is every interface: listen dual-stack where the machine has IPv6.
std::string listenAddress(const std::string& bind) { return bind == "0.0.0.0" ? std::string() : bind; }

std::string diagnoseJSON(const base::Context& ctx, const Options& opts, store::Store* match, appsettings::Store* settings, obslink::Link* link,
                         const dockinstall::Installer* dock, replay::Manager* replays) {
  diag::Deps d;
  d.Version = Version;
  d.DataDir = opts.data;
  d.MatchWriteError = [match] { return match->WriteError(); };
  d.Port = opts.port;
  d.Scene = std::string(obs::PlanScene);
  d.Sources.assign(std::begin(obs::PlanSources), std::end(obs::PlanSources));
  if (link) feedSelfTest(d, link);
  d.Get = [](const std::string& url) -> base::Result<int> {
    // url is "http://127.0.0.1:<port>/<page>"
    std::string rest = url.substr(std::string("http://127.0.0.1:").size());
    auto slash = rest.find('/');
    auto r = launch::httpRequest("GET", "127.0.0.1", rest.substr(0, slash), rest.substr(slash),
                                 std::chrono::seconds(10), 64 << 20);
    if (!r.ok()) return r.error();
    return r->status;
  };
  d.LocalIPs = [] { return diag::LocalIPs(); };
  d.Dock = [dock] {
    auto s = dock->GetStatus();
    return diag::DockStatus{s.state, s.message};
  };
  d.PhoneOn = [settings] { return settings->PhoneControl(); };
  if (loopbackOnly(opts.bind)) d.LoopbackBind = opts.bind;
  d.Replay = [replays, &ctx] {
    // A self-test in the first seconds reports what ffmpeg offers, not that it is being asked.
    auto ff = replays->FFmpeg(ctx);
    return diag::ReplayFacts{ff.available, ff.path, ff.encoders, ff.error, replays->Snapshot().settings.dir};
  };
  d.SelfTest = [replays, &ctx]() -> base::Result<std::vector<diag::EncoderResult>> {
    auto r = replays->SelfTest(ctx.withTimeout(kSelfTestLimit));
    if (!r.status) return r.status.error();
    std::vector<diag::EncoderResult> out;
    for (const auto& e : r.results) out.push_back({e.name, e.ok, e.error});
    return out;
  };
  diag::Report report = diag::Run(d, base::nowMs());
  log::line(report.Text());
  return report.replyJSON();
}
}  // namespace

int runServer(const Options& opts) {
  const std::string home = "http://localhost:" + opts.port + "/";
  if (launch::AlreadyRunning(opts.port)) return 0;

  // Signals are taken by this thread alone (sigtimedwait below); every thread
  // started from here on inherits the blocked mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  const fs::path data = opts.data;
  openLog(data);
  // Every connection holds a descriptor: the desktop's default limit would
  // let other machines use them all up.
  if (long n = platform::raiseOpenFileLimit(); n >= 0 && n < 4096)
    log::printf("open files: the system allows this program only {}", n);

  // Bound before any manager opens, so a second start fails fast; requests
  // wait in the backlog until the route table is in place.
  auto service = std::make_shared<server::Service>();
  server::HttpOptions hopts;
  hopts.address = listenAddress(opts.bind);
  hopts.port = opts.port;
  hopts.idleTimeout = std::chrono::seconds(5);
  server::HttpServer http([service](server::Request& r) { return (*service)(r); }, hopts);
  if (auto st = http.Listen(); !st) {
    if (launch::AlreadyRunning(opts.port)) return 0;
    return stop("port " + opts.port + " is not available: " + st.error().message());
  }

  auto store = store::Store::Open(data);
  if (!store.ok()) return stop(store.error().message());
  auto tournaments = tournament::Manager::Open(data / "tournaments");
  if (!tournaments.ok()) return stop(tournaments.error().message());
  auto sponsors = sponsor::Manager::Open(data / "sponsors");
  if (!sponsors.ok()) return stop(sponsors.error().message());
  auto replays = replay::Manager::Open(data / "replay", opts.ffmpeg, opts.replayDir);
  if (!replays.ok()) return stop(replays.error().message());
  auto look = theme::Manager::Open(data);
  if (!look.ok()) return stop(look.error().message());
  (*store)->SetObserver(tournaments->get());

  auto token = server::LoadToken(data.string());
  if (!token.ok()) return stop(token.error().message());
  auto scorer = server::LoadScorerToken(data.string());
  if (!scorer.ok()) return stop(scorer.error().message());

  Shutdown shutdown;
  server::ServerDeps deps;
  deps.Store = store->get();
  deps.Tournaments = tournaments->get();
  deps.Sponsors = sponsors->get();
  deps.Replays = replays->get();
  deps.Theme = look->get();
  deps.Token = *token;
  deps.ScorerToken = *scorer;
  deps.ScorerTokenFile = (data / "scorer-token").string();
  deps.Port = opts.port;
  auto graphics = graphics::Manager::New();
  deps.Graphics = graphics.get();

  auto settings = appsettings::Store::Open(data);
  if (!settings.ok()) return stop(settings.error().message());

  auto exe = platform::executablePath();
  const std::string exePath = exe.ok() ? exe->string() : std::string();

  auto setAutostart = [exePath, args = loginArgs(opts, defaultDataDir())](bool on) {
    if (auto st = autostart::Set(on, exePath, args); !st && !st.error().is(autostart::ErrUnsupported)) {
      log::printf("start with Windows: {}", st.error().message());
    }
  };

  const dockinstall::Installer installer = makeInstaller();
  InstallerPort dockPort(installer);
  // Made with the server, which presses their buttons; registered once the
  // route table is built and let go before the server closes. A settings
  // save, the only earlier user, comes once serving has begun.
  dock::GlobalKeys globalKeys;
  deps.GlobalKeys = &globalKeys;
  std::optional<SystemKeys> systemKeys;

  server::AppDeps app;
  app.Settings = settings->get();
  app.Dock = &dockPort;
  app.Version = Version;
  app.DataDir = data.string();
  app.LoopbackOnly = loopbackOnly(opts.bind);
  // The link starts before the server serves, so the first status a client
  // reads is the link's own; it is closed once serving has ended.
  std::unique_ptr<obslink::Link> link;
  std::unique_ptr<replayflow::OBS> flowOBS;
  std::unique_ptr<replayflow::Replays> flowReplays;
  std::unique_ptr<replayflow::Flow> flow;
  std::thread flowWatch;
  if (opts.obs) {
    link = obslink::Link::Start(linkDeps(opts.port, *token, settings->get()));
    deps.OBS = link.get();
    shutdown.add([&] { link->Close(); });
    // The one-touch replay over the link and the library; its watcher
    // starts the replay buffer each time the link becomes ready.
    flowOBS = replayflow::linkOBS(*link);
    flowReplays = replayflow::libraryReplays(**replays);
    replayflow::Options fo;
    fo.Logf = [](std::string_view line) { log::line(std::string(line)); };
    flow = replayflow::Flow::New(flowOBS.get(), flowReplays.get(), fo);
    deps.Flow = flow.get();
    auto [watchCtx, stopWatch] = base::Context().withCancel();
    auto linkSub = link->Subscribe();
    auto first = link->Snapshot();
    flowWatch = std::thread([&flow, ctx = watchCtx, q = linkSub.queue, first] { flow->WatchOBS(ctx, q, first); });
    shutdown.add([&, stopWatch = stopWatch, unsubscribe = linkSub.cancel] {
      stopWatch();
      unsubscribe();
      if (flowWatch.joinable()) flowWatch.join();
      flow->Close();
    });
  }
  obslink::Link* linkPtr = link.get();

  app.Apply = [setAutostart, linkPtr, &systemKeys](const appsettings::Settings& before,
                                                   const appsettings::Settings& after) {
    if (before.startWithWindows != after.startWithWindows) setAutostart(after.startWithWindows);
    if (before.hotkeysOn != after.hotkeysOn || before.hotkeysGlobal != after.hotkeysGlobal ||
        before.hotkeysBySport != after.hotkeysBySport)
      systemKeys->Refresh();
    if (linkPtr && before.obs != after.obs) linkPtr->Reload();
  };
  deps.App = app;

  setAutostart((*settings)->Get().startWithWindows);

  std::unique_ptr<presets::Store> presetStore;
  if (auto p = presets::Store::Open(data); p.ok()) {
    presetStore = std::move(*p);
    deps.Presets = presetStore.get();
  } else {
    log::printf("presets: {}", p.error().message());
  }
  // Without either picture library the program goes on: its routes answer 404.
  std::unique_ptr<avatars::Store> avatarStore;
  if (auto a = avatars::Store::Open(data); a.ok()) {
    avatarStore = std::move(*a);
    deps.Avatars = avatarStore.get();
  } else {
    log::printf("avatars: {}", a.error().message());
  }
  std::optional<logos::Store> logoStore;
  if (auto l = logos::Store::Open(data); l.ok()) {
    logoStore = std::move(*l);
    deps.Logos = &*logoStore;
  } else {
    log::printf("logos: {}", l.error().message());
  }

  std::unique_ptr<rosters::Store> rosterStore;
  if (auto r = rosters::Store::Open(data); r.ok()) {
    rosterStore = std::move(*r);
    deps.Rosters = rosterStore.get();
  } else {
    log::printf("rosters: {}", r.error().message());
  }

  const int64_t pid = ::getpid();
  if (auto st = server::WriteDiscovery(data.string(), opts.port, exePath, pid); !st) {
    log::printf("could not write the connection file for the OBS dock: {}", st.error().message());
  }
  shutdown.add([&] { server::RemoveConnection(data.string(), pid); });

  appsettings::Store* settingsPtr = settings->get();
  replay::Manager* replayPtr = replays->get();
  store::Store* matchPtr = store->get();
  deps.Diagnose = [&opts, matchPtr, settingsPtr, linkPtr, &installer, replayPtr](const base::Context& ctx) {
    return diagnoseJSON(ctx, opts, matchPtr, settingsPtr, linkPtr, &installer, replayPtr);
  };

  // The quit route ends the same wait as a stop signal: the signal goes to
  // this thread, which alone takes it, so an idle program never wakes to poll.
  const pthread_t waiter = ::pthread_self();
  deps.Quit = [waiter] { ::pthread_kill(waiter, SIGTERM); };
  auto srv = server::Server::New(std::move(deps));
  shutdown.add([&] { srv->Close(); });
  systemKeys.emplace(*srv, globalKeys);
  shutdown.add([&] { systemKeys->Close(); });
  // Inside the store's change: the worker registers the new sport's keys on its own.
  srv->FollowSport([&systemKeys] { systemKeys->Refresh(); });
  srv->ApplyDefaultSport();
  *service = srv->Handler();
  systemKeys->Refresh();

  log::raw("ZUMRA Live " + std::string(Version) + "\n  Control : " + home + "control.html\n  Overlay : " + home +
           "overlay.html  (OBS Browser Source 1920x1080)\n  Data    : " + data.string() + "\n");
  // While its check runs the program found is named; a failed check is logged.
  if (auto ff = replayPtr->Snapshot().ffmpeg; ff.available || ff.checking) {
    log::raw("  Replay  : ffmpeg " + ff.path + "\n");
  } else {
    log::raw("  Replay  : unavailable (" + ff.error + ")\n");
  }

  http.Start();
  // Asked only now: the two ffmpeg runs would hold up the first answer.
  replayPtr->CheckFFmpeg();
  for (int sig = 0; ::sigwait(&stopSignals, &sig) != 0;) {
  }
  // Event streams and long polls end at once; other replies in progress get
  // the grace. Every connection is closed and joined before a manager goes
  // away.
  http.Shutdown(std::chrono::seconds(5));
  replayPtr->Close();
  shutdown.run();
  return 0;
}

}  // namespace quarro::cli
