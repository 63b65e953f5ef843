// A show press over HTTP on loopback, first with no graphics stream open,
// then with 50 stream clients subscribed that never read (with ordinary
// receive buffers, and with buffers so small that the sockets fill at once):
// a stalled on-air page must not slow the operator. The median with the
// stalled clients should stay within 1.5 times the median without.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "server/live_support.h"

namespace {

using namespace quarro;
using Clock = std::chrono::steady_clock;

testing::LiveServer& server() {
  static testing::LiveServer* live = [] {
    auto* l = new testing::LiveServer();
    l->make();
    l->start();
    return l;
  }();
  return *live;
}

void BM_Show(benchmark::State& state) {
  auto& live = server();
  std::vector<std::unique_ptr<testing::StreamReader>> stalled;
  for (int i = 0; i < state.range(0); ++i) {
    stalled.push_back(std::make_unique<testing::StreamReader>(live.port()));
    if (!stalled.back()->open("/api/graphics/events", state.range(1) != 0).ok()) {
      state.SkipWithError("no stream");
      return;
    }
  }
  testing::HttpClient c("127.0.0.1", live.port());
  const testing::Fields host{{"Host", "127.0.0.1"}};
  const std::string body = R"({"kind":"lowerthird","title":"Nguyễn Văn A","subtitle":"Đội trưởng"})";
  // Enough presses first that every stalled client's socket is full: from
  // then on a publish finds its writers blocked, as with a page that hangs.
  for (int i = 0; i < 1000; ++i) {
    if (auto r = c.post("/api/graphics/show", body, host); !r.ok() || r->status != 200) {
      state.SkipWithError("show failed");
      return;
    }
  }
  std::vector<double> us;
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto r = c.post("/api/graphics/show", body, host);
    if (!r.ok() || r->status != 200) {
      state.SkipWithError("show failed");
      break;
    }
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  state.counters["p50_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

BENCHMARK(BM_Show)->ArgNames({"streams", "small_buffer"})->Args({0, 0})->Args({50, 0})->Args({50, 1})->Iterations(2000)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
