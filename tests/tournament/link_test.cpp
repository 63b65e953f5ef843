// A tournament match on the real scoreboard: the store calls the manager's
// hooks as the live match starts, finishes, is undone and is replaced.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "base/log.h"
#include "store/store.h"
#include "tournament/helpers.h"
#include "tournament/manager.h"

namespace quarro::tournament {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// Passes every hook on and counts them, so "recorded once" can be seen.
class Counting final : public store::Observer {
 public:
  explicit Counting(Manager& m) : m_(m) {}
  base::Status Finished(const sport::Link& l, const sport::State& st) override {
    ++finished;
    return m_.Finished(l, st);
  }
  void Released(const sport::Link& l) override {
    ++released;
    m_.Released(l);
  }
  base::Status Reopened(const sport::Link& l) override {
    ++reopened;
    return m_.Reopened(l);
  }
  void Started(const sport::Link& l) override {
    ++started;
    m_.Started(l);
  }
  int finished = 0, released = 0, reopened = 0, started = 0;

 private:
  Manager& m_;
};

class MatchLink : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/quarro-link-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root = tmpl;
    base::log::setStdout(false);
    auto s = store::Store::Open(root / "data", [this] { return clock; });
    ASSERT_TRUE(s.ok());
    st = std::move(s.value());
    auto m = Manager::Open(root / "data" / "tournaments", [this] { return clock; });
    ASSERT_TRUE(m.ok());
    mgr = std::move(m.value());
    counter = std::make_unique<Counting>(*mgr);
    st->SetObserver(counter.get());

    // One game to 11 with rally scoring: eleven rallies of one side decide it.
    Spec spec = testing::spec("knockout", 4);
    spec.config = sport::Config{.sport = "pickleball", .format = "singles", .gameTo = 11, .winBy = 2, .bestOf = 1,
                                .scoring = "rally"};
    auto t = mgr->Create(spec);
    ASSERT_TRUE(t.ok()) << t.error().message();
    id = t->id;
  }
  void TearDown() override {
    if (st) st->SetObserver(nullptr);
    base::log::setStdout(true);
    fs::remove_all(root);
  }

  base::Result<store::Snapshot> load(const std::string& match) {
    auto setup = mgr->MatchSetup(id, match);
    if (!setup) return setup.error();
    sport::Command cmd;
    cmd.type = "load_match";
    cmd.link = setup->link;
    cmd.teams = setup->teams;
    cmd.config = setup->config;
    return st->Apply(cmd);
  }
  base::Result<store::Snapshot> apply(const std::string& type, int64_t team = 0) {
    sport::Command cmd;
    cmd.type = type;
    cmd.team = team;
    return st->Apply(cmd);
  }
  void rallies(int n, int64_t team = 0) {
    for (int i = 0; i < n; ++i) {
      auto r = apply("rally", team);
      ASSERT_TRUE(r.ok()) << r.error().message();
    }
  }
  Match match(const std::string& m) {
    auto t = mgr->Get(id);
    EXPECT_TRUE(t.ok());
    return t.ok() && t->match(m) ? *t->match(m) : Match{};
  }

  fs::path root;
  int64_t clock = 1767225600000;
  std::unique_ptr<store::Store> st;
  std::unique_ptr<Manager> mgr;
  std::unique_ptr<Counting> counter;
  std::string id;
};

TEST_F(MatchLink, ScoredToAWinnerUndoneAndUndoneAgainAfterDeletion) {
  auto loaded = load("m1");
  ASSERT_TRUE(loaded.ok()) << loaded.error().message();
  EXPECT_EQ(loaded->state.teams[0].name, "Đội 1");
  EXPECT_EQ(loaded->state.teams[1].name, "Đội 4");
  EXPECT_EQ(counter->started, 1);
  EXPECT_EQ(match("m1").status, "live");

  rallies(10);
  EXPECT_EQ(counter->finished, 0);
  EXPECT_EQ(match("m1").status, "live");
  rallies(1);
  EXPECT_EQ(counter->finished, 1);
  Match done = match("m1");
  EXPECT_EQ(done.status, "done");
  EXPECT_EQ(done.winner, "e1");
  EXPECT_THAT(done.result.score, ElementsAre(1, 0));
  ASSERT_EQ(done.result.games.size(), 1u);
  EXPECT_THAT(done.result.games[0].score, ElementsAre(11, 0));
  EXPECT_EQ(match("m3").a, "e1");

  // The match is over: nothing more is recorded.
  EXPECT_FALSE(apply("rally").ok());
  EXPECT_EQ(counter->finished, 1);
  EXPECT_TRUE(st->Snapshot().syncError.empty());

  // Undo to before the winner: the result goes, the match is live again.
  auto undone = apply("undo");
  ASSERT_TRUE(undone.ok()) << undone.error().message();
  EXPECT_EQ(undone->state.winner, -1);
  EXPECT_EQ(counter->reopened, 1);
  Match reopened = match("m1");
  EXPECT_EQ(reopened.status, "live");
  EXPECT_EQ(reopened.winner, "");
  EXPECT_THAT(reopened.result.score, ElementsAre(0, 0));
  EXPECT_EQ(match("m3").a, "");

  rallies(1);
  EXPECT_EQ(counter->finished, 2);
  EXPECT_EQ(match("m1").status, "done");

  // With the tournament gone, undo still works on the scoreboard.
  ASSERT_TRUE(mgr->Delete(id).ok());
  auto again = apply("undo");
  ASSERT_TRUE(again.ok()) << again.error().message();
  EXPECT_EQ(again->state.winner, -1);
  EXPECT_TRUE(again->syncError.empty());
  // Finishing it again cannot be recorded; the store says so and goes on.
  rallies(1);
  auto snap = st->Snapshot();
  EXPECT_EQ(snap.state.winner, 0);
  EXPECT_EQ(snap.syncError, "không ghi được kết quả vào giải đấu: not found: tournament \"" + id + "\"");
  EXPECT_TRUE(apply("reset_match").ok());
}

TEST_F(MatchLink, UndoIsRefusedOnceTheWinnerPlayedOn) {
  ASSERT_TRUE(load("m1").ok());
  rallies(11);
  ASSERT_EQ(match("m1").status, "done");
  ASSERT_TRUE(mgr->SetResult(id, "m2", 2, 0, {}, "").ok());
  ASSERT_TRUE(mgr->SetResult(id, "m3", 0, 2, {}, "").ok());  // the final was played

  const auto before = st->Snapshot();
  auto r = apply("undo");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "invalid: không thể sửa: trận \"m3\" (Chung kết) phía sau đã thi đấu");
  auto after = st->Snapshot();
  EXPECT_EQ(after.version, before.version);
  EXPECT_EQ(after.state.winner, 0);
  EXPECT_EQ(match("m1").status, "done");
}

TEST_F(MatchLink, LoadingAnotherMatchReleasesTheUnfinishedOne) {
  ASSERT_TRUE(load("m1").ok());
  rallies(3);
  ASSERT_TRUE(load("m2").ok());
  EXPECT_EQ(counter->released, 1);
  EXPECT_EQ(counter->started, 2);
  EXPECT_EQ(match("m1").status, "ready");
  EXPECT_EQ(match("m2").status, "live");

  // Loading the live match again is a reload: no status moves.
  ASSERT_TRUE(load("m2").ok());
  EXPECT_EQ(counter->started, 2);
  EXPECT_EQ(match("m2").status, "live");

  // A finished match cannot be loaded.
  rallies(11, 1);
  auto r = load("m2");
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().is(ErrInvalid));
  EXPECT_EQ(match("m2").winner, "e3");
}

}  // namespace
}  // namespace quarro::tournament
