// The look's View with the floating logo's thumbnail: the first Get after
// Open decodes a 1000 x 500 PNG, reduces it to 640 px and encodes it; every
// later Get takes the thumbnail from the cache. The cached Get should cost
// at most 1/20 of the first.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "picture/picture.h"
#include "sponsor/asset.h"
#include "theme/manager.h"

namespace {
namespace fs = std::filesystem;
using quarro::theme::Manager;

// Noise keeps the PNG well over the 120 KiB that would be sent unchanged.
std::string noisyLogo() {
  quarro::picture::Image img;
  img.width = 1000;
  img.height = 500;
  img.rgba.resize(size_t(img.width) * img.height * 4);
  std::mt19937 rng(7);
  for (size_t i = 0; i < img.rgba.size(); i += 4) {
    img.rgba[i] = uint8_t(rng());
    img.rgba[i + 1] = uint8_t(i / 4 % 1000 / 4);
    img.rgba[i + 2] = 90;
    img.rgba[i + 3] = (i / 4 % 1000) < 500 ? 255 : 128;
  }
  auto png = quarro::picture::encodePNG(img);
  if (!png) std::abort();
  return *png;
}

struct Workspace {
  fs::path dir;
  size_t logoBytes = 0;
  Workspace() {
    dir = fs::temp_directory_path() / ("quarro-bench-theme-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    auto m = Manager::Open(dir);
    if (!m) std::abort();
    std::string logo = noisyLogo();
    logoBytes = logo.size();
    quarro::sponsor::StringReader r(logo);
    if (!(*m)->SetLogo(r)) std::abort();
  }
  ~Workspace() { fs::remove_all(dir); }
};

Workspace& workspace() {
  static Workspace w;
  return w;
}

void BM_FirstGetAfterOpen(benchmark::State& state) {
  auto& w = workspace();
  for (auto _ : state) {
    state.PauseTiming();
    auto m = Manager::Open(w.dir);
    if (!m) std::abort();
    state.ResumeTiming();
    auto v = (*m)->Get();
    if (v.logoData.empty()) {
      state.SkipWithError("no thumbnail");
      break;
    }
    benchmark::DoNotOptimize(v);
  }
  state.counters["logo_KiB"] = double(w.logoBytes) / 1024;
}

void BM_CachedGet(benchmark::State& state) {
  auto& w = workspace();
  auto m = Manager::Open(w.dir);
  if (!m) std::abort();
  (void)(*m)->Get();
  for (auto _ : state) {
    auto v = (*m)->Get();
    benchmark::DoNotOptimize(v);
  }
}

BENCHMARK(BM_FirstGetAfterOpen)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_CachedGet)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
