// Start-up of the real program to its first answered request, and its
// resident memory once serving: with ffmpeg on PATH against the same start
// with ffmpeg missing (-ffmpeg naming nothing), the two taken in turn in one
// run so both see the same machine. Goal: with ffmpeg at most 1.5x without,
// for an empty data folder and for one that holds 200 tournaments, 400
// player pictures, 200 replay clips and 100 sponsors. Each folder reports
// both medians, their ratio and whether the goal is met (goal_met 1 or 0),
// and, from one more start, the process's wake-ups per second while idle.
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "avatars/avatars.h"
#include "base/files.h"
#include "launch/http_probe.h"
#include "replay/codec.h"
#include "sponsor/asset.h"
#include "sponsor/manager.h"
#include "tournament/manager.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {
constexpr double kGoal = 1.5;

// A port nobody listens on now; another may take it before the program does,
// so a start that ends by itself is tried again on a new one.
std::string freePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return std::to_string(ntohs(a.sin_port));
}

void fillPictures(const fs::path& dir) {
  const fs::path jpg = dir / "player.jpg";
  const std::string make = "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=s=320x240 -frames:v 1 " +
                           jpg.string();
  if (std::system(make.c_str()) != 0) return;
  const std::string bytes = *quarro::base::readFile(jpg);
  fs::remove(jpg);
  auto store = quarro::avatars::Store::Open(dir);
  for (int i = 0; i < 400; ++i) {
    quarro::sponsor::StringReader body(bytes);
    auto name = (*store)->Add(body);
    if (name.ok()) (*store)->Remember("Cầu thủ " + std::to_string(i), *name);
  }
}

void fillClips(const fs::path& dir) {
  const fs::path clips = dir / "replay" / "clips";
  fs::create_directories(clips);
  quarro::replay::Library lib;
  for (int i = 0; i < 200; ++i) {
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016x", 0xabc000 + i);
    quarro::replay::Clip c;
    c.id = "c" + std::string(hex).substr(6);
    c.label = "Replay " + std::to_string(i);
    c.source = "Replay " + std::to_string(i) + ".mkv";
    c.seconds = 10;
    c.speed = 0.5;
    c.status = "ready";
    c.progress = 100;
    c.file = std::string(hex) + ".mp4";
    c.encoder = "libx264";
    c.durationMs = 20000;
    c.createdAt = 1700000000000 + i;
    c.finishedAt = c.createdAt + 3000;
    std::ofstream(clips / c.file) << "clip";
    lib.clips.push_back(std::move(c));
  }
  lib.settings.keep = 200;
  std::ofstream(dir / "replay" / "library.json") << quarro::replay::encodeLibrary(lib);
}

fs::path makeFolder(bool full) {
  fs::path dir = fs::temp_directory_path() / ("quarro-bench-startup-" + std::to_string(::getpid()) + (full ? "-full" : "-empty"));
  fs::remove_all(dir);
  fs::create_directories(dir);
  if (full) {
    auto t = quarro::tournament::Manager::Open(dir / "tournaments");
    for (int i = 0; i < 200; ++i) {
      quarro::tournament::Spec spec;
      spec.name = "Giải " + std::to_string(i);
      spec.sport = "pickleball";
      spec.format = "knockout";
      for (int e = 0; e < 16; ++e) spec.entrants.push_back({"Đội " + std::to_string(e), {"A", "B"}});
      (void)(*t)->Create(spec);
    }
    auto s = quarro::sponsor::Manager::Open(dir / "sponsors");
    for (int i = 0; i < 100; ++i) (void)(*s)->Create("Nhà tài trợ " + std::to_string(i));
    fillPictures(dir);
    fillClips(dir);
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

// Context switches of every thread of the process so far.
long switches(pid_t pid) {
  long n = 0;
  std::error_code ec;
  for (const auto& t : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream f(t.path() / "status");
    std::string line;
    while (std::getline(f, line)) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
        n += std::stol(line.substr(line.find(':') + 1));
    }
  }
  return n;
}

// One start to its first answer, in seconds; the program is stopped after,
// once idleWakeups (when given) holds its wake-ups per second over 2 s with
// no client, its ffmpeg check over.
double startOnce(const fs::path& dir, const fs::path& home, bool withFFmpeg, long& rss, double* idleWakeups = nullptr) {
  std::string p = freePort();
  const std::string missing = "-ffmpeg=" + (dir / "no-ffmpeg-here").string();
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    int devnull = ::open("/dev/null", O_RDWR);
    ::dup2(devnull, 1);
    ::dup2(devnull, 2);
    if (withFFmpeg) {
      ::execl(QUARRO_BINARY, QUARRO_BINARY, "-bind", "127.0.0.1", "-port", p.c_str(), "-data", dir.c_str(),
              "-obs=false", nullptr);
    } else {
      ::execl(QUARRO_BINARY, QUARRO_BINARY, "-bind", "127.0.0.1", "-port", p.c_str(), "-data", dir.c_str(),
              "-obs=false", missing.c_str(), nullptr);
    }
    ::_exit(127);
  }
  for (;;) {
    auto r = quarro::launch::httpRequest("GET", "127.0.0.1", p, "/api/sports", 1s);
    if (r.ok() && r->status == 200) break;
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return startOnce(dir, home, withFFmpeg, rss, idleWakeups);
    std::this_thread::sleep_for(1ms);
  }
  auto t1 = std::chrono::steady_clock::now();
  rss = rssKiB(pid);
  if (idleWakeups) {
    std::this_thread::sleep_for(1s);
    long before = switches(pid);
    std::this_thread::sleep_for(2s);
    *idleWakeups = double(switches(pid) - before) / 2;
  }
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  return std::chrono::duration<double>(t1 - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void startup(benchmark::State& state, bool full) {
  fs::path dir = makeFolder(full);
  fs::path home = dir / "home";
  fs::create_directories(home);
  std::vector<double> with, without;
  long rss = 0, unused = 0;
  bool flip = false;
  for (auto _ : state) {
    // Taken in turn, each first every other time, so neither is always the
    // one that finds the files in the page cache.
    double w, wo;
    if (flip) {
      wo = startOnce(dir, home, false, unused);
      w = startOnce(dir, home, true, rss);
    } else {
      w = startOnce(dir, home, true, rss);
      wo = startOnce(dir, home, false, unused);
    }
    flip = !flip;
    with.push_back(w);
    without.push_back(wo);
    state.SetIterationTime(w);
  }
  double idle = 0;
  (void)startOnce(dir, home, true, unused, &idle);
  const double mw = median(with), mwo = median(without);
  state.counters["with_ffmpeg_ms"] = mw * 1000;
  state.counters["ffmpeg_missing_ms"] = mwo * 1000;
  state.counters["ratio"] = mwo > 0 ? mw / mwo : 0;
  state.counters["goal_met"] = mwo > 0 && mw / mwo <= kGoal ? 1 : 0;
  state.counters["rss_MiB"] = double(rss) / 1024.0;
  state.counters["idle_wakeups_per_s"] = idle;
  fs::remove_all(dir);
}
}  // namespace

BENCHMARK_CAPTURE(startup, empty_folder, false)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(startup, tournaments_200_pictures_400_clips_200, true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

BENCHMARK_MAIN();
