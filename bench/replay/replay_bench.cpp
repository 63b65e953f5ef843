// A render ordered through the library (queue, worker, progress steps
// published, the file moved into place) against the same two ffmpeg runs
// (probe and render) started directly: at most 1.15x. And a rename in a
// library of 200 clips against a plain write-and-rename of a file of the
// size of its library.json: at most 3x.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/files.h"
#include "platform/process.h"
#include "replay/codec.h"
#include "replay/ffmpeg.h"
#include "replay/manager.h"

namespace {
namespace fs = std::filesystem;
using namespace quarro;

// The scratch tree that the benchmarks here work in, named by process id so that two runs at once
// do not share files. Building it makes a six-second source clip with ffmpeg and aborts the
// program if that fails, since no render could be measured without it.
struct Workspace {
  fs::path dir, obs, source;
  Workspace() {
    dir = fs::temp_directory_path() / ("quarro-bench-replay-" + std::to_string(::getpid()));
    // A tree left by an earlier process with the same id would bring in old data: library200 takes
    // any library.json it finds as ready.
    fs::remove_all(dir);
    obs = dir / "obs";
    fs::create_directories(obs);
    source = obs / "Replay.mkv";
    auto st = platform::runProcess(
        base::Context(),
        {"ffmpeg", "-hide_banner", "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
         "testsrc2=size=640x360:rate=25:duration=6", "-f", "lavfi", "-i", "sine=frequency=440:duration=6", "-c:v",
         "libx264", "-preset", "ultrafast", "-c:a", "aac", "-shortest", source.string()},
        {});
    if (!st) std::abort();
    // Dated ten seconds back, the source reads as a finished recording and not one still being
    // written.
    fs::last_write_time(source, fs::file_time_type::clock::now() - std::chrono::seconds(10));
  }
  ~Workspace() { fs::remove_all(dir); }
};

Workspace& workspace() {
  // Built on the first call and removed by the destructor at a normal exit.
  static Workspace w;
  return w;
}

void BM_RenderThroughLibrary(benchmark::State& state) {
  auto& w = workspace();
  fs::path lib = w.dir / "lib-render";
  fs::remove_all(lib);
  auto m = replay::Manager::Open(lib, "", w.obs.string());
  if (!m) return state.SkipWithError(m.error().message().c_str());
  for (auto _ : state) {
    replay::RenderRequest req;
    req.seconds = 4;
    req.speed = 0.5;
    // Subscribed before Render, so the clip cannot reach its final state before there is a queue
    // to hear of it.
    auto sub = (*m)->Subscribe();
    auto r = (*m)->Render(req);
    if (!r) return state.SkipWithError(r.error().message().c_str());
    // Waits on published snapshots. Any status but the two named ends the wait, so a clip that
    // fails does not leave the loop hanging.
    for (bool done = false; !done;) {
      auto s = sub.queue->pop();
      for (const auto& v : s->clips) {
        if (v.clip.id == r->id && v.clip.status != "queued" && v.clip.status != "rendering") done = true;
      }
    }
    sub.cancel();
    // Deleting is left out of the timing and keeps the library from growing with each iteration.
    state.PauseTiming();
    (void)(*m)->Delete(r->id);
    state.ResumeTiming();
  }
  (*m)->Close();
}
// Real time, because the work is done by ffmpeg in another process, which this thread's CPU time
// would miss.
BENCHMARK(BM_RenderThroughLibrary)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

void BM_RenderDirect(benchmark::State& state) {
  auto& w = workspace();
  fs::path out = w.dir / "direct.tmp";
  replay::renderPlan plan;
  plan.input = w.source.string();
  plan.output = out.string();
  // The last four of the source's six seconds: start at 2 s, length 4 s. At speed 0.5 they play
  // for 8 s, matching the seconds and speed of the request above.
  plan.durationNs = 4000000000;
  plan.startNs = 2000000000;
  plan.speed = 0.5;
  plan.progress = true;
  const auto args = plan.args(replay::encoderTable()[0]);
  std::vector<std::string> render{"ffmpeg"};
  render.insert(render.end(), args.begin(), args.end());
  // With no output named, ffmpeg reports on the input and ends with an error, so the loop drops
  // this status and checks only the render's.
  const std::vector<std::string> probe{"ffmpeg", "-hide_banner", "-protocol_whitelist", "file", "-i", plan.input};
  for (auto _ : state) {
    (void)platform::runProcess(base::Context(), probe, {});
    if (auto st = platform::runProcess(base::Context(), render, {}); !st) {
      return state.SkipWithError(st.error().message().c_str());
    }
  }
  fs::remove(out);
}
BENCHMARK(BM_RenderDirect)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

// A library of 200 ready clips, their files in place.
fs::path library200() {
  auto& w = workspace();
  fs::path lib = w.dir / "lib-200";
  // library.json is written last, so finding it means the clip files are there too. Later callers
  // share the library, with any renames already made in it.
  if (fs::exists(lib / "library.json")) return lib;
  fs::create_directories(lib / "clips");
  replay::Library l;
  for (int i = 0; i < 200; i++) {
    replay::Clip c;
    char id[16], file[32];
    // Ids are hexadecimal and start at 1: i = 99 gives c0000000064, the clip that BM_RenameIn200
    // renames, halfway down the list.
    std::snprintf(id, sizeof id, "c%010x", i + 1);
    std::snprintf(file, sizeof file, "%016x.mp4", i + 1);
    c.id = id;
    c.label = "Bàn thắng phút " + std::to_string(i);
    c.source = "Replay 2026-12-31 20-00-00.mkv";
    c.seconds = 10;
    c.speed = 0.5;
    c.status = "ready";
    c.progress = 100;
    c.file = file;
    c.encoder = "libx264";
    c.durationMs = 20000;
    c.createdAt = 1767200000000 + i;
    c.finishedAt = c.createdAt + 900;
    l.clips.push_back(c);
    std::ofstream(lib / "clips" / file) << "x";
  }
  l.settings.keep = 200;
  if (!base::writeFileAtomic(lib / "library.json", replay::encodeLibrary(l))) std::abort();
  return lib;
}

void BM_RenameIn200(benchmark::State& state) {
  auto m = replay::Manager::Open(library200(), workspace().dir / "no-ffmpeg", "");
  if (!m) return state.SkipWithError(m.error().message().c_str());
  int n = 0;
  for (auto _ : state) {
    // The last digit runs from 0 to 9 and round again, so each label differs from the one before
    // while its length, and so the size of the file, stays the same.
    auto r = (*m)->Rename("c0000000064", "Bàn thắng " + std::to_string(n++ % 10));
    if (!r) return state.SkipWithError(r.error().message().c_str());
  }
  (*m)->Close();
}
BENCHMARK(BM_RenameIn200)->Unit(benchmark::kMicrosecond);

void BM_PlainWriteAndRename(benchmark::State& state) {
  fs::path lib = library200();
  // Read before the loop, so only the write and rename are timed.
  const std::string text = *base::readFile(lib / "library.json");
  fs::path target = workspace().dir / "plain.json";
  for (auto _ : state) {
    if (!base::writeFileAtomic(target, text)) return state.SkipWithError("write");
  }
}
BENCHMARK(BM_PlainWriteAndRename)->Unit(benchmark::kMicrosecond);

// The encoding alone, to show how much of a rename goes into building the text and how much into
// the disk.
void BM_EncodeLibrary200(benchmark::State& state) {
  auto l = replay::decodeLibrary(*base::readFile(library200() / "library.json"));
  for (auto _ : state) benchmark::DoNotOptimize(replay::encodeLibrary(*l));
}
BENCHMARK(BM_EncodeLibrary200)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
