// Start-up of the real program to its first answered request, and its
// resident memory once serving, with an empty data folder and with one that
// holds 100 tournaments and 100 sponsors.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "launch/http_probe.h"
#include "sponsor/manager.h"
#include "tournament/manager.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {
int port = 39800;

fs::path makeFolder(bool full) {
  fs::path dir = fs::temp_directory_path() / ("quarro-bench-startup-" + std::to_string(::getpid()) + (full ? "-full" : "-empty"));
  fs::remove_all(dir);
  fs::create_directories(dir);
  if (full) {
    auto t = quarro::tournament::Manager::Open(dir / "tournaments");
    for (int i = 0; i < 100; ++i) {
      quarro::tournament::Spec spec;
      spec.name = "Giải " + std::to_string(i);
      spec.sport = "pickleball";
      spec.format = "knockout";
      for (int e = 0; e < 16; ++e) spec.entrants.push_back({"Đội " + std::to_string(e), {"A", "B"}});
      (void)(*t)->Create(spec);
    }
    auto s = quarro::sponsor::Manager::Open(dir / "sponsors");
    for (int i = 0; i < 100; ++i) (void)(*s)->Create("Nhà tài trợ " + std::to_string(i));
  }
  return dir;
}

long rssKiB(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

void startup(benchmark::State& state, bool full) {
  fs::path dir = makeFolder(full);
  fs::path home = dir / "home";
  fs::create_directories(home);
  long rss = 0;
  for (auto _ : state) {
    std::string p = std::to_string(++port);
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("HOME", home.c_str(), 1);
      ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
      int devnull = ::open("/dev/null", O_RDWR);
      ::dup2(devnull, 1);
      ::dup2(devnull, 2);
      ::execl(QUARRO_BINARY, QUARRO_BINARY, "-bind", "127.0.0.1", "-port", p.c_str(), "-data", dir.c_str(), "-obs=false",
              nullptr);
      ::_exit(127);
    }
    for (;;) {
      auto r = quarro::launch::httpRequest("GET", "127.0.0.1", p, "/api/sports", 1s);
      if (r.ok() && r->status == 200) break;
      std::this_thread::sleep_for(1ms);
    }
    auto t1 = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    rss = rssKiB(pid);
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  }
  state.counters["rss_MiB"] = double(rss) / 1024.0;
  fs::remove_all(dir);
}
}  // namespace

BENCHMARK_CAPTURE(startup, empty_folder, false)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(startup, tournaments_and_sponsors_100, true)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

BENCHMARK_MAIN();
