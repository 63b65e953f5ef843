// Storing a team logo (a 4000 x 2000 PNG) and a player picture (a 4000 x
// 3000 JPEG), each next to ffmpeg doing the same scaling from the same file
// in a process of its own. Each library should cost at most 1.5x its ffmpeg
// baseline: decoding dominates both, so a slow resampler or encoder shows.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "avatars/avatars.h"
#include "base/files.h"
#include "logos/logos.h"

namespace {
namespace fs = std::filesystem;

struct Workspace {
  fs::path dir;
  std::string png, jpg;
  std::unique_ptr<quarro::avatars::Store> avatars;
  std::optional<quarro::logos::Store> logos;
  bool ok = false;
  Workspace() {
    dir = fs::temp_directory_path() / ("quarro-bench-pictures-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "data");
    const std::string d = dir.string();
    const std::string make = "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=s=4000x2000 -frames:v 1 " + d +
                             "/same.png && ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=s=4000x3000 "
                             "-frames:v 1 -q:v 2 " + d + "/same.jpg";
    if (std::system(make.c_str()) != 0) return;
    png = *quarro::base::readFile(dir / "same.png");
    jpg = *quarro::base::readFile(dir / "same.jpg");
    logos.emplace(quarro::logos::Store::Open(dir / "data").value());
    avatars = std::move(quarro::avatars::Store::Open(dir / "data").value());
    ok = true;
  }
  ~Workspace() { fs::remove_all(dir); }
};

Workspace& workspace() {
  static Workspace w;
  return w;
}

void runFFmpeg(benchmark::State& state, const std::string& args) {
  auto& w = workspace();
  if (!w.ok) return state.SkipWithError("ffmpeg could not make the pictures");
  const std::string cmd = "cd " + w.dir.string() + " && ffmpeg -hide_banner -loglevel error " + args;
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) return state.SkipWithError("ffmpeg failed");
  }
}

void BM_FFmpegLogo(benchmark::State& state) { runFFmpeg(state, "-i same.png -vf scale=256:128 -y out.png"); }

void BM_LogoAdd(benchmark::State& state) {
  auto& w = workspace();
  if (!w.ok) return state.SkipWithError("ffmpeg could not make the pictures");
  for (auto _ : state) {
    quarro::sponsor::StringReader body(w.png);
    auto added = w.logos->Add(body);
    if (!added) return state.SkipWithError(added.error().message().c_str());
  }
}

void BM_FFmpegAvatar(benchmark::State& state) {
  runFFmpeg(state, "-i same.jpg -vf crop=3000:3000,scale=384:384 -q:v 3 -y out.jpg");
}

void BM_AvatarAdd(benchmark::State& state) {
  auto& w = workspace();
  if (!w.ok) return state.SkipWithError("ffmpeg could not make the pictures");
  for (auto _ : state) {
    quarro::sponsor::StringReader body(w.jpg);
    auto added = w.avatars->Add(body);
    if (!added) return state.SkipWithError(added.error().message().c_str());
    state.PauseTiming();
    fs::remove(w.avatars->Dir() / *added);
    state.ResumeTiming();
  }
}

// Process starts and disk writes are noisy on a shared machine: compare medians.
BENCHMARK(BM_FFmpegLogo)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_LogoAdd)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_FFmpegAvatar)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_AvatarAdd)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
