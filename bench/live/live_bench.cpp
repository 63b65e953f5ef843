// The live path end to end on loopback: how long a command takes to reach
// every stream client, next to a bare request's round trip on the same kind
// of connection; and commands per second over HTTP next to the store alone
// doing the same file writes. Latencies are reported as p50/p99 counters.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "graphics/graphics.h"
#include "server/live_support.h"
#include "sport/state.h"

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

void percentiles(benchmark::State& state, std::vector<double>& us) {
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  state.counters["p50_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

// The number after "key": in an event frame, without parsing the whole
// payload (the readers must not be the bottleneck they measure).
int64_t fieldAfter(const std::string& frame, std::string_view key) {
  size_t at = frame.find(key);
  if (at == std::string::npos) return -1;
  return std::strtoll(frame.c_str() + at + key.size(), nullptr, 10);
}

// N stream clients, each noting the last value of a topic's counter field.
struct Followers {
  std::vector<std::unique_ptr<testing::StreamReader>> readers;
  std::vector<std::atomic<int64_t>> seen;
  std::atomic<int64_t> target{INT64_MAX};
  std::atomic<int> arrived{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;

  Followers(int n, int port, std::string topic, std::string field) : seen(n) {
    for (int i = 0; i < n; ++i) {
      readers.push_back(std::make_unique<testing::StreamReader>(port));
      if (!readers.back()->open("/api/app/events").ok() || !readers.back()->head().ok()) abort();
      seen[i] = -1;
    }
    std::string k = "{\"k\":\"" + topic + "\"";
    std::string f = "\"" + field + "\":";
    for (int i = 0; i < n; ++i)
      threads.emplace_back([this, i, k, f] {
        while (!stop) {
          auto fr = readers[i]->frame(std::chrono::milliseconds(500));
          if (!fr.ok() || fr->find(k) == std::string::npos) continue;
          int64_t v = fieldAfter(*fr, f);
          int64_t before = seen[i].exchange(v);
          int64_t t = target.load();
          if (before < t && v >= t) {
            arrived.fetch_add(1);
            arrived.notify_one();
          }
        }
      });
  }
  // Waits until every client holds at least v (v set before the change).
  void waitAll() {
    int n = int(seen.size());
    for (int got = arrived.load(); got < n; got = arrived.load()) arrived.wait(got);
  }
  void expect(int64_t v) {
    arrived = 0;
    target = v;
    // Clients that already passed it count at once.
    for (auto& s : seen)
      if (s.load() >= v) arrived.fetch_add(1);
  }
  ~Followers() {
    stop = true;
    for (auto& r : readers) r->close();
    for (auto& t : threads) t.join();
  }
};

std::string labelCommand(int64_t n) {
  return "{\"type\":\"set_label\",\"label\":\"Trận " + std::to_string(n % 1000) + "\"}";
}

const testing::Fields kHost = {{"Host", "127.0.0.1"}};

// A request that does no work: the connection's own round trip.
void BM_BareRoundTrip(benchmark::State& state) {
  testing::HttpClient c("127.0.0.1", server().port());
  std::vector<double> us;
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto r = c.request("GET", "/api/version", {}, kHost);
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    if (!r.ok() || r->status != 200) state.SkipWithError("bare request failed");
  }
  percentiles(state, us);
}
BENCHMARK(BM_BareRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond)->MinTime(1.0);

// The command's own round trip, with no stream open.
void BM_CommandRoundTrip(benchmark::State& state) {
  testing::HttpClient c("127.0.0.1", server().port());
  std::vector<double> us;
  int64_t n = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto r = c.request("POST", "/api/command", labelCommand(++n), kHost);
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    if (!r.ok() || r->status != 200) state.SkipWithError("command failed");
  }
  percentiles(state, us);
}
BENCHMARK(BM_CommandRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond)->MinTime(1.0);

// From sending a command until every one of N clients of the console's
// stream holds its "live" envelope. The command's own reply (which waits for
// the match file's sync) is read only after: the pages must not wait for it.
void BM_CommandToEvent(benchmark::State& state) {
  auto& live = server();
  Followers f(int(state.range(0)), live.port(), "live", "version");
  f.expect(live.store->Snapshot().version);
  f.waitAll();
  testing::HttpClient c("127.0.0.1", live.port());
  std::vector<double> us;
  int64_t k = 0;
  for (auto _ : state) {
    std::string body = labelCommand(++k);
    std::string req = "POST /api/command HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                      "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    // Only this client changes the match: the next version is known.
    f.expect(live.store->Snapshot().version + 1);
    auto t0 = Clock::now();
    if (!c.sendRaw(req).ok()) {
      state.SkipWithError("command not sent");
      break;
    }
    f.waitAll();
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    auto r = c.readReply();
    if (!r.ok() || r->status != 200) {
      state.SkipWithError("command failed");
      break;
    }
  }
  percentiles(state, us);
}
BENCHMARK(BM_CommandToEvent)->Arg(1)->Arg(10)->Arg(100)->UseRealTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// The event machinery alone: from a publish of a manager that keeps no file
// (the graphics panels) until every one of N stream clients has it.
void BM_PublishToEvent(benchmark::State& state) {
  auto& live = server();
  auto* g = live.graphics.get();
  Followers f(int(state.range(0)), live.port(), "graphics", "generation");
  f.expect(g->Snapshot().generation);
  f.waitAll();
  graphics::Panel p;
  p.kind = "standby";
  std::vector<double> us;
  for (auto _ : state) {
    auto t0 = Clock::now();
    // The next generation is known before the show, so no arrival is missed.
    f.expect(g->Snapshot().generation + 1);
    if (!g->Show(p).ok()) {
      state.SkipWithError("show failed");
      break;
    }
    f.waitAll();
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  percentiles(state, us);
}
BENCHMARK(BM_PublishToEvent)->Arg(1)->Arg(10)->Arg(100)->UseRealTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// Commands per second through POST /api/command over 8 keep-alive connections.
void BM_HTTPCommands8(benchmark::State& state) {
  auto& live = server();
  constexpr int kConns = 8;
  int64_t done = 0;
  for (auto _ : state) {
    std::atomic<bool> failed{false};
    std::vector<std::thread> ts;
    for (int i = 0; i < kConns; ++i)
      ts.emplace_back([&, i] {
        testing::HttpClient c("127.0.0.1", live.port());
        for (int k = 0; k < 50; ++k) {
          auto r = c.request("POST", "/api/command", labelCommand(i * 50 + k), kHost);
          if (!r.ok() || r->status != 200) failed = true;
        }
      });
    for (auto& t : ts) t.join();
    if (failed) state.SkipWithError("command failed");
    done += kConns * 50;
  }
  state.counters["commands_per_s"] = benchmark::Counter(double(done), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HTTPCommands8)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The store alone, in process, with the same commands and the same writes.
void BM_StoreApply(benchmark::State& state) {
  auto& live = server();
  int64_t k = 0;
  for (auto _ : state) {
    sport::Command c;
    c.type = "set_label";
    c.label = "Trận " + std::to_string(++k % 1000);
    if (!live.store->Apply(c).ok()) state.SkipWithError("apply failed");
  }
  state.counters["commands_per_s"] = benchmark::Counter(double(k), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StoreApply)->UseRealTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
