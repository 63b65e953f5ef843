// Sixteen team logos of 8000 x 8000 pixels stored at once, as when a phone
// and the console upload at the same moment. A picture that large holds
// 244 MiB of pixels while it is decoded and fitted; the program's peak
// resident memory over the run must stay under 1 GiB.
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "logos/logos.h"
#include "picture/picture.h"

namespace {
namespace fs = std::filesystem;
using namespace quarro;

long statusKiB(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::strtol(line.c_str() + std::string(field).size(), nullptr, 10);
  return -1;
}

}  // namespace

int main() {
  constexpr int kSide = 8000, kUploads = 16;
  constexpr double kGoalMiB = 1024;
  fs::path dir = fs::temp_directory_path() / ("quarro-bench-parallel-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::string png;
  {
    // A gradient: it compresses under the logo's upload limit.
    std::vector<std::uint8_t> px(size_t(kSide) * kSide * 4);
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        std::uint8_t* p = &px[(size_t(y) * kSide + x) * 4];
        p[0] = std::uint8_t(x * 255 / kSide), p[1] = std::uint8_t(y * 255 / kSide), p[2] = 90, p[3] = 255;
      }
    auto encoded = picture::encodePNG(picture::Image(kSide, kSide, std::move(px)));
    if (!encoded.ok()) {
      std::fprintf(stderr, "bench_picture_uploads: %s\n", encoded.error().message().c_str());
      return 1;
    }
    png = std::move(*encoded);
  }
  if (png.size() > size_t(logos::kMaxBytes)) {
    std::fprintf(stderr, "bench_picture_uploads: the picture is %zu bytes, over the upload limit\n", png.size());
    return 1;
  }
  auto store = logos::Store::Open(dir);
  if (!store.ok()) {
    std::fprintf(stderr, "bench_picture_uploads: %s\n", store.error().message().c_str());
    return 1;
  }
  // The pixels made above are gone; what is resident now is the start.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  long start = statusKiB("VmRSS:");
  std::atomic<long> peak{start};
  std::atomic<bool> done{false};
  std::thread sampler([&] {
    while (!done.load()) {
      long now = statusKiB("VmRSS:");
      for (long p = peak.load(); now > p && !peak.compare_exchange_weak(p, now);) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  std::atomic<int> stored{0};
  auto t0 = std::chrono::steady_clock::now();
  std::vector<std::thread> uploads;
  for (int i = 0; i < kUploads; ++i)
    uploads.emplace_back([&] {
      sponsor::StringReader body(png);
      if (store->Add(body).ok()) ++stored;
    });
  for (auto& t : uploads) t.join();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  done = true;
  sampler.join();
  fs::remove_all(dir);
  double overMiB = (peak.load() - start) / 1024.0;
  std::printf("%d uploads at once of a %d x %d PNG (%zu bytes): %d stored in %.2f s\n", kUploads, kSide, kSide,
              png.size(), stored.load(), seconds);
  std::printf("  resident at the start %.0f MiB, at the peak %.0f MiB: %.0f MiB over, goal < %.0f MiB: %s\n",
              start / 1024.0, peak.load() / 1024.0, overMiB, kGoalMiB,
              overMiB < kGoalMiB && stored.load() == kUploads ? "met" : "not met");
  return stored.load() == kUploads ? 0 : 1;
}
