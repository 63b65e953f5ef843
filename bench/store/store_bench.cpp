// Cost of one scoring command in the store: the deep copies, the rule set,
// the undo history, the file write and the publishing, measured against the
// bare write-and-rename of the same bytes.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "base/files.h"
#include "store/json.h"
#include "store/store.h"

namespace quarro::store {
namespace {

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    char tmpl[] = "/tmp/quarro-bench-XXXXXX";
    path = ::mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

sport::Command rally(int64_t team) {
  sport::Command c;
  c.type = "rally";
  c.team = team;
  return c;
}

// A rally-scored match whose rallies alternate, so the game never ends and
// every rally is a committed change with an undo entry.
std::unique_ptr<Store> fullStore(const std::filesystem::path& dir) {
  auto s = Store::Open(dir);
  if (!s.ok()) return nullptr;
  std::unique_ptr<Store> store = std::move(s.value());
  sport::Command cfg;
  cfg.type = "set_config";
  cfg.config = sport::Config{.sport = "pickleball", .format = "doubles", .scoring = "rally"};
  (void)store->Apply(cfg);
  sport::Command names;
  names.type = "set_names";
  names.teams = sport::Teams{};
  (*names.teams)[0] = {.name = "Câu lạc bộ Hà Nội", .players = {"Nguyễn Văn An", "Trần Thị Bình"}};
  (*names.teams)[1] = {.name = "Câu lạc bộ Đà Nẵng", .players = {"Lê Văn Cường", "Phạm Thị Dung"}};
  (void)store->Apply(names);
  for (int i = 0; i < int(kUndoInMemory) + 10; i++) (void)store->Apply(rally(i % 2));
  return store;
}

void applyRally(benchmark::State& state, int subscribers) {
  TempDir dir;
  auto store = fullStore(dir.path);
  if (!store) return state.SkipWithError("cannot open the store");
  std::vector<Subscription> subs;
  for (int i = 0; i < subscribers; i++) subs.push_back(store->Subscribe());
  int64_t i = 0;
  for (auto _ : state) {
    auto r = store->Apply(rally(i++ % 2));
    if (!r.ok()) return state.SkipWithError(r.error().what());
  }
  auto size = std::filesystem::file_size(dir.path / "match.json");
  state.counters["file_bytes"] = double(size);
}

void BM_StoreApplyRally(benchmark::State& state) { applyRally(state, 0); }
void BM_StoreApplyRally100Subscribers(benchmark::State& state) { applyRally(state, 100); }

// The floor: writing and renaming the very bytes the store writes.
void BM_WriteRenameSameBytes(benchmark::State& state) {
  TempDir dir;
  auto store = fullStore(dir.path);
  if (!store) return state.SkipWithError("cannot open the store");
  auto bytes = base::readFile(dir.path / "match.json");
  if (!bytes.ok()) return state.SkipWithError("no match.json");
  auto target = dir.path / "copy.json";
  for (auto _ : state) {
    auto st = base::writeFileAtomic(target, *bytes);
    if (!st.ok()) return state.SkipWithError(st.error().what());
  }
  state.counters["file_bytes"] = double(bytes->size());
}

void BM_SnapshotToJSON(benchmark::State& state) {
  TempDir dir;
  auto store = fullStore(dir.path);
  if (!store) return state.SkipWithError("cannot open the store");
  Snapshot snap = store->Snapshot();
  size_t bytes = 0;
  for (auto _ : state) {
    std::string text = encodeSnapshot(snap);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["json_bytes"] = double(bytes);
}

void BM_Snapshot(benchmark::State& state) {
  TempDir dir;
  auto store = fullStore(dir.path);
  if (!store) return state.SkipWithError("cannot open the store");
  for (auto _ : state) benchmark::DoNotOptimize(store->Snapshot());
}

// What 100 subscribers add to a command: one shared snapshot offered to each
// queue (full queues drop their oldest).
void BM_Publish(benchmark::State& state) {
  base::Publisher<SnapshotPtr> pub(kSubscriberBuffer);
  std::vector<Subscription> subs;
  for (int i = 0; i < state.range(0); i++) subs.push_back(pub.subscribe());
  auto snap = std::make_shared<const Snapshot>();
  for (auto _ : state) pub.publish(snap);
}

BENCHMARK(BM_Publish)->Arg(0)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StoreApplyRally)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_StoreApplyRally100Subscribers)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_WriteRenameSameBytes)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_SnapshotToJSON)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Snapshot)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quarro::store

BENCHMARK_MAIN();
