// A store killed at any moment must leave a whole match.json holding a state
// it had committed.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "base/json.h"
#include "sport/json.h"
#include "store/fixture.h"

namespace quarro::store::testing {
namespace {

// The label that marks a round; no trailing digits, so reset_match keeps it.
std::string mark(int64_t round) { return "round " + std::to_string(round) + " done"; }
int64_t roundOf(const std::string& label) { return std::stoll(label.substr(6)); }

// The child: a rally and then the label of the round, so the file tells which
// round it came from. Each finished round is reported on the pipe after
// Apply (and so the write) has returned.
[[noreturn]] void scoreForever(const std::filesystem::path& dir, int out, int64_t start) {
  auto s = Store::Open(dir);
  if (!s.ok()) _exit(2);
  Store& store = **s;
  for (int64_t round = start;; round++) {
    sport::Command rally = cmd("rally", round % 3 == 0 ? 1 : 0);
    if (!store.Apply(rally).ok()) (void)store.Apply(cmd("reset_match"));
    sport::Command label = cmd("set_label");
    label.label = mark(round);
    if (!store.Apply(label).ok()) _exit(3);
    if (::write(out, &round, sizeof round) != sizeof round) _exit(4);
  }
}

TEST_F(StoreTest, KilledWriterLeavesAWholeCommittedMatch) {
  std::mt19937 rng(12345);
  int64_t lastSeen = 0;
  for (int kill = 0; kill < 15; kill++) {
    SCOPED_TRACE(kill);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(fds[0]);
      scoreForever(dir, fds[1], lastSeen + 1);
    }
    ::close(fds[1]);
    // Wait for a few rounds (so something was committed), then kill at a random moment.
    int64_t round = 0, reported = 0;
    int want = 1 + int(rng() % 5);
    for (int i = 0; i < want && ::read(fds[0], &round, sizeof round) == sizeof round; i++) reported = round;
    ::usleep(useconds_t(rng() % 20000));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    while (::read(fds[0], &round, sizeof round) == sizeof round) reported = round;
    ::close(fds[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child ended by itself: " << status;
    ASSERT_GT(reported, 0);

    // The file parses whole, as the current form, and holds a committed round:
    // at least the last one reported, at most the one being written.
    auto text = base::readFile(file());
    ASSERT_TRUE(text.ok());
    auto j = base::parseJSON(*text);
    ASSERT_TRUE(j.ok()) << "torn file: " << j.error().message();
    sport::State st;
    ASSERT_TRUE(sport::fromJson((*j)["state"], st).ok());
    ASSERT_TRUE((*j)["undo"].is_array());
    EXPECT_LE((*j)["undo"].size(), kUndoInFile);
    int64_t inFile = roundOf(st.label);
    EXPECT_GE(inFile, reported);
    EXPECT_LE(inFile, reported + 1);
    EXPECT_GT(inFile, lastSeen);
    lastSeen = inFile;

    // The reopened store reads exactly that state.
    open();
    EXPECT_EQ(store->Snapshot().state, st);
    store.reset();
  }
}

}  // namespace
}  // namespace quarro::store::testing
