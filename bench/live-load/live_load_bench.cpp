// The live path at its limits, measured from outside against the real
// program as the operator's tools use it. Every latency is set against a
// bare GET /api/version round trip on the same server in the same run, the
// two sampled in turn (one bare, one measured), so a busy machine moves both.
//
//   1. a command to its "live" event on one stream client      p99 <= 2x bare
//   2. a graphics show to the last of 100 stream clients       p99 <= 5x bare
//   3. the same to the last of 500                             p99 <= 15x bare
//   4. a static page with 500 open streams                     p99 <= 2x with none
//   5. resident memory with 500 open streams                   <= 8 MiB over idle
//   6. the exit after SIGTERM with 100 open streams            <= 3x with none (medians)
//   7. the console's commands while another machine keeps reopening 2,000
//      connections with unfinished heads                      p99 < 10 ms
//
// Arguments pick sections by number (all by default). Exits 1 when the
// program cannot be started or a section fails to run; goals missed are
// reported, not failed.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "live-load/audience.h"
#include "live-load/flood.h"
#include "live-load/program.h"
#include "live-load/stats.h"
#include "platform/platform.h"
#include "server/http_client.h"

namespace {

using namespace quarro;
using namespace quarro::bench;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const base::Kind ErrBench{"bench"};

base::Error failure(const std::string& what) { return base::Error::make(ErrBench, what); }

double since(Clock::time_point t0, Clock::time_point t1 = Clock::now()) {
  return std::chrono::duration<double, std::micro>(t1 - t0).count();
}

// One request timed; an answer other than want is an error.
base::Result<double> timedRequest(testing::HttpClient& c, std::string_view method, std::string_view target,
                                  std::string_view body = {}, int want = 200, std::string* reply = nullptr) {
  auto t0 = Clock::now();
  auto r = c.request(method, target, body);
  double us = since(t0);
  if (!r.ok()) return failure(std::string(method) + " " + std::string(target) + ": " + r.error().message());
  if (r->status != want)
    return failure(std::string(method) + " " + std::string(target) + ": status " + std::to_string(r->status));
  if (reply) *reply = std::move(r->body);
  return us;
}

std::string labelCommand(int64_t n) {
  return "{\"type\":\"set_label\",\"label\":\"Trận " + std::to_string(n % 1000) + "\"}";
}

std::string showBody(int64_t n) {
  return "{\"kind\":\"lowerthird\",\"title\":\"Nguyễn Văn " + std::to_string(n % 100) +
         "\",\"subtitle\":\"Đội trưởng\"}";
}

struct Run {
  std::string binary;
  bool failed = false;
  double idleBareP99 = 0;  // the bare round trip with no stream open, for the fan-out lines
};

base::Result<std::unique_ptr<Program>> start(const Run& run, const std::string& bind = "127.0.0.1") {
  ProgramOptions o;
  o.binary = run.binary;
  o.bind = bind;
  return Program::Start(o);
}

// Bare and measured samples in turn. measured returns its sample(s) in µs.
base::Status interleave(testing::HttpClient& bare, int pairs, std::vector<double>& bareUs,
                        const std::function<base::Status()>& measured) {
  for (int i = 0; i < pairs; ++i) {
    auto b = timedRequest(bare, "GET", "/api/version");
    if (!b.ok()) return b.error();
    bareUs.push_back(*b);
    if (auto st = measured(); !st) return st;
  }
  return {};
}

// A built-in page next to the bare round trip, in turn.
base::Status staticPhase(int port, int pairs, std::vector<double>& bareUs, std::vector<double>& pageUs) {
  testing::HttpClient bare("127.0.0.1", port), page("127.0.0.1", port);
  return interleave(bare, pairs, bareUs, [&]() -> base::Status {
    auto us = timedRequest(page, "GET", "/");
    if (!us.ok()) return us.error();
    pageUs.push_back(*us);
    return {};
  });
}

base::Status commandToEvent(Run& run, Program& p) {
  std::puts("\n1. A command (POST /api/command, set_label) to its \"live\" event on one stream client");
  auto audience = Audience::Open(p.port(), 1);
  if (!audience.ok()) return audience.error();
  auto& a = **audience;
  testing::HttpClient bare("127.0.0.1", p.port()), cmd("127.0.0.1", p.port());
  int64_t version = a.lowest(Topic::Live);
  std::vector<double> bareUs, replyUs, eventUs;
  auto st = interleave(bare, 3000, bareUs, [&]() -> base::Status {
    // Only this client changes the match: the next version is known.
    a.expect(Topic::Live, ++version);
    auto t0 = Clock::now();
    auto reply = timedRequest(cmd, "POST", "/api/command", labelCommand(version));
    if (!reply.ok()) return reply.error();
    auto last = a.waitAll(5s);
    if (!last.ok()) return last.error();
    replyUs.push_back(*reply);
    eventUs.push_back(since(t0, last->last));
    return {};
  });
  if (!st) return st;
  Spread b = spread(bareUs), e = spread(eventUs);
  run.idleBareP99 = b.p99;
  std::puts(spreadLine("bare GET /api/version", b).c_str());
  std::puts(spreadLine("command reply", spread(replyUs)).c_str());
  std::puts(spreadLine("command to event", e).c_str());
  std::puts(goalLine("event p99 / bare p99", e.p99 / b.p99, 2).c_str());
  return {};
}

base::Status fanOut(Run& run, Program& p, Audience& a, int section, int pairs, double goal) {
  std::printf("\n%d. A graphics show (POST /api/graphics/show) to the last of %d stream clients\n", section, a.size());
  testing::HttpClient bare("127.0.0.1", p.port()), show("127.0.0.1", p.port());
  int64_t generation = a.lowest(Topic::Graphics);
  std::vector<double> bareUs, replyUs, firstUs, lastUs;
  std::vector<double> cpu0 = a.readerCpuUs();
  double program0 = p.cpuUs();
  auto st = interleave(bare, pairs, bareUs, [&]() -> base::Status {
    a.expect(Topic::Graphics, ++generation);
    auto t0 = Clock::now();
    auto reply = timedRequest(show, "POST", "/api/graphics/show", showBody(generation));
    if (!reply.ok()) return reply.error();
    auto last = a.waitAll(10s);
    if (!last.ok()) return last.error();
    replyUs.push_back(*reply);
    firstUs.push_back(since(t0, last->first));
    lastUs.push_back(since(t0, last->last));
    return {};
  });
  if (!st) return st;
  std::vector<double> cpu1 = a.readerCpuUs();
  double programUs = (p.cpuUs() - program0) / pairs;
  double busiest = 0;
  for (size_t i = 0; i < cpu0.size() && i < cpu1.size(); ++i) busiest = std::max(busiest, cpu1[i] - cpu0[i]);
  Spread b = spread(bareUs), l = spread(lastUs);
  std::puts(spreadLine("bare GET /api/version (streams open)", b).c_str());
  std::puts(spreadLine("show reply", spread(replyUs)).c_str());
  std::puts(spreadLine("show to the first client", spread(firstUs)).c_str());
  std::puts(spreadLine("show to the last client", l).c_str());
  std::printf("  %-44s %10s a show and its bare GET\n", "the program used CPU", duration(programUs).c_str());
  std::printf("  %-44s %10s a show, on the busiest of %zu\n", "the benchmark's stream readers used",
              duration(busiest / pairs).c_str(), cpu1.size());
  std::puts(goalLine("last client p99 / bare p99", l.p99 / b.p99, goal).c_str());
  // The bare requests in turn with the shows share the server with the
  // fan-out's tail, so they are slower than with no stream open: both are shown.
  if (run.idleBareP99 > 0)
    std::puts(goalLine("(against the bare p99 with no stream open)", l.p99 / run.idleBareP99, goal).c_str());
  return {};
}

// Sections 1 to 4 on one program.
void livePath(Run& run, const std::set<int>& only) {
  auto want = [&](int s) { return only.empty() || only.count(s); };
  auto p = start(run);
  if (!p.ok()) {
    std::fprintf(stderr, "bench_live_load: %s\n", p.error().message().c_str());
    std::exit(1);
  }
  int port = (*p)->port();
  auto report = [&](base::Status st) {
    if (st) return;
    std::printf("  could not run: %s\n", st.error().message().c_str());
    run.failed = true;
  };
  std::vector<double> warm, warmPage;
  report(staticPhase(port, 200, warm, warmPage));

  std::vector<double> bareNone, pageNone, bareWith, pageWith;
  if (want(4)) report(staticPhase(port, 1000, bareNone, pageNone));
  if (want(1)) report(commandToEvent(run, **p));
  if (want(2)) {
    auto a = Audience::Open(port, 100);
    report(a.ok() ? fanOut(run, **p, **a, 2, 2000, 5) : a.error());
  }
  if (want(3) || want(4)) {
    auto a = Audience::Open(port, 500);
    if (!a.ok()) {
      report(a.error());
    } else {
      if (want(4)) report(staticPhase(port, 1000, bareWith, pageWith));
      if (want(3)) report(fanOut(run, **p, **a, 3, 800, 15));
    }
  }
  if (want(4)) {
    // Again once the streams are gone, so a drift of the machine shows in both.
    report(staticPhase(port, 1000, bareNone, pageNone));
    std::puts("\n4. A static page (GET /) with 500 open streams against none");
    Spread none = spread(pageNone), with = spread(pageWith);
    std::puts(spreadLine("bare GET /api/version, no stream", spread(bareNone)).c_str());
    std::puts(spreadLine("GET /, no stream", none).c_str());
    std::puts(spreadLine("bare GET /api/version, 500 streams", spread(bareWith)).c_str());
    std::puts(spreadLine("GET /, 500 streams", with).c_str());
    if (with.n > 0) std::puts(goalLine("p99 with 500 / p99 with none", with.p99 / none.p99, 2).c_str());
  }
  (void)(*p)->Terminate(15s);
}

void memory(Run& run) {
  std::puts("\n5. Resident memory of the program with 500 open event streams");
  auto p = start(run);
  if (!p.ok()) {
    std::fprintf(stderr, "bench_live_load: %s\n", p.error().message().c_str());
    std::exit(1);
  }
  auto& prog = **p;
  // Idle means it has served each kind of request once, a stream included.
  std::vector<double> bare, page;
  auto st = staticPhase(prog.port(), 50, bare, page);
  if (st) {
    auto one = Audience::Open(prog.port(), 1);
    if (!one.ok()) st = one.error();
  }
  if (!st) {
    std::printf("  could not run: %s\n", st.error().message().c_str());
    run.failed = true;
    return;
  }
  std::this_thread::sleep_for(300ms);
  long idle = prog.residentKiB(), idleThreads = prog.threads(), idleFiles = prog.openFiles();
  auto a = Audience::Open(prog.port(), 500);
  if (!a.ok()) {
    std::printf("  could not run: %s\n", a.error().message().c_str());
    run.failed = true;
    return;
  }
  std::this_thread::sleep_for(300ms);
  long with = prog.residentKiB(), withThreads = prog.threads(), withFiles = prog.openFiles();
  std::printf("  %-44s %7.1f MiB   %4ld threads   %4ld descriptors\n", "idle", idle / 1024.0, idleThreads, idleFiles);
  std::printf("  %-44s %7.1f MiB   %4ld threads   %4ld descriptors\n", "500 open streams", with / 1024.0, withThreads,
              withFiles);
  double over = (with - idle) / 1024.0;
  std::printf("  %-44s %7.1f MiB   (%.1f KiB a stream)   goal <= 8 MiB: %s\n", "over idle", over, (with - idle) / 500.0,
              over <= 8 ? "met" : "not met");
}

void exitTime(Run& run) {
  std::puts("\n6. The exit after SIGTERM, with 100 open event streams against none (5 runs each, in turn)");
  std::vector<double> none, with;
  for (int rep = 0; rep < 5; ++rep) {
    for (int streams : {0, 100}) {
      auto p = start(run);
      if (!p.ok()) {
        std::fprintf(stderr, "bench_live_load: %s\n", p.error().message().c_str());
        std::exit(1);
      }
      std::unique_ptr<Audience> a;
      if (streams > 0) {
        auto opened = Audience::Open((*p)->port(), streams);
        if (!opened.ok()) {
          std::printf("  could not run: %s\n", opened.error().message().c_str());
          run.failed = true;
          return;
        }
        a = std::move(*opened);
      }
      auto took = (*p)->Terminate(15s);
      if (!took.ok()) {
        std::printf("  could not run: %s\n", took.error().message().c_str());
        run.failed = true;
        return;
      }
      (streams ? with : none).push_back(double(took->count()));
    }
  }
  auto list = [](const std::vector<double>& v) {
    std::string s;
    for (double us : v) s += (s.empty() ? "" : ", ") + duration(us);
    return s;
  };
  double mNone = median(none), mWith = median(with);
  std::printf("  %-44s median %10s   (%s)\n", "no stream", duration(mNone).c_str(), list(none).c_str());
  std::printf("  %-44s median %10s   (%s)\n", "100 open streams", duration(mWith).c_str(), list(with).c_str());
  std::puts(goalLine("median with 100 / median with none", mWith / mNone, 3).c_str());
}

void flood(Run& run) {
  std::puts("\n7. The console's commands while another machine keeps reopening 2,000 half-open connections");
  auto ns = Namespace::Make();
  if (!ns.ok()) {
    std::printf("  skipped: %s\n", ns.error().message().c_str());
    return;
  }
  if (auto st = (*ns)->enter(); !st) {
    std::printf("  skipped: %s\n", st.error().message().c_str());
    return;
  }
  auto fail = [&](const std::string& why) {
    std::printf("  could not run: %s\n", why.c_str());
    run.failed = true;
  };
  // Every interface of the namespace, so the peer's address reaches it.
  auto p = start(run, "0.0.0.0");
  if (!p.ok()) return fail(p.error().message());
  auto& prog = **p;
  testing::HttpClient console("127.0.0.1", prog.port());
  int64_t k = 0;
  // At least n commands, and for at least the time given.
  auto commands = [&](int n, std::chrono::seconds at_least, std::vector<double>& us) -> base::Status {
    auto until = Clock::now() + at_least;
    for (int i = 0; i < n || Clock::now() < until; ++i) {
      auto t = timedRequest(console, "POST", "/api/command", labelCommand(++k));
      if (!t.ok()) return t.error();
      us.push_back(*t);
    }
    return {};
  };
  std::vector<double> quiet, attacked;
  if (auto st = commands(500, 0s, quiet); !st) return fail(st.error().message());
  long files = 0, opened = 0, refused = 0;
  int holding = 0;
  double seconds = 0;
  {
    HalfOpenFlood f((*ns)->address(), prog.port(), 2000);
    // Until the peer holds what it is let hold and is only reopening.
    auto until = Clock::now() + 3s;
    while (f.opened() < 4000 && Clock::now() < until) std::this_thread::sleep_for(10ms);
    long before = f.opened();
    auto t0 = Clock::now();
    long refusedBefore = f.refused();
    auto st = commands(500, 3s, attacked);
    files = prog.openFiles();
    holding = f.holding();
    seconds = since(t0) / 1e6;
    opened = f.opened() - before;
    refused = f.refused() - refusedBefore;
    if (!st) return fail(st.error().message());
  }
  Spread q = spread(quiet), a = spread(attacked);
  std::puts(spreadLine("command, no other machine", q).c_str());
  std::puts(spreadLine("command, under the flood", a).c_str());
  std::printf("  %-44s %.0f connections a second for %.1f s (%ld connects failed at once)\n", "the peer reopened",
              opened / seconds, seconds, refused);
  std::printf("  %-44s %d connected, %ld descriptors open in the program\n", "at the end the peer held", holding,
              files);
  std::printf("  %-44s %10s   goal < 10 ms: %s\n", "command p99 under the flood", duration(a.p99).c_str(),
              a.p99 < 10000 ? "met" : "not met");
  (void)prog.Terminate(15s);
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  // 500 streams, a flood of 2,000 and the program's own: past a desktop's 1024.
  (void)platform::raiseOpenFileLimit();
  Run run;
  const char* bin = std::getenv("QUARRO_LIVE_BIN");
  run.binary = bin && *bin ? bin : QUARRO_BINARY;
  if (::access(run.binary.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "bench_live_load: no program at %s\n", run.binary.c_str());
    return 1;
  }
  std::set<int> only;
  for (int i = 1; i < argc; ++i) {
    int s = std::atoi(argv[i]);
    if (s < 1 || s > 7) {
      std::fprintf(stderr, "usage: %s [section 1-7 ...]\n", argv[0]);
      return 2;
    }
    only.insert(s);
  }
  auto want = [&](int s) { return only.empty() || only.count(s); };
  // Every wait below has its own bound; this one bounds their sum, so a
  // server that answers each request just in time cannot keep the run going.
  std::thread([] {
    std::this_thread::sleep_for(5min);
    std::fprintf(stderr, "bench_live_load: still running after 5 minutes, giving up\n");
    std::_Exit(1);
  }).detach();

  char when[64];
  std::time_t now = std::time(nullptr);
  std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&now));
  double load[3] = {0, 0, 0};
  ::getloadavg(load, 3);
  std::printf("bench_live_load %s, load average %.2f %.2f %.2f\nprogram: %s\n", when, load[0], load[1], load[2],
              run.binary.c_str());
  std::fflush(stdout);

  if (want(1) || want(2) || want(3) || want(4)) livePath(run, only);
  if (want(5)) memory(run);
  if (want(6)) exitTime(run);
  if (want(7)) flood(run);
  return run.failed ? 1 : 0;
}
