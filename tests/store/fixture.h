/*
 * Gives each test its own folder, a millisecond clock it can set and a second sport whose matches
 * can be won with one command. SetUp makes only the folder, so a test calls open() before apply()
 * or refuse(), and may call it again to reload what the file holds. The store reads the clock
 * through a lambda over the atomic, so a test can move time without reopening.
 */
#pragma once
// A store in a fresh temporary folder with a clock the test sets.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "base/files.h"
#include "sport/json.h"
#include "sport/rules.h"
#include "store/store.h"

namespace quarro::store::testing {

// A second sport with trivial rules, so sport changes and decided matches
// can be driven directly.
class FakeRules final : public sport::Rules {
 public:
  base::Status Apply(sport::State& st, const sport::Command& cmd) const override {
    if (cmd.type == "point") {
      if (!sport::validSide(cmd.team)) return base::Error::make(sport::ErrInvalidCommand);
      st.score[cmd.team]++;
      return {};
    }
    if (cmd.type == "win") {
      st.winner = cmd.team;
      return {};
    }
    return sport::unknownType(cmd.type);
  }
  sport::Info Info() const override {
    sport::Info i;
    i.id = "zfake";
    i.name = "Fake";
    i.pointCommand = "point";
    return i;
  }
  sport::State NewState(const sport::Config& cfg, const sport::Teams& teams) const override {
    sport::State st;
    st.config = cfg;
    st.config.sport = "zfake";
    st.teams = teams;
    st.clocks = {sport::newClock("shot", "down", 30000)};
    return st;
  }
};

inline void registerFake() {
  static FakeRules fake;
  // A static initializer runs once per process, so later SetUp calls do not register the sport
  // again. Register gets a pointer, and the static object keeps it valid.
  static bool once = (sport::Register("zfake", &fake), true);
  (void)once;
}

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registerFake();
    char tmpl[] = "/tmp/quarro-store-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    // The store goes before its folder does; the error_code overload keeps a failed removal from
    // throwing.
    store.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  void open() {
    store.reset();
    auto s = Store::Open(dir, [this] { return now.load(); });
    ASSERT_TRUE(s.ok()) << s.error().message();
    store = std::move(s.value());
  }
  std::filesystem::path file() const { return dir / "match.json"; }
  std::string fileText() const {
    auto r = base::readFile(file());
    return r.ok() ? *r : std::string();
  }
  Snapshot apply(sport::Command c) {
    // EXPECT does not leave the function, so the return line must not read the value of a refused
    // command.
    auto r = store->Apply(std::move(c));
    EXPECT_TRUE(r.ok()) << r.error().message();
    return r.ok() ? *r : Snapshot{};
  }
  base::Error refuse(sport::Command c) {
    auto r = store->Apply(std::move(c));
    EXPECT_FALSE(r.ok());
    return r.ok() ? base::Error() : r.error();
  }

  std::filesystem::path dir;
  std::atomic<int64_t> now{1'700'000'000'000};
  // Declared last, so it is destroyed before the clock its callback reads.
  std::unique_ptr<Store> store;
};

inline sport::Command cmd(std::string type, int64_t team = 0) {
  sport::Command c;
  c.type = std::move(type);
  c.team = team;
  return c;
}

// A rule-set command that is never refused: each one is an undo entry.
inline sport::Command serve(int64_t team) {
  sport::Command c = cmd("set_server", team);
  c.number = 1;
  return c;
}

}  // namespace quarro::store::testing
