// The live path at its limits, measured from outside against the real
// program as the operator's tools use it. Every latency is set against a
// bare GET /api/version round trip on the same server in the same run, the
// two sampled in turn (one bare, one measured), so a busy machine moves both.
//
//   1. a command to its "live" event on one stream client      p99 <= 2x bare
//   2. a graphics show to the last of 100 stream clients       p99 <= 5x bare
//   3. the same to the last of 500                             p99 <= 15x bare
//      (2 and 3: the bare GET taken with the streams open and no show going
//      out; the ratio against a bare GET with no stream open beside it)
//   4. a static page with 500 open streams                     p99 <= 2x with none
//   5. resident memory with 500 open streams, after 300 shows  <= 8 MiB over idle
//   6. the exit after SIGTERM with 100 open streams            <= 3x with none (medians)
//   7. the console's commands while another machine keeps reopening 2,000
//      connections with unfinished heads                      p99 < 10 ms
//   8. a show to 1,000 stream clients against the floor (a one-thread epoll
//      server sending the same frame to as many of the same readers), in turn:
//      the program's CPU a stream an event                    <= 1.25x the floor's
//      the last client's p50                                  <= 1.5x the floor's / I/O threads
//   9. a bare GET while a show goes out to 1,000 clients       p99 <= 2x idle
//  10. the same as 8's CPU at 2,000 stream clients             <= 1.25x the floor's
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
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "live-load/audience.h"
#include "live-load/flood.h"
#include "live-load/floor.h"
#include "live-load/program.h"
#include "live-load/stats.h"
#include "platform/platform.h"
#include "server/http_client.h"
#include "server/http_server.h"
#include "server/live_support.h"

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

// goalLine, with the same figure set against the idle bare p99 beside it.
std::string besideIdle(const Run& run, const std::string& what, double us, double bareUs, double goal) {
  std::string line = goalLine(what, us / bareUs, goal);
  if (run.idleBareP99 <= 0) return line;
  char beside[64];
  std::snprintf(beside, sizeof beside, "   (against an idle bare GET: %.2fx)", us / run.idleBareP99);
  return line + beside;
}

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

// Bare round trips alone, n of them at most and for at most limit.
base::Status bareBlock(int port, int n, std::vector<double>& bareUs, Clock::duration limit = 20s) {
  testing::HttpClient bare("127.0.0.1", port);
  auto until = Clock::now() + limit;
  for (int i = 0; i < n && Clock::now() < until; ++i) {
    auto b = timedRequest(bare, "GET", "/api/version");
    if (!b.ok()) return b.error();
    bareUs.push_back(*b);
  }
  return {};
}

struct Round {
  double reply = 0, first = 0, last = 0;  // µs from the show's start
  Clock::time_point lastAt;
};

// One show (POST /api/graphics/show) until every client of a has it;
// meanwhile runs between the show's reply and that.
base::Result<Round> showRound(testing::HttpClient& show, Audience& a, int64_t& generation,
                              const std::function<void()>& meanwhile = nullptr) {
  a.expect(Topic::Graphics, ++generation);
  auto t0 = Clock::now();
  auto reply = timedRequest(show, "POST", "/api/graphics/show", showBody(generation));
  if (!reply.ok()) return reply.error();
  if (meanwhile) meanwhile();
  auto last = a.waitAll(10s);
  if (!last.ok()) return last.error();
  return Round{*reply, since(t0, last->first), since(t0, last->last), last->last};
}

// The most CPU one reader thread used between two looks, in µs.
double busiest(const std::vector<double>& before, const std::vector<double>& after) {
  double most = 0;
  for (size_t i = 0; i < before.size() && i < after.size(); ++i) most = std::max(most, after[i] - before[i]);
  return most;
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
  std::vector<double> quietUs, bareUs, replyUs, firstUs, lastUs;
  // The bare round trips in turn with the shows share the server with the
  // fan-out's tail; the goal's are taken with no show going out, before and
  // after the shows so that a drift of the machine shows in both.
  if (auto st = bareBlock(p.port(), 300, quietUs); !st) return st;
  std::vector<double> cpu0 = a.readerCpuUs();
  double program0 = p.cpuUs();
  auto st = interleave(bare, pairs, bareUs, [&]() -> base::Status {
    auto r = showRound(show, a, generation);
    if (!r.ok()) return r.error();
    replyUs.push_back(r->reply);
    firstUs.push_back(r->first);
    lastUs.push_back(r->last);
    return {};
  });
  if (!st) return st;
  std::vector<double> cpu1 = a.readerCpuUs();
  double programUs = (p.cpuUs() - program0) / pairs;
  if (auto st = bareBlock(p.port(), 300, quietUs); !st) return st;
  double most = busiest(cpu0, cpu1);
  Spread q = spread(quietUs), b = spread(bareUs), l = spread(lastUs);
  std::puts(spreadLine("bare GET, streams open, no show going out", q).c_str());
  std::puts(spreadLine("bare GET in turn with the shows", b).c_str());
  std::puts(spreadLine("show reply", spread(replyUs)).c_str());
  std::puts(spreadLine("show to the first client", spread(firstUs)).c_str());
  std::puts(spreadLine("show to the last client", l).c_str());
  std::printf("  %-44s %10s a show and its bare GET\n", "the program used CPU", duration(programUs).c_str());
  std::printf("  %-44s %10s a show, on the busiest of %zu\n", "the benchmark's stream readers used",
              duration(most / pairs).c_str(), cpu1.size());
  std::puts(besideIdle(run, "last client p99 / bare p99", l.p99, q.p99, goal).c_str());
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
  std::vector<double> warm, warmPage, idle;
  report(staticPhase(port, 200, warm, warmPage));
  report(bareBlock(port, 1000, idle));
  run.idleBareP99 = spread(idle).p99;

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
  std::puts("\n5. Resident memory of the program with 500 open event streams, after 300 shows through them");
  auto p = start(run);
  if (!p.ok()) {
    std::fprintf(stderr, "bench_live_load: %s\n", p.error().message().c_str());
    std::exit(1);
  }
  auto& prog = **p;
  // Idle means it has served each kind of request once, a stream and a show included.
  std::vector<double> bare, page;
  testing::HttpClient show("127.0.0.1", prog.port());
  auto st = staticPhase(prog.port(), 50, bare, page);
  if (st) {
    auto one = Audience::Open(prog.port(), 1);
    if (!one.ok()) {
      st = one.error();
    } else {
      int64_t generation = (*one)->lowest(Topic::Graphics);
      if (auto r = showRound(show, **one, generation); !r.ok()) st = r.error();
    }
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
  // What a stream holds grows as events go through it (its write buffer,
  // its queue), not when it opens: read once they have.
  int64_t generation = (*a)->lowest(Topic::Graphics);
  int shows = 0;
  for (auto until = Clock::now() + 60s; shows < 300 && Clock::now() < until; ++shows) {
    if (auto r = showRound(show, **a, generation); !r.ok()) {
      std::printf("  could not run: %s\n", r.error().message().c_str());
      run.failed = true;
      return;
    }
  }
  std::this_thread::sleep_for(300ms);
  long with = prog.residentKiB(), withThreads = prog.threads(), withFiles = prog.openFiles();
  std::printf("  %-44s %7.1f MiB   %4ld threads   %4ld descriptors\n", "idle", idle / 1024.0, idleThreads, idleFiles);
  std::printf("  %-44s %7.1f MiB   %4ld threads   %4ld descriptors\n",
              ("500 open streams, after " + std::to_string(shows) + " shows").c_str(), with / 1024.0, withThreads,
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

// One graphics frame as the program sends it after a show, for the floor to
// send in its place.
base::Result<std::string> graphicsFrame(int port) {
  testing::StreamReader r(port);
  if (auto st = r.open("/api/app/events"); !st) return st.error();
  if (auto head = r.head(); !head.ok()) return head.error();
  testing::HttpClient show("127.0.0.1", port);
  if (auto us = timedRequest(show, "POST", "/api/graphics/show", showBody(1)); !us.ok()) return us.error();
  // The stream opens with the current state; the show's frame is the last
  // graphics frame before the stream goes quiet.
  std::string last;
  for (int i = 0; i < 100; ++i) {
    auto f = r.frame(300ms);
    if (!f.ok()) break;
    if (f->rfind("data: {\"k\":\"graphics\"", 0) == 0) last = *f;
  }
  if (last.find("\"generation\":") == std::string::npos)
    return failure("no graphics frame with a generation on the stream");
  return last;
}

struct Versus {
  std::vector<double> programLast, floorLast;  // µs
  double programCpu = 0, floorCpu = 0;         // µs a stream an event
  double programReaders = 0, floorReaders = 0; // µs a show, on the busiest reader thread
};


// Shows on the program and on the floor in turn, each to its own readers, so
// a busy machine moves both; each side's CPU is its whole process's over the
// shows, over streams x shows.
base::Result<Versus> versusFloor(Program& p, Audience& pa, Program& f, Audience& fa, int rounds) {
  testing::HttpClient ps("127.0.0.1", p.port()), fs("127.0.0.1", f.port());
  int64_t pg = pa.lowest(Topic::Graphics), fg = fa.lowest(Topic::Graphics);
  Versus v;
  double p0 = p.cpuUs(), f0 = f.cpuUs();
  std::vector<double> pr0 = pa.readerCpuUs(), fr0 = fa.readerCpuUs();
  for (auto until = Clock::now() + 40s; int(v.programLast.size()) < rounds && Clock::now() < until;) {
    auto r = showRound(ps, pa, pg);
    if (!r.ok()) return r.error();
    auto s = showRound(fs, fa, fg);
    if (!s.ok()) return failure("the floor: " + s.error().message());
    v.programLast.push_back(r->last);
    v.floorLast.push_back(s->last);
  }
  double events = double(v.programLast.size());
  v.programCpu = (p.cpuUs() - p0) / (pa.size() * events);
  v.floorCpu = (f.cpuUs() - f0) / (fa.size() * events);
  v.programReaders = busiest(pr0, pa.readerCpuUs()) / events;
  v.floorReaders = busiest(fr0, fa.readerCpuUs()) / events;
  return v;
}

void printVersus(const Versus& v, int streams) {
  std::puts(spreadLine("show to the last client, program", spread(v.programLast)).c_str());
  std::puts(spreadLine("show to the last client, floor", spread(v.floorLast)).c_str());
  std::printf("  %-44s program %.1f µs, floor %.1f µs (%zu shows each)\n", "CPU a stream an event", v.programCpu,
              v.floorCpu, v.programLast.size());
  // Readers slower than the program would be what the last client's time measures.
  std::printf("  %-44s %s a show for the program's, %s for the floor's\n", "the busiest of the benchmark's readers used",
              duration(v.programReaders).c_str(), duration(v.floorReaders).c_str());
  std::puts(goalLine("program CPU / floor CPU, " + std::to_string(streams) + " streams", v.programCpu / v.floorCpu, 1.25)
                .c_str());
}

// A bare GET sent once a show's reply is in, while its frame goes out.
base::Status duringFanOut(Program& p, Audience& a, std::vector<double>& quiet, std::vector<double>& during,
                          int& overlapped) {
  testing::HttpClient bare("127.0.0.1", p.port()), show("127.0.0.1", p.port());
  if (auto st = bareBlock(p.port(), 300, quiet); !st) return st;
  int64_t generation = a.lowest(Topic::Graphics);
  base::Status failed;
  for (auto until = Clock::now() + 40s; during.size() < 500 && Clock::now() < until;) {
    Clock::time_point ended;
    auto r = showRound(show, a, generation, [&] {
      auto us = timedRequest(bare, "GET", "/api/version");
      ended = Clock::now();
      if (!us.ok()) failed = us.error();
      else during.push_back(*us);
    });
    if (!r.ok()) return r.error();
    if (!failed) return failed;
    if (ended <= r->lastAt) ++overlapped;
  }
  return bareBlock(p.port(), 300, quiet);
}

// Sections 8 to 10: the program and the floor side by side.
void againstFloor(Run& run, const std::set<int>& only) {
  auto want = [&](int s) { return only.empty() || only.count(s); };
  auto report = [&](base::Status st) {
    if (st) return true;
    std::printf("  could not run: %s\n", st.error().message().c_str());
    run.failed = true;
    return false;
  };
  auto p = start(run);
  if (!p.ok()) {
    std::fprintf(stderr, "bench_live_load: %s\n", p.error().message().c_str());
    std::exit(1);
  }
  Program& prog = **p;
  int port = prog.port();
  int ioThreads = server::defaultIOThreads();
  std::printf("\nThe floor: one thread, one epoll, one send of the program's own graphics frame to each stream\n");
  std::vector<double> warm, warmPage;
  if (!report(staticPhase(port, 200, warm, warmPage))) return;
  auto frame = graphicsFrame(port);
  if (!report(frame.ok() ? base::Status() : frame.error())) return;
  ProgramOptions fo;
  std::error_code ec;
  fo.binary = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  fo.args = floorArgs(*frame);
  auto fl = Program::Start(fo);
  if (!report(fl.ok() ? base::Status() : fl.error())) return;
  Program& floor = **fl;
  std::printf("  a frame of %zu bytes; the program has %d I/O threads\n", frame->size(), ioThreads);

  if (want(8) || want(9)) {
    std::vector<double> idle, quiet, during;
    int overlapped = 0;
    long files = prog.openFiles();
    report(bareBlock(port, 500, idle));
    {
      auto pa = Audience::Open(port, 1000);
      auto fa = Audience::Open(floor.port(), 1000);
      if (!pa.ok() || !fa.ok()) {
        report(!pa.ok() ? pa.error() : failure("the floor: " + fa.error().message()));
        return;
      }
      if (want(8)) {
        std::puts("\n8. A show to 1,000 stream clients, the program and the floor in turn");
        auto v = versusFloor(prog, **pa, floor, **fa, 200);
        if (report(v.ok() ? base::Status() : v.error())) {
          printVersus(*v, 1000);
          double p50 = spread(v->programLast).p50, floorShare = spread(v->floorLast).p50 / ioThreads;
          std::printf("  %-44s %s\n", "the floor's last client p50 / I/O threads", duration(floorShare).c_str());
          std::puts(goalLine("last client p50 / that", p50 / floorShare, 1.5).c_str());
        }
      }
      if (want(9)) report(duringFanOut(prog, **pa, quiet, during, overlapped));
    }
    // Idle again once the program has let the streams go, not while it does.
    testing::waitUntil([&] { return prog.openFiles() <= files + 8; }, 5s);
    report(bareBlock(port, 500, idle));
    if (want(9) && !during.empty()) {
      std::puts("\n9. A bare GET sent when a show's reply is in, while it goes out to 1,000 stream clients");
      Spread i = spread(idle), q = spread(quiet), d = spread(during);
      std::puts(spreadLine("bare GET, no stream open", i).c_str());
      std::puts(spreadLine("bare GET, 1,000 streams open, no show", q).c_str());
      std::puts(spreadLine("bare GET while the show goes out", d).c_str());
      std::printf("  %-44s %d of %zu\n", "ended before the last client had the show", overlapped, during.size());
      char beside[64];
      std::snprintf(beside, sizeof beside, "   (against streams open, no show: %.2fx)", d.p99 / q.p99);
      std::puts((goalLine("p99 while it goes out / p99 idle", d.p99 / i.p99, 2) + beside).c_str());
    }
  }
  if (want(10)) {
    std::puts("\n10. A show to 2,000 stream clients, the program and the floor in turn");
    auto pa = Audience::Open(port, 2000);
    auto fa = Audience::Open(floor.port(), 2000);
    if (!pa.ok() || !fa.ok()) {
      report(!pa.ok() ? pa.error() : failure("the floor: " + fa.error().message()));
    } else {
      auto v = versusFloor(prog, **pa, floor, **fa, 100);
      if (report(v.ok() ? base::Status() : v.error())) printVersus(*v, 2000);
    }
  }
  (void)floor.Terminate(5s);
  (void)prog.Terminate(15s);
}

}  // namespace

int main(int argc, char** argv) {
  // The floor's child: nothing of the benchmark's own runs in it.
  if (argc > 1 && std::strcmp(argv[1], kFloorFlag) == 0) return runFloor(argc - 2, argv + 2);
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
    if (s < 1 || s > 10) {
      std::fprintf(stderr, "usage: %s [section 1-10 ...]\n", argv[0]);
      return 2;
    }
    only.insert(s);
  }
  auto want = [&](int s) { return only.empty() || only.count(s); };
  // Every wait below has its own bound; this one bounds their sum, so a
  // server that answers each request just in time cannot keep the run going.
  std::thread([] {
    std::this_thread::sleep_for(8min);
    std::fprintf(stderr, "bench_live_load: still running after 8 minutes, giving up\n");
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
  if (want(8) || want(9) || want(10)) againstFloor(run, only);
  return run.failed ? 1 : 0;
}
