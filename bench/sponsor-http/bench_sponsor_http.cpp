// A 256 MiB clip uploaded with PUT through the real server to the sponsor
// route, next to the asset saver alone storing the same bytes from memory,
// and next to the floor: the same request over loopback TCP read by a
// minimal reader that writes the body to a file. The route should cost at
// most 1.3x the saver alone and 1.15x the floor, and the server's memory must
// stay flat: the peak resident size does not grow with the clip. The three
// run in the same process with their repetitions interleaved; after the
// table it prints the ratios of the medians against those goals.
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

// The least an upload's receiver can do: one thread, one connection, the
// body received into a buffer the size of the saver's and written to a file
// as each fills, then an empty 200. Its file is removed after the reply, and
// the benchmark waits for that outside its timing.
class FileReader {
 public:
  explicit FileReader(fs::path dir) : dir_(std::move(dir)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener_, 4) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return;
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~FileReader() {
    ::shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
  }
  int port() const { return port_; }
  std::string failure() {
    std::lock_guard lk(mu_);
    return failure_;
  }
  // Until the last upload's file is gone.
  void waitRemoved() {
    std::unique_lock lk(mu_);
    cv_.wait(lk, [&] { return !writing_; });
  }

 private:
  void serve() {
    int c = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return;
    auto buf = std::make_unique<char[]>(kChunk);
    std::string head;
    for (int n = 0;; ++n) {
      size_t end;
      while ((end = head.find("\r\n\r\n")) == std::string::npos) {
        ssize_t got = ::recv(c, buf.get(), kChunk, 0);
        if (got <= 0) return (void)::close(c);
        head.append(buf.get(), size_t(got));
      }
      {
        std::lock_guard lk(mu_);
        writing_ = true;
      }
      size_t at = head.find("Content-Length:");
      size_t left = at == std::string::npos ? 0 : std::strtoull(head.c_str() + at + 15, nullptr, 10);
      fs::path file = dir_ / ("upload-" + std::to_string(n));
      int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (fd < 0) fail("cannot open " + file.string());
      // What came with the head starts the first buffer.
      size_t fill = std::min(head.size() - end - 4, left);
      std::memcpy(buf.get(), head.data() + end + 4, fill);
      head.erase(0, end + 4 + fill);
      left -= fill;
      while (left > 0 || fill > 0) {
        while (fill < kChunk && left > 0) {
          ssize_t got = ::recv(c, buf.get() + fill, std::min(kChunk - fill, left), 0);
          if (got <= 0) {
            left = 0;
            fail("the upload ended early");
            break;
          }
          fill += size_t(got);
          left -= size_t(got);
        }
        for (size_t off = 0; off < fill;) {
          ssize_t w = ::write(fd, buf.get() + off, fill - off);
          if (w < 0 && errno == EINTR) continue;
          if (w <= 0) {
            fail("cannot write " + file.string());
            break;
          }
          off += size_t(w);
        }
        fill = 0;
      }
      ::close(fd);
      static const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
      ::send(c, reply, sizeof reply - 1, MSG_NOSIGNAL);
      ::unlink(file.c_str());
      std::lock_guard lk(mu_);
      writing_ = false;
      cv_.notify_all();
    }
  }

  void fail(std::string why) {
    std::lock_guard lk(mu_);
    failure_ = std::move(why);
  }

  fs::path dir_;
  int listener_ = -1;
  int port_ = 0;
  std::string failure_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool writing_ = false;
  std::thread thread_;
};

// The route's request as a client sends it: head, then the clip in chunks.
bool sendUpload(testing::HttpClient& c, const std::string& head) {
  bool ok = c.sendRaw(head).ok();
  for (size_t sent = 0; ok && sent < kClipBytes; sent += kChunk) ok = c.sendRaw(chunk(sent == 0)).ok();
  return ok;
}

std::string uploadHead(const std::string& target) {
  return "PUT " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(kClipBytes) +
         "\r\n\r\n";
}

void BM_LoopbackToFile(benchmark::State& state) {
  fs::path dir = freshDir("floor");
  FileReader reader(dir);
  if (reader.port() == 0) return state.SkipWithError("could not listen");
  testing::HttpClient c("127.0.0.1", reader.port());
  std::string head = uploadHead("/upload");
  for (auto _ : state) {
    bool ok = sendUpload(c, head);
    auto reply = c.readReply(std::chrono::seconds(60));
    std::string failure = reader.failure();
    if (!ok || !reply.ok() || reply->status != 200 || !failure.empty()) {
      state.SkipWithError(failure.empty() ? "the upload failed" : failure.c_str());
      break;
    }
    state.PauseTiming();
    reader.waitRemoved();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kClipBytes));
  c.close();
  fs::remove_all(dir);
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
  server::ServerDeps deps;
  deps.Store = st->get();
  deps.Sponsors = sp->get();
  deps.Token = std::string(32, 'a');
  deps.Port = "0";
  auto srv = server::Server::New(std::move(deps));
  server::HttpOptions o;
  o.address = "127.0.0.1";
  o.port = "0";
  server::HttpServer http(srv->Handler(), o);
  if (!http.Listen().ok()) return state.SkipWithError("could not listen");
  http.Start();
  auto created = (*sp)->Create("Bench");
  if (!created.ok()) return state.SkipWithError("could not create the sponsor");
  std::string head = uploadHead("/api/sponsors/" + created->id + "/video");
  testing::HttpClient c("127.0.0.1", http.port());
  long before = peakRSSKiB();
  for (auto _ : state) {
    bool ok = sendUpload(c, head);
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
BENCHMARK(BM_LoopbackToFile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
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


// The route's median over another's, against its goal.
void ratioLine(const std::map<std::string, double>& medians, const char* what, const char* base, double goal) {
  auto b = medians.find(base), route = medians.find("BM_UploadThroughRoute");
  if (b == medians.end() || route == medians.end() || b->second <= 0) return;
  double ratio = route->second / b->second;
  std::printf("upload through the route / %s (medians): %.0f ms / %.0f ms = %.2fx, goal <= %gx: %s\n", what,
              route->second, b->second, ratio, goal, ratio <= goal ? "met" : "not met");
}

}  // namespace

int main(int argc, char** argv) {
  // One repetition of each in turn, so a busy machine moves all three; a
  // flag given on the command line still wins.
  std::vector<char*> args(argv, argv + argc);
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);
  argc = int(args.size());
  argv = args.data();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  MedianNoter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::puts("");
  ratioLine(reporter.medians, "saver alone", "BM_SaverAlone", 1.3);
  ratioLine(reporter.medians, "loopback to a file", "BM_LoopbackToFile", 1.15);
  return 0;
}
