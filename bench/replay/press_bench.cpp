// One press of the one-touch replay to its clip on air, against the real OBS
// under Xvfb (its replay buffer saving real files, the browser source from
// the tests' stand-in module) over the program's own link, library and
// ffmpeg; against ffmpeg's own time for the same clip (the probe and the
// render that the library runs, started directly, with the same encoder).
// Goal: press to air at most ffmpeg's time plus 1 s. Printed per run:
// press_ms (saved_ms of it until the flow had OBS's file, obs_save_ms until
// OBS said it had written it), ffmpeg_ms, ratio = press_ms / (ffmpeg_ms + 1000) (met when at
// most 1) and met (1 or 0).
#include <benchmark/benchmark.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "obs/client.h"
#include "obs/real_obs.h"
#include "platform/process.h"
#include "replay/ffmpeg.h"
#include "replayflow/linked.h"

namespace {
namespace fs = std::filesystem;
using namespace quarro;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using obs::testkit::RealObs;

double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// ffmpeg's own time for the clip: the probe and the render the library ran.
double directRender(const replay::Clip& clip, const fs::path& source, const fs::path& out) {
  const std::string ffmpeg = replay::FindFFmpeg("");
  auto t0 = Clock::now();
  auto probe = platform::runProcess(base::Context(), {ffmpeg, "-hide_banner", "-protocol_whitelist", "file", "-i",
                                                      source.string()}, {});
  (void)probe;  // without an output ffmpeg ends with an error; only its report counts
  replay::renderPlan plan;
  plan.input = source.string();
  plan.output = out.string();
  plan.durationNs = clip.seconds * 1000000000;
  plan.startNs = -1;
  plan.speed = clip.speed;
  plan.mute = clip.mute;
  plan.progress = true;
  const replay::Encoder* row = nullptr;
  for (const auto& e : replay::encoderTable()) {
    if (e.name == clip.encoder) row = &e;
  }
  if (!row) return -1;
  std::vector<std::string> argv{ffmpeg};
  auto args = plan.args(*row);
  argv.insert(argv.end(), args.begin(), args.end());
  if (!platform::runProcess(base::Context(), argv, {})) return -1;
  double ms = msSince(t0);
  fs::remove(out);
  return ms;
}

void BM_PressToClipOnAir(benchmark::State& state) {
  if (auto why = RealObs::missing(); !why.empty()) return state.SkipWithError(why.c_str());
#ifndef QUARRO_BROWSER_STAND_IN
  return state.SkipWithError("the browser-source stand-in module was not built (no libobs)");
#else
  RealObs obs;
  obs.installModule(QUARRO_BROWSER_STAND_IN);
  const int port = RealObs::freePort();
  obs.seed("FirstLoad=false\nServerEnabled=true\nServerPort=" + std::to_string(port) +
               "\nAlertsEnabled=false\nAuthRequired=false\nServerPassword=\n",
           "RecRB=true\nRecRBTime=20\n");
  std::string why;
  if (!obs.start(port, why)) return state.SkipWithError(("OBS did not start: " + why).c_str());
  // Another client that hears OBS's output events: when OBS reports the
  // press's file saved is OBS's own share of the press.
  obs::Config c;
  c.Port = port;
  c.Events = obs::kEventOutputs;
  auto watcher = obs::Client::Dial(base::Context().withTimeout(10s), c);
  if (!watcher) return state.SkipWithError(watcher.error().message().c_str());
  (void)replayflow::testing::addColourSource(**watcher);
  auto events = (*watcher)->Events();
  replayflow::testing::LinkedFlow app(port, 20s);
  if (!app.why.empty()) return state.SkipWithError(app.why.c_str());
  if (!app.bufferReads(replayflow::Buffer::Running, 30s)) return state.SkipWithError("the replay buffer never ran");
  // Enough in the buffer for the clip the settings ask for.
  std::this_thread::sleep_for(std::chrono::seconds(app.library->Snapshot().settings.seconds + 2));

  double pressMs = 0, ffmpegMs = 0, saveMs = 0, obsSaveMs = 0;
  const fs::path scratch = app.root / "direct.mp4";
  for (auto _ : state) {
    while (events->tryPop()) {
    }
    auto t0 = Clock::now();
    app.flow->Press();
    replayflow::Status s;
    double saved = 0, obsSaved = 0;
    auto heard = [&] {
      while (auto e = events->tryPop()) {
        if (obsSaved == 0 && e->Type == "ReplayBufferSaved") obsSaved = msSince(t0);
      }
    };
    using replayflow::Phase;
    while ((s = app.flow->Status()).phase != Phase::Playing && s.phase != Phase::Failed && msSince(t0) < 120000) {
      heard();
      if (saved == 0 && s.phase == Phase::Rendering) saved = msSince(t0);
      std::this_thread::sleep_for(2ms);
    }
    double press = msSince(t0);
    heard();
    saveMs += saved;
    obsSaveMs += obsSaved;
    if (s.phase != Phase::Playing) {
      return state.SkipWithError(("the press ended " + std::string(text(s.phase)) + ": " + s.message).c_str());
    }
    state.PauseTiming();
    auto snap = app.library->Snapshot();
    const replay::Clip clip = snap.clips.front().clip;
    double direct = directRender(clip, fs::path(snap.settings.dir) / clip.source, scratch);
    if (direct < 0) return state.SkipWithError("ffmpeg's own render failed");
    pressMs += press;
    ffmpegMs += direct;
    app.flow->Press();  // off air again
    (void)app.library->Delete(clip.id);
    std::this_thread::sleep_for(1s);
    state.ResumeTiming();
  }
  (void)(*watcher)->Close();
  const double n = double(state.iterations());
  state.counters["press_ms"] = pressMs / n;
  state.counters["saved_ms"] = saveMs / n;  // of press_ms: until the flow had the file OBS wrote
  state.counters["obs_save_ms"] = obsSaveMs / n;  // of that: until OBS said the file was written
  state.counters["ffmpeg_ms"] = ffmpegMs / n;
  state.counters["ratio"] = (pressMs / n) / (ffmpegMs / n + 1000);
  state.counters["met"] = (pressMs / n) <= (ffmpegMs / n + 1000) ? 1 : 0;
#endif
}
BENCHMARK(BM_PressToClipOnAir)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
