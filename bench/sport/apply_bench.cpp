// The cost of one command of each sport on a late-match state, next to
// pickleball's. Each iteration applies one command to its own copy of the
// late state, so every command meets the same state; the copies are made
// outside the timed part. The "WithCopy" runs add the deep copy the store
// makes before every command; "Copy" is that copy alone.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "sport/rules.h"

namespace quarro::sport {
namespace {

constexpr size_t kBatch = 16;

const Rules& rules(std::string_view id) { return *Get(id); }

Command command(std::string type, int64_t team = 0, int64_t number = 0, std::string kind = "") {
  Command c;
  c.type = std::move(type);
  c.team = team;
  c.number = number;
  c.kind = std::move(kind);
  c.At = 1'767'000'000'000;
  return c;
}

void must(const Rules& r, State& st, const Command& c) {
  if (!r.Apply(st, c).ok()) std::abort();
}

Teams teams(int squadSize) {
  Teams t;
  t[0].name = "ĐỘI A";
  t[1].name = "ĐỘI B";
  for (int side = 0; side < 2; side++) {
    t[side].players = {"Nguyễn Văn An", "Trần Thị Bình"};
    t[side].avatars = {"0123456789abcdef.jpg", ""};
    t[side].club = "CLB Hà Nội";
    for (int n = 1; n <= squadSize; n++) {
      Player p;
      p.number = n;
      p.name = "Cầu thủ số " + std::to_string(n);
      p.pos = n == 1 ? "GK" : "MF";
      p.starter = n <= 11;
      t[side].squad.push_back(p);
    }
  }
  return t;
}

// Plays rallies (or frames) alternately until the game in play stands at a-b.
void reach(const Rules& r, State& st, int64_t a, int64_t b, const char* type = "rally") {
  while (st.score[0] < a || st.score[1] < b) must(r, st, command(type, st.score[0] <= st.score[1] && st.score[0] < a ? 0 : 1));
}

void winGame(const Rules& r, State& st, int side) {
  size_t before = st.games.size();
  while (st.games.size() == before) must(r, st, command("rally", side));
}

State latePickleball() {
  const Rules& r = rules("pickleball");
  State st = r.NewState(r.Info().defaults, teams(0));
  Config c = st.config;
  c.scoring = "rally";  // every rally scores, so the score moves like the others'
  st = r.NewState(c, teams(0));
  winGame(r, st, 0);
  winGame(r, st, 1);
  reach(r, st, 8, 8);
  must(r, st, command("timeout", 0));
  return st;
}

State lateRally(std::string_view id, int64_t a, int64_t b) {
  const Rules& r = rules(id);
  State st = r.NewState(r.Info().defaults, teams(0));
  while (st.gameNo < st.config.bestOf) winGame(r, st, int(st.gameNo % 2));
  must(r, st, command("timeout", 1));
  reach(r, st, a, b);
  return st;
}

State lateBilliards() {
  const Rules& r = rules("billiards");
  Config c = r.Info().defaults;
  c.gameTo = 13;
  State st = r.NewState(c, teams(0));
  reach(r, st, 10, 10, "frame");
  return st;
}

// A long match: a full log of goals, cards and substitutions over four periods.
State lateFootball() {
  const Rules& r = rules("football");
  Config c = r.Info().defaults;
  c.periods = 4;
  State st = r.NewState(c, teams(30));
  for (int period = 1; period <= 4; period++) {
    for (int i = 0; i < 12; i++) {
      int side = i % 2;
      must(r, st, command("goal", side, 2 + i % 10));
      Command named = command("card", side, 0, "yellow");
      named.player = "Khách mời " + std::to_string(period * 100 + i);
      must(r, st, named);
      // each numbered player is booked once, in the period of his number
      if (i < 6) must(r, st, command("card", 1 - side, 12 + period * 3 + i / 2, "yellow"));
    }
    if (period < 4) must(r, st, command("period"));
  }
  for (int side = 0; side < 2; side++)
    for (int n = 2; n <= 6; n++) {
      Command s = command("sub", side, n);
      s.value = 12 + n;
      must(r, st, s);
    }
  return st;
}

void runApply(benchmark::State& bs, const State& late, const Command& cmd, bool withCopy) {
  const Rules& r = rules(late.config.sport);
  std::vector<State> copies(kBatch, late);
  size_t i = 0;
  for (auto _ : bs) {
    if (i == kBatch) {
      bs.PauseTiming();
      for (auto& c : copies) c = late;
      i = 0;
      bs.ResumeTiming();
    }
    if (withCopy) {
      State next = Clone(copies[i]);
      auto s = r.Apply(next, cmd);
      benchmark::DoNotOptimize(s);
      benchmark::DoNotOptimize(next);
    } else {
      auto s = r.Apply(copies[i], cmd);
      benchmark::DoNotOptimize(s);
    }
    i++;
  }
  bs.counters["events"] = double(late.events.size());
}

const State& pickleballLate() { static const State s = latePickleball(); return s; }
const State& badmintonLate() { static const State s = lateRally("badminton", 19, 18); return s; }
const State& volleyballLate() { static const State s = lateRally("volleyball", 12, 11); return s; }
const State& billiardsLate() { static const State s = lateBilliards(); return s; }
const State& footballLate() { static const State s = lateFootball(); return s; }

void BM_Pickleball_Rally(benchmark::State& s) { runApply(s, pickleballLate(), command("rally", 1), s.range(0)); }
void BM_Badminton_Rally(benchmark::State& s) { runApply(s, badmintonLate(), command("rally", 1), s.range(0)); }
void BM_Volleyball_Rally(benchmark::State& s) { runApply(s, volleyballLate(), command("rally", 1), s.range(0)); }
void BM_Billiards_Frame(benchmark::State& s) { runApply(s, billiardsLate(), command("frame", 1), s.range(0)); }
void BM_Billiards_Turn(benchmark::State& s) { runApply(s, billiardsLate(), command("turn", 1), s.range(0)); }
void BM_Football_Goal(benchmark::State& s) { runApply(s, footballLate(), command("goal", 0, 9), s.range(0)); }
void BM_Football_Stat(benchmark::State& s) { runApply(s, footballLate(), command("stat", 1, 0, "shots"), s.range(0)); }
void BM_Football_Card(benchmark::State& s) {
  runApply(s, footballLate(), command("card", 0, 8, "yellow"), s.range(0));
}

// The store's deep copy alone, so that WithCopy minus Copy gives the cost
// of the command on a state that is hot in the cache, as in the store.
void runCopy(benchmark::State& bs, const State& late) {
  for (auto _ : bs) {
    State next = Clone(late);
    benchmark::DoNotOptimize(next);
  }
}
void BM_Pickleball_Copy(benchmark::State& s) { runCopy(s, pickleballLate()); }
void BM_Badminton_Copy(benchmark::State& s) { runCopy(s, badmintonLate()); }
void BM_Volleyball_Copy(benchmark::State& s) { runCopy(s, volleyballLate()); }
void BM_Billiards_Copy(benchmark::State& s) { runCopy(s, billiardsLate()); }
void BM_Football_Copy(benchmark::State& s) { runCopy(s, footballLate()); }
BENCHMARK(BM_Pickleball_Copy);
BENCHMARK(BM_Badminton_Copy);
BENCHMARK(BM_Volleyball_Copy);
BENCHMARK(BM_Billiards_Copy);
BENCHMARK(BM_Football_Copy);

#define QUARRO_SPORT_BENCH(fn) BENCHMARK(fn)->ArgName("withCopy")->Arg(0)->Arg(1)
QUARRO_SPORT_BENCH(BM_Pickleball_Rally);
QUARRO_SPORT_BENCH(BM_Badminton_Rally);
QUARRO_SPORT_BENCH(BM_Volleyball_Rally);
QUARRO_SPORT_BENCH(BM_Billiards_Frame);
QUARRO_SPORT_BENCH(BM_Billiards_Turn);
QUARRO_SPORT_BENCH(BM_Football_Goal);
QUARRO_SPORT_BENCH(BM_Football_Stat);
QUARRO_SPORT_BENCH(BM_Football_Card);

}  // namespace
}  // namespace quarro::sport

BENCHMARK_MAIN();
