// Reading frames and a request's round trip, each next to the plain
// operation it should come close to (same run, same machine).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

#include "base/json.h"
#include "obs/client.h"
#include "obs/fake_server.h"
#include "obs/memory_conn.h"
#include "obs/obs_model.h"
#include "obs/plan.h"
#include "obs/ws.h"

namespace quarro::obs {
namespace {

constexpr size_t kFrame = 1 << 20;

// Serves the same bytes over and over, as a peer that keeps sending frames.
class LoopConn final : public Conn {
 public:
  explicit LoopConn(const std::string& bytes) : b_(bytes) {}
  base::Result<size_t> read(char* buf, size_t n) override {
    size_t k = std::min(n, b_.size() - pos_);
    std::memcpy(buf, b_.data() + pos_, k);
    pos_ = (pos_ + k) % b_.size();
    return k;
  }
  base::Status write(std::string_view) override { return base::Status::Ok(); }
  base::Status close() override { return base::Status::Ok(); }
  void setDeadline(std::optional<TimePoint>) override {}

 private:
  const std::string& b_;
  size_t pos_ = 0;
};

const std::string& frameBytes() {
  static const std::string f = testkit::serverFrame(OpBinary, std::string(kFrame, 'q'));
  return f;
}

void BM_ReadFrame1MiB(benchmark::State& state) {
  auto ws = WsConn::overStream(std::make_unique<LoopConn>(frameBytes()));
  for (auto _ : state) {
    auto m = ws->readMessage();
    if (!m || m->size() != kFrame) state.SkipWithError("bad frame");
    benchmark::DoNotOptimize(m->data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFrame));
}
BENCHMARK(BM_ReadFrame1MiB);

// The same bytes copied into a fresh string: the floor for any reader.
void BM_PlainCopy1MiB(benchmark::State& state) {
  const std::string& f = frameBytes();
  const char* payload = f.data() + (f.size() - kFrame);
  for (auto _ : state) {
    std::string copy(payload, kFrame);
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFrame));
}
BENCHMARK(BM_PlainCopy1MiB);

std::string requestPayload(size_t n) { return std::string(n, 'p'); }

void BM_RequestRoundTrip(benchmark::State& state) {
  // The server echoes requestData back under the request's id without
  // parsing, so the figure is the client's cost plus the network's.
  testkit::ObsScript s;
  s.handleRaw = [](const std::string& msg) {
    size_t id = msg.find("\"requestId\":\"") + 13;
    size_t idEnd = msg.find('"', id);
    size_t data = msg.find("\"requestData\":") + 14;
    size_t dataEnd = msg.size() - 2;  // the closing braces of d and of the message
    return "{\"op\":7,\"d\":{\"requestType\":\"Echo\",\"requestId\":\"" + msg.substr(id, idEnd - id) +
           "\",\"requestStatus\":{\"result\":true,\"code\":100},\"responseData\":" + msg.substr(data, dataEnd - data) + "}}";
  };
  testkit::FakeServer srv([&](testkit::Peer& p) { testkit::playObs(p, s); });
  Config cfg;
  cfg.Port = srv.port();
  auto c = Client::Dial(base::Context::background(), cfg);
  if (!c) {
    state.SkipWithError(c.error().what());
    return;
  }
  Client::Json data = {{"p", requestPayload(size_t(state.range(0)))}};
  for (auto _ : state) {
    auto ctx = base::Context::background().withTimeout(std::chrono::seconds(5));
    Client::Json out;
    if (!(*c)->Call(ctx, "Echo", &data, &out)) state.SkipWithError("call failed");
  }
  // The size on the wire of one request message, for the raw comparison.
  std::string wire = base::dumpJSON(base::Json{
      {"op", 6}, {"d", {{"requestType", "Echo"}, {"requestId", "r1000"}, {"requestData", data}}}});
  state.counters["wire_bytes"] = double(wire.size());
}
BENCHMARK(BM_RequestRoundTrip)->Arg(256)->Arg(4096)->UseRealTime();

// Plain TCP to the same server: the same number of bytes there and back.
void BM_RawTcpPingPong(benchmark::State& state) {
  testkit::FakeServer srv([](testkit::Peer&) {});
  testkit::RawEchoClient raw(srv.port());
  Client::Json data = {{"p", requestPayload(size_t(state.range(0)))}};
  std::string wire = base::dumpJSON(base::Json{
      {"op", 6}, {"d", {{"requestType", "Echo"}, {"requestId", "r1000"}, {"requestData", data}}}});
  std::string back;
  for (auto _ : state) {
    if (!raw.roundTrip(wire, back)) state.SkipWithError("echo failed");
  }
  state.counters["wire_bytes"] = double(wire.size());
}
BENCHMARK(BM_RawTcpPingPong)->Arg(256)->Arg(4096)->UseRealTime();

// An apply against an OBS that already matches the plan sends only reads;
// beyond their round trips it should add little. Each iteration times one
// apply and then as many plain GetVersion calls as the apply sent, on the
// same connection, so both see the same machine at the same moment;
// "ratio" is the apply's total over the round trips' (goal: at most 1.5).
void BM_ApplyMatchingAgainstRoundTrips(benchmark::State& state) {
  testkit::ObsModel model;
  model.addScene("Scene");
  model.addScene("Second");
  model.override["GetVersion"] = [](const testkit::Json& req) {
    return testkit::okReply(req, {{"obsVersion", "29.0.2"}, {"obsWebSocketVersion", "5.1.0"}, {"rpcVersion", 1},
                                  {"availableRequests", testkit::Json::array()}, {"supportedImageFormats", testkit::Json::array()},
                                  {"platform", "debian"}, {"platformDescription", "Debian GNU/Linux 12"}});
  };
  auto script = model.script();
  testkit::FakeServer srv([&](testkit::Peer& p) { testkit::playObs(p, script); });
  Config cfg;
  cfg.Port = srv.port();
  auto c = Client::Dial(base::Context::background(), cfg);
  if (!c) {
    state.SkipWithError(c.error().what());
    return;
  }
  Plan plan;
  plan.Scene = std::string(PlanScene);
  for (auto n : PlanSources) plan.Sources.push_back({std::string(n), "http://127.0.0.1:8787/overlay.html", true});
  plan.IncludeAll = true;
  auto ctx = [] { return base::Context::background().withTimeout(std::chrono::seconds(5)); };
  if (!Apply(ctx(), **c, plan)) {
    state.SkipWithError("first apply failed");
    return;
  }
  model.clearRequests();
  if (!Apply(ctx(), **c, plan)) {
    state.SkipWithError("apply failed");
    return;
  }
  const size_t reads = model.requests().size();
  using Clock = std::chrono::steady_clock;
  Clock::duration applyTime{}, tripTime{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    if (!Apply(ctx(), **c, plan)) state.SkipWithError("apply failed");
    auto t1 = Clock::now();
    for (size_t i = 0; i < reads; i++) {
      if (!(*c)->Call(ctx(), "GetVersion")) state.SkipWithError("GetVersion failed");
    }
    auto t2 = Clock::now();
    applyTime += t1 - t0;
    tripTime += t2 - t1;
  }
  model.clearRequests();
  (void)Apply(ctx(), **c, plan);
  for (auto& r : model.requests()) {
    if (r.rfind("Get", 0) != 0) state.SkipWithError("a matching apply wrote to OBS");
  }
  state.counters["requests"] = double(reads);
  state.counters["apply_us"] = std::chrono::duration<double, std::micro>(applyTime).count() / double(state.iterations());
  state.counters["trips_us"] = std::chrono::duration<double, std::micro>(tripTime).count() / double(state.iterations());
  state.counters["ratio"] = std::chrono::duration<double>(applyTime) / std::chrono::duration<double>(tripTime);
}
BENCHMARK(BM_ApplyMatchingAgainstRoundTrips)->UseRealTime();

}  // namespace
}  // namespace quarro::obs

BENCHMARK_MAIN();
