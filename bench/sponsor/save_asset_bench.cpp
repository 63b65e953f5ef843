// Storing a 256 MiB clip from a stream, next to a plain read/write copy of
// the same bytes. The saver should cost at most 1.2x the plain copy, and its
// memory must stay flat: the peak resident size does not grow with the clip.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "base/files.h"
#include "sponsor/asset.h"

namespace {
namespace fs = std::filesystem;
using quarro::sponsor::Reader;

constexpr size_t kClipBytes = 256u << 20;
constexpr size_t kBuffer = 256 * 1024;

// A stream over a file descriptor, the way an HTTP body arrives from a socket.
class FdReader final : public Reader {
 public:
  explicit FdReader(int fd) : fd_(fd) {}
  quarro::base::Result<size_t> read(char* buf, size_t n) override {
    for (;;) {
      ssize_t r = ::read(fd_, buf, n);
      if (r >= 0) return size_t(r);
      if (errno != EINTR) return quarro::base::Error::make(quarro::base::ErrIO, "read");
    }
  }

 private:
  int fd_;
};

long peakRSSKiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

struct Workspace {
  fs::path dir, source, out;
  Workspace() {
    dir = fs::temp_directory_path() / ("quarro-bench-sponsor-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    out = dir / "out";
    fs::create_directories(out);
    source = dir / "clip.mp4";
    // An mp4 head, then a pattern; written in chunks so making it takes no memory.
    int fd = ::open(source.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string chunk(kBuffer, '\0');
    for (size_t i = 0; i < chunk.size(); i++) chunk[i] = char(i * 131 + 7);
    std::memcpy(chunk.data(), "\0\0\0\x20" "ftypisom\0\0\2\0", 16);
    for (size_t done = 0; done < kClipBytes; done += chunk.size()) {
      if (::write(fd, chunk.data(), chunk.size()) != ssize_t(chunk.size())) std::abort();
      chunk[0] = 'x';  // only the first chunk carries the head
    }
    ::close(fd);
  }
  ~Workspace() { fs::remove_all(dir); }
};

Workspace& workspace() {
  static Workspace w;
  return w;
}

void clearOut(benchmark::State& state) {
  state.PauseTiming();
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(workspace().out)) fs::remove(e.path(), ec);
  state.ResumeTiming();
}

void BM_SaveAsset(benchmark::State& state) {
  auto& w = workspace();
  long before = peakRSSKiB();
  for (auto _ : state) {
    int fd = ::open(w.source.c_str(), O_RDONLY);
    FdReader r(fd);
    auto name = quarro::sponsor::saveAsset(w.out, r, quarro::sponsor::videoKind);
    ::close(fd);
    if (!name.ok()) {
      state.SkipWithError(name.error().message().c_str());
      break;
    }
    clearOut(state);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kClipBytes));
  state.counters["peak_rss_growth_KiB"] = double(peakRSSKiB() - before);
  state.counters["peak_rss_KiB"] = double(peakRSSKiB());
}

void BM_PlainCopy(benchmark::State& state) {
  auto& w = workspace();
  auto buf = std::make_unique<char[]>(kBuffer);
  long before = peakRSSKiB();
  for (auto _ : state) {
    int in = ::open(w.source.c_str(), O_RDONLY);
    int out = ::open((w.out / "copy").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    for (;;) {
      ssize_t n = ::read(in, buf.get(), kBuffer);
      if (n <= 0) break;
      if (::write(out, buf.get(), size_t(n)) != n) std::abort();
    }
    ::close(out);
    ::close(in);
    clearOut(state);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kClipBytes));
  state.counters["peak_rss_growth_KiB"] = double(peakRSSKiB() - before);
}

// Writes into the page cache are noisy on a shared machine: compare medians.
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5)->Repetitions(6)->ReportAggregatesOnly(true);
BENCHMARK(BM_SaveAsset)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5)->Repetitions(6)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
