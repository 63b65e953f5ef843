#pragma once
// Shared by the rule-set tests: commands, playing a run of points, the JSON
// of a state, and a store in a temporary folder with a clock the test moves.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/json.h"
#include "sport/json.h"
#include "sport/rules.h"
#include "store/store.h"

namespace quarro::sport::play {

inline const Rules& rules(std::string_view id) {
  const Rules* r = Get(id);
  if (!r) ADD_FAILURE() << "sport not registered: " << id;
  return *r;
}

inline Command cmd(std::string type, int64_t team = 0, int64_t at = 0) {
  Command c;
  c.type = std::move(type);
  c.team = team;
  c.At = at;
  return c;
}

inline Teams teams() {
  Teams t;
  t[0].name = "ĐỘI A";
  t[1].name = "ĐỘI B";
  return t;
}

inline std::string errorText(const base::Status& s) { return s.ok() ? "" : s.error().message(); }

// The sides that win the rallies (frames) from a-b to c-d, the trailing side
// keeping level first so no game ends on the way unless the target does.
inline std::vector<int> path(int64_t a, int64_t b, int64_t c, int64_t d) {
  std::vector<int> out;
  while (a < c || b < d) {
    bool zero = a < c && (a <= b || b >= d);
    out.push_back(zero ? 0 : 1);
    (zero ? a : b)++;
  }
  return out;
}

// Plays from the current score of the game in play to a-b; every command must be taken.
inline void reach(const Rules& r, State& st, int64_t a, int64_t b, const std::string& type = "rally") {
  for (int side : path(st.score[0], st.score[1], a, b)) {
    auto s = r.Apply(st, cmd(type, side));
    ASSERT_TRUE(s.ok()) << errorText(s);
  }
}

// Wins one game for side from the current score with a run of points.
inline void winGame(const Rules& r, State& st, int side, const std::string& type = "rally") {
  size_t before = st.games.size();
  for (int i = 0; i < 1000 && st.games.size() == before; i++) {
    auto s = r.Apply(st, cmd(type, side));
    ASSERT_TRUE(s.ok()) << errorText(s);
  }
  ASSERT_EQ(st.games.size(), before + 1);
}

// A new match from the sport's defaults keeps them as they are: the set-up
// forms show the defaults, so they must already be a normalised config.
inline void expectDefaultsKept(std::string_view id) {
  Config d = rules(id).Info().defaults;
  State st = rules(id).NewState(d, teams());
  d.sport = std::string(id);
  EXPECT_TRUE(st.config == d) << id;
  EXPECT_EQ(rules(id).Info().id, id);
}

inline std::vector<std::string> keys(const base::Json& j) {
  std::vector<std::string> out;
  for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
  return out;
}

// The state written, read and written again gives the same bytes and the same value.
inline void expectRoundTrip(const State& st) {
  std::string once = encodeState(st);
  auto back = parseState(once);
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_EQ(encodeState(*back), once);
  EXPECT_TRUE(*back == st);
}

// A store in its own temporary folder whose clock the test sets.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> seq{0};
    dir = std::filesystem::temp_directory_path() /
          ("quarro-sport-" + std::to_string(::getpid()) + "-" + std::to_string(seq++));
    auto s = store::Store::Open(dir, [this] { return now; });
    ASSERT_TRUE(s.ok()) << s.error().message();
    st = std::move(*s);
  }
  void TearDown() override {
    st.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  store::Snapshot apply(Command c) {
    auto r = st->Apply(std::move(c));
    EXPECT_TRUE(r.ok()) << r.error().message();
    return r.ok() ? *r : st->Snapshot();
  }

  // A new match of the given configuration between ĐỘI A and ĐỘI B.
  void start(const Config& cfg) {
    Command c = cmd("set_config");
    c.config = cfg;
    apply(c);
    Command n = cmd("set_names");
    n.teams = teams();
    apply(n);
  }

  // Plays the commands, then undoes them one by one: each undo must give
  // back the state before that command byte for byte.
  void expectUndoWalk(const std::vector<Command>& plays) {
    std::vector<std::string> before;
    for (const auto& c : plays) {
      SCOPED_TRACE(c.type);
      before.push_back(encodeState(st->Snapshot().state));
      now += 1000;
      auto r = st->Apply(c);
      ASSERT_TRUE(r.ok()) << r.error().message();
      ASSERT_NE(encodeState(r->state), before.back());
    }
    for (size_t i = before.size(); i-- > 0;) {
      SCOPED_TRACE("undo of " + plays[i].type + " #" + std::to_string(i));
      auto r = st->Apply(cmd("undo"));
      ASSERT_TRUE(r.ok()) << r.error().message();
      EXPECT_EQ(encodeState(r->state), before[i]);
    }
  }

  std::filesystem::path dir;
  int64_t now = 1'767'000'000'000;
  std::unique_ptr<store::Store> st;
};

}  // namespace quarro::sport::play
