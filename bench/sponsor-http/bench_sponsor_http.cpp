// A 256 MiB clip uploaded with PUT through the real server to the sponsor
// route, next to the asset saver alone storing the same bytes from memory.
// The route should cost at most 1.3x the saver alone, and the server's
// memory must stay flat: the peak resident size does not grow with the clip.
// After the table it prints the ratio of the two medians against that goal.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "server/http_client.h"
#include "server/http_server.h"
#include "server/server.h"
#include "sponsor/asset.h"
#include "sponsor/manager.h"
#include "store/store.h"

namespace {
namespace fs = std::filesystem;
using namespace quarro;

constexpr size_t kClipBytes = 256u << 20;
constexpr size_t kChunk = 256 * 1024;

// The clip's bytes: a webm head, then one pattern chunk over and over, so
// neither side needs the clip in memory.
const std::string& chunk(bool first) {
  static const std::string plain = [] {
    std::string c(kChunk, '\0');
    for (size_t i = 0; i < c.size(); i++) c[i] = char(i * 131 + 7);
    return c;
  }();
  static const std::string head = [] {
    std::string c = plain;
    std::memcpy(c.data(), "\x1a\x45\xdf\xa3", 4);
    return c;
  }();
  return first ? head : plain;
}

class PatternReader final : public sponsor::Reader {
 public:
  base::Result<size_t> read(char* buf, size_t n) override {
    if (sent_ >= kClipBytes) return size_t(0);
    size_t off = sent_ % kChunk;
    const std::string& c = chunk(sent_ < kChunk);
    size_t k = std::min({n, kChunk - off, kClipBytes - sent_});
    std::memcpy(buf, c.data() + off, k);
    sent_ += k;
    return k;
  }

 private:
  size_t sent_ = 0;
};

long peakRSSKiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

fs::path freshDir(const char* what) {
  fs::path d = fs::temp_directory_path() / (std::string("quarro-bench-") + what + "-" + std::to_string(::getpid()));
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

void BM_SaverAlone(benchmark::State& state) {
  fs::path dir = freshDir("saver");
  long before = peakRSSKiB();
  for (auto _ : state) {
    PatternReader r;
    auto name = sponsor::saveAsset(dir, r, sponsor::videoKind);
    if (!name.ok()) {
      state.SkipWithError(name.error().message().c_str());
      break;
    }
    state.PauseTiming();
    fs::remove(dir / *name);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kClipBytes));
  state.counters["peak_rss_growth_KiB"] = double(peakRSSKiB() - before);
  fs::remove_all(dir);
}

void BM_UploadThroughRoute(benchmark::State& state) {
  fs::path dir = freshDir("route");
  auto st = store::Store::Open(dir);
  auto sp = sponsor::Manager::Open(dir / "sponsors");
  if (!st.ok() || !sp.ok()) return state.SkipWithError("could not open the managers");
  auto srv = server::Server::New(st->get(), nullptr, sp->get(), nullptr, std::string(32, 'a'), "", "0");
  server::HttpOptions o;
  o.address = "127.0.0.1";
  o.port = "0";
  server::HttpServer http(srv->Handler(), o);
  if (!http.Listen().ok()) return state.SkipWithError("could not listen");
  http.Start();
  auto created = (*sp)->Create("Bench");
  if (!created.ok()) return state.SkipWithError("could not create the sponsor");
  std::string head = "PUT /api/sponsors/" + created->id + "/video HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                     std::to_string(kClipBytes) + "\r\n\r\n";
  testing::HttpClient c("127.0.0.1", http.port());
  long before = peakRSSKiB();
  for (auto _ : state) {
    bool ok = c.sendRaw(head).ok();
    for (size_t sent = 0; ok && sent < kClipBytes; sent += kChunk) ok = c.sendRaw(chunk(sent == 0)).ok();
    auto reply = c.readReply(std::chrono::seconds(60));
    if (!ok || !reply.ok() || reply->status != 200) {
      state.SkipWithError(reply.ok() ? reply->body.c_str() : "the upload failed");
      break;
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kClipBytes));
  state.counters["peak_rss_growth_KiB"] = double(peakRSSKiB() - before);
  c.close();
  http.Stop();
  srv->Close();
  fs::remove_all(dir);
}

// Writes into the page cache are noisy on a shared machine: compare medians.
BENCHMARK(BM_SaverAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_UploadThroughRoute)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);

// The table as the flags ask for it, noting each median on the way for the
// ratio printed after it.
class MedianNoter : public benchmark::BenchmarkReporter {
 public:
  bool ReportContext(const Context& context) override { return shown_->ReportContext(context); }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs)
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
        medians[r.run_name.function_name] = r.GetAdjustedRealTime();
    shown_->ReportRuns(runs);
  }
  void Finalize() override { shown_->Finalize(); }
  std::map<std::string, double> medians;  // ms

 private:
  benchmark::BenchmarkReporter* shown_ = benchmark::CreateDefaultDisplayReporter();  // the library's own
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  MedianNoter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  auto saver = reporter.medians.find("BM_SaverAlone"), route = reporter.medians.find("BM_UploadThroughRoute");
  if (saver == reporter.medians.end() || route == reporter.medians.end() || saver->second <= 0) return 0;
  double ratio = route->second / saver->second;
  std::printf("\nupload through the route / saver alone (medians): %.0f ms / %.0f ms = %.2fx, goal <= 1.3x: %s\n",
              route->second, saver->second, ratio, ratio <= 1.3 ? "met" : "not met");
  return 0;
}
