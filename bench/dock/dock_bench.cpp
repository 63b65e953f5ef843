// The dock descriptions' costs, each against its plain counterpart in the
// same run:
// - Build plus digest of the football score dock with two 25-player squads,
//   as a ratio to serialising that match's snapshot alone (every poll pass
//   pays the first);
// - a swap until the waiting poll's reply, as a ratio to a plain
//   GET /api/state round trip (what a wake costs a dock over a plain read).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "base/json.h"
#include "dock/build.h"
#include "server/live_support.h"
#include "sport/rules.h"
#include "store/json.h"

namespace {

using namespace quarro;
using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

testing::LiveServer& footballServer() {
  static testing::LiveServer* live = [] {
    auto* l = new testing::LiveServer();
    l->make();
    sport::Command cfg{.type = "set_config"};
    cfg.config = sport::Get("football")->Info().defaults;
    cfg.config->sport = "football";
    (void)l->store->Apply(cfg);
    sport::Command names{.type = "set_names"};
    names.teams = l->store->Snapshot().state.teams;
    for (int side = 0; side < 2; ++side) {
      (*names.teams)[side].players.clear();
      for (int i = 1; i <= 25; ++i)
        (*names.teams)[side].players.push_back("Cầu thủ " + std::to_string(side * 100 + i));
    }
    (void)l->store->Apply(names);
    l->start();
    return l;
  }();
  return *live;
}

void BM_BuildAndDigestAgainstSnapshot(benchmark::State& state) {
  auto& live = footballServer();
  dock::Input in;
  in.Match = live.store->Snapshot();
  in.Info = sport::Get("football")->Info();
  std::vector<double> build, plain;
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto v = dock::Build("score", in);
    std::string text = dock::Encode(*v);
    benchmark::DoNotOptimize(dock::Version(text));
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(base::dumpJSON(store::toJson(in.Match)));
    auto t2 = Clock::now();
    build.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    plain.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
  }
  state.counters["build_us"] = median(build);
  state.counters["snapshot_us"] = median(plain);
  state.counters["ratio"] = median(build) / median(plain);
}
BENCHMARK(BM_BuildAndDigestAgainstSnapshot)->Iterations(3000)->UseRealTime();

void BM_SwapToPollAgainstState(benchmark::State& state) {
  auto& live = footballServer();
  const testing::Fields host{{"Host", "127.0.0.1"}};
  testing::HttpClient poller("127.0.0.1", live.port()), writer("127.0.0.1", live.port());
  bool swap = false;
  std::vector<double> wake, plain;
  for (auto _ : state) {
    auto current = poller.get("/api/dock/score", host);
    if (!current.ok()) return state.SkipWithError("no dock");
    std::string v = base::parseJSON(current->body).value()["version"];
    if (!poller.sendRaw("GET /api/dock/score?v=" + v + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").ok())
      return state.SkipWithError("no poll");
    // The poll is waiting once a plain read on the other connection answers.
    if (!writer.get("/api/state", host).ok()) return state.SkipWithError("no state");
    swap = !swap;
    auto t0 = Clock::now();
    if (!writer.post("/api/dock/swap", swap ? R"({"swap":true})" : R"({"swap":false})", host).ok())
      return state.SkipWithError("no swap");
    auto reply = poller.readReply(std::chrono::seconds(25));
    auto t1 = Clock::now();
    if (!reply.ok() || reply->body.find("\"view\"") == std::string::npos) return state.SkipWithError("no wake");
    auto s = writer.get("/api/state", host);
    auto t2 = Clock::now();
    if (!s.ok()) return state.SkipWithError("no state");
    wake.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    plain.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
  }
  state.counters["swap_to_reply_us"] = median(wake);
  state.counters["state_us"] = median(plain);
  state.counters["ratio"] = median(wake) / median(plain);
}
BENCHMARK(BM_SwapToPollAgainstState)->Iterations(300)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
