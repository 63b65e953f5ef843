/*
 * Runs the tournament Manager on a real temporary folder and compares what it holds in memory with
 * the files it writes. The fixture gives each test its own folder, a log file to search and a
 * clock that stands still until the test moves it. A restart is played by letting one Manager go
 * out of scope and opening another on the same folder. Some tests edit or damage files between the
 * two; later ones call the match hooks directly, in the order a live match would.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <limits>
#include <thread>

#include "base/files.h"
#include "base/log.h"
#include "base/text.h"
#include "tournament/helpers.h"
#include "tournament/json.h"
#include "tournament/manager.h"

namespace quarro::tournament {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// The mask drops the file type bits and leaves the permissions. The struct starts zeroed, so a
// failed stat gives mode 0 and not a random one.
unsigned modeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

// A failed read marks the test as failed and returns an empty text, so the caller carries on.
std::string read(const fs::path& p) {
  auto r = base::readFile(p);
  EXPECT_TRUE(r.ok()) << p;
  return r.ok() ? *r : std::string();
}

// ASSERT leaves this helper alone, not the test that called it; the test is marked failed but goes
// on.
void write(const fs::path& p, std::string_view data) { ASSERT_TRUE(base::writeFileInPlace(p, data).ok()); }

// Managers from open() hold a clock that captures this fixture, so they must not outlive it.
class ManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/quarro-tournament-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root = tmpl;
    // Just the path is set here; the folder is left for the Manager to make, and its mode is
    // checked in the first test.
    dir = root / "data" / "tournaments";
    logPath = root / "app.log";
    ASSERT_TRUE(base::log::openFile(logPath).ok());
    // Log settings belong to the whole process, so TearDown has to put them back for the tests
    // that follow.
    base::log::setStdout(false);
  }
  void TearDown() override {
    // Closed before the folder holding the log file is removed.
    base::log::closeFile();
    base::log::setStdout(true);
    fs::remove_all(root);
  }

  // The clock is read from the field at each call, so a test that changes clock also moves time
  // for a manager already open. Tests of id choice pass their own ids in place of newID. A failed
  // open gives nullptr.
  std::unique_ptr<Manager> open(Manager::IDSource ids = newID) {
    auto m = Manager::Open(dir, [this] { return clock; }, std::move(ids));
    EXPECT_TRUE(m.ok()) << m.error().message();
    return m.ok() ? std::move(m.value()) : nullptr;
  }

  Tournament create(Manager& m, const std::string& format, int n, bool thirdPlace = false,
                    const std::string& sportId = "pickleball") {
    Spec s = testing::spec(format, n, sportId);
    s.thirdPlace = thirdPlace;
    auto t = m.Create(s);
    EXPECT_TRUE(t.ok()) << t.error().message();
    return t.ok() ? std::move(t.value()) : Tournament{};
  }

  // Creates a tournament with a manager of its own, then edits its file by
  // hand as an operator might; the id is returned.
  std::string createEdited(const std::string& format, int n, const std::function<void(Tournament&)>& edit) {
    std::string id;
    {
      // This manager is gone before the file is edited, so no copy in memory can hide the edit;
      // the test then opens its own manager, which reads the changed file.
      auto m = open();
      id = create(*m, format, n).id;
    }
    auto t = decodeFile(read(fileOf(id)));
    EXPECT_TRUE(t.ok());
    if (!t.ok()) return id;
    edit(*t);
    write(fileOf(id), encodeFile(*t));
    return id;
  }

  std::string log() { return read(logPath); }
  fs::path fileOf(const std::string& id) { return dir / (id + ".json"); }

  fs::path root, dir, logPath;
  int64_t clock = 1767225600000;
};

TEST_F(ManagerTest, CreateWritesOneOwnerOnlyFileNamedByTheId) {
  auto m = open();
  Tournament t = create(*m, "knockout", 4);
  EXPECT_EQ(t.id.size(), 10u);
  EXPECT_TRUE(validID(t.id));
  EXPECT_TRUE(base::isLowerHex(t.id));
  EXPECT_EQ(t.createdAt, clock);
  EXPECT_EQ(t.updatedAt, clock);
  EXPECT_EQ(modeOf(dir), 0700u);
  EXPECT_EQ(modeOf(fileOf(t.id)), 0600u);
  // The file must match encodeFile byte for byte, so the saved form and the returned copy cannot
  // drift apart.
  EXPECT_EQ(read(fileOf(t.id)), encodeFile(t));
  EXPECT_THAT(fs::directory_iterator(dir)->path().filename().string(), t.id + ".json");

  // Copies out: changing what the caller holds changes nothing stored.
  t.name = "khác";
  t.matches.clear();
  auto again = m->Get(t.id);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->name, "Giải mùa xuân");
  // A knockout of four has two first matches and a final; the cleared copy did not reach the
  // stored three.
  EXPECT_EQ(again->matches.size(), 3u);

  auto missing = m->Get("0000000000");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "not found: tournament \"0000000000\"");
}

TEST_F(ManagerTest, ReopenedFromItsFolderGivesTheSameTournaments) {
  std::vector<std::string> before;
  {
    // Each format is changed by a different call, so a result, a schedule, an added match and a
    // renamed entrant all have to survive the restart.
    auto m = open();
    Tournament ko = create(*m, "knockout", 5, false);
    Tournament rr = create(*m, "roundrobin", 3);
    Tournament list = create(*m, "list", 2, false, "football");
    ASSERT_TRUE(m->SetResult(ko.id, "m2", 3, 1, {{{11, 2}, 0}}, "").ok());
    ASSERT_TRUE(m->SetSchedule(rr.id, "m1", "Sân <1>", 1700000000000).ok());
    ASSERT_TRUE(m->AddMatch(list.id, "e2", "e1", "", 0).ok());
    ASSERT_TRUE(m->UpdateEntrant(list.id, "e1", "Hải Phòng", {"Minh"}).ok());
    // Collected in List order, so the comparison covers the order as well as the contents.
    for (const auto& s : m->List()) before.push_back(base::dumpJSON(toJSON(*m->Get(s.id))));
  }
  auto m = open();
  std::vector<std::string> after;
  for (const auto& s : m->List()) after.push_back(base::dumpJSON(toJSON(*m->Get(s.id))));
  EXPECT_EQ(after, before);
  // Without the count, two empty lists would also compare equal.
  EXPECT_EQ(after.size(), 3u);
}

TEST_F(ManagerTest, DamagedAndMismatchedFilesAreSkippedWithoutLosingTheOthers) {
  Tournament good;
  {
    auto m = open();
    good = create(*m, "list", 2);
  }
  Tournament mismatched = good;
  // This id is valid but will sit in a file with another name; the next one matches its file name
  // but breaks the rule on lower-case letters.
  mismatched.id = "abcdef0123";
  Tournament capitals = good;
  capitals.id = "ABC";
  // The JSON breaks off in the middle, so parsing fails before any id can be compared.
  write(dir / "zz.json", "{\"id\": \"zz\", ");
  write(dir / "0123456789.json", encodeFile(mismatched));
  write(dir / "ABC.json", encodeFile(capitals));
  write(dir / "notes.txt", "not a tournament");
  const std::string damaged = read(dir / "zz.json");

  auto m = open();
  auto list = m->List();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].id, good.id);
  const std::string lines = log();
  EXPECT_THAT(lines, HasSubstr("tournament: skipping unreadable or mismatched 0123456789.json: it holds tournament \"abcdef0123\", another name\n"));
  EXPECT_THAT(lines, HasSubstr("tournament: skipping unreadable or mismatched ABC.json: its id \"ABC\" is not 1 to 32 lower-case letters and digits\n"));
  EXPECT_THAT(lines, HasSubstr("tournament: skipping unreadable or mismatched zz.json: json: "));
  // A file without the .json ending is passed over silently, not reported as damaged.
  EXPECT_THAT(lines, Not(HasSubstr("notes.txt")));
  EXPECT_EQ(read(dir / "zz.json"), damaged);  // left for the operator
}

// Numbers are 64-bit everywhere: a hand-edited file with extreme or negative
// values still loads and works, one beyond 64 bits is skipped with the reason.
TEST_F(ManagerTest, HandEditedNumbersNeverBreakTheManager) {
  const std::string id = createEdited("knockout", 4, [](Tournament& t) {
    t.pointsWin = std::numeric_limits<int64_t>::max();
    t.pointsDraw = -4;
    t.matches[0].round = -3;
    t.matches[0].nextSlot = 7;  // any slot but 0 is B
    // The second match is made to look finished, with e3 as winner and the smallest 64-bit number
    // as a score, so the standings have to cope with extreme goal differences.
    t.matches[1].result.score = {std::numeric_limits<int64_t>::min(), 5};
    t.matches[1].status = "done";
    t.matches[1].winner = "e3";
    t.matches[2].round = std::numeric_limits<int64_t>::max();
  });
  write(dir / "ffffffffff.json", R"({"id":"ffffffffff","pointsWin":1e300})");

  auto m = open();
  ASSERT_EQ(m->List().size(), 1u);
  EXPECT_THAT(log(), HasSubstr("tournament: skipping unreadable or mismatched ffffffffff.json: parse: pointsWin: want a 64-bit integer\n"));
  auto rows = m->Standings(id);
  ASSERT_TRUE(rows.ok());
  EXPECT_EQ((*rows)[0].entrant, "e3");
  // One win times the largest 64-bit pointsWin is exactly that maximum, so it must arrive without
  // wrapping.
  EXPECT_EQ((*rows)[0].points, std::numeric_limits<int64_t>::max());
  auto r = m->SetResult(id, "m1", 3, 0, {}, "");
  ASSERT_TRUE(r.ok()) << r.error().message();
  // With the usual links the winner of m1 goes to slot a of m3; nextSlot 7 sends e1 to b instead.
  EXPECT_EQ(r->match("m3")->b, "e1");
  // Two matches are done but the final is not, so there is no champion yet.
  EXPECT_EQ(r->Champion(), "");
  EXPECT_TRUE(m->ClearResult(id, "m1").ok());
}

TEST_F(ManagerTest, AFileThatCannotBeReadStopsTheStart) {
  // A folder with a tournament's file name cannot be read at all. Unlike damaged contents, which
  // are skipped, this fails Open; otherwise a tournament could be missing without anyone noticing.
  fs::create_directories(dir / "0123456789.json");
  auto m = Manager::Open(dir);
  ASSERT_FALSE(m.ok());
  EXPECT_THAT(m.error().message(), HasSubstr("0123456789.json"));

  // A plain file stands where a parent folder is needed, so the data folder cannot be made.
  write(root / "plain", "x");
  EXPECT_FALSE(Manager::Open(root / "plain" / "tournaments").ok());
}

TEST_F(ManagerTest, AFailedWriteRefusesTheChangeAndKeepsMemoryAndFile) {
  auto m = open();
  Tournament t = create(*m, "roundrobin", 2);
  const std::string file = read(fileOf(t.id));
  fs::create_directory(fileOf(t.id).string() + ".tmp");  // the temporary file cannot be made
  // Time moves on so that a new updatedAt kept after the failed write would show in the
  // comparisons below.
  ++clock;
  auto r = m->SetSchedule(t.id, "m1", "Sân 3", 5);
  ASSERT_FALSE(r.ok());
  // A failed write is its own kind of error: the request was valid and the tournament exists.
  EXPECT_FALSE(r.error().is(ErrInvalid) || r.error().is(ErrNotFound));
  auto kept = m->Get(t.id);
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(base::dumpJSON(toJSON(*kept)), base::dumpJSON(toJSON(t)));
  EXPECT_EQ(read(fileOf(t.id)), file);
  EXPECT_EQ(m->List()[0].updatedAt, t.updatedAt);

  fs::remove(fileOf(t.id).string() + ".tmp");
  // The same call succeeds once the obstacle is gone, so the failure left the manager usable.
  auto ok = m->SetSchedule(t.id, "m1", "Sân 3", 5);
  ASSERT_TRUE(ok.ok()) << ok.error().message();
  EXPECT_EQ(read(fileOf(t.id)), encodeFile(*ok));
}

TEST_F(ManagerTest, AFailedCreateKeepsNothing) {
  auto m = open();
  // The folder is swapped for a file after Open, so writing the new tournament fails below that
  // path and nothing may stay in memory.
  fs::remove_all(dir);
  write(dir, "the folder became a file");
  auto t = m->Create(testing::spec("list", 2));
  ASSERT_FALSE(t.ok());
  EXPECT_THAT(t.error().message(), HasSubstr("Not a directory"));
  EXPECT_TRUE(m->List().empty());
}

TEST_F(ManagerTest, ModelRefusalsComeBackUnchanged) {
  auto m = open();
  auto t = m->Create(testing::spec("list", 1));
  ASSERT_FALSE(t.ok());
  EXPECT_EQ(t.error().message(), "invalid: cần ít nhất 2 đội");
  // The model refuses a single entrant before anything is written, so the folder stays empty.
  EXPECT_TRUE(fs::is_empty(dir));
  Tournament ko = create(*m, "knockout", 2);
  auto r = m->AddMatch(ko.id, "e1", "e2", "", 0);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().is(ErrInvalid));
  // A refused change must not count as a save, so updatedAt stays where it was.
  EXPECT_EQ(m->Get(ko.id)->updatedAt, ko.updatedAt);
  auto st = m->Standings("ffff");
  ASSERT_FALSE(st.ok());
  EXPECT_TRUE(st.error().is(ErrNotFound));
}

// A new id is drawn again while it is taken in memory or by any file on disk,
// a damaged one included, so no file is ever written over another.
TEST_F(ManagerTest, NewIdsNeverTakeAnExistingName) {
  // The first create takes the a's. The second draws five minus one times: the a's are taken in
  // memory, the b's by a file on disk, "Not-Valid" breaks the id rule, and the c's are free.
  std::deque<std::string> ids = {"aaaaaaaaaa", "aaaaaaaaaa", "bbbbbbbbbb", "Not-Valid", "cccccccccc"};
  // Hands out one id per draw; the queue must hold enough of them, as front() needs a non-empty
  // deque.
  auto next = [&ids] {
    std::string id = ids.front();
    ids.pop_front();
    return id;
  };
  fs::create_directories(dir);
  write(fileOf("bbbbbbbbbb"), "damaged");
  auto m = open(next);
  EXPECT_EQ(create(*m, "list", 2).id, "aaaaaaaaaa");
  EXPECT_EQ(create(*m, "list", 2).id, "cccccccccc");
  // An empty queue shows that the refused ids were really drawn and turned down.
  EXPECT_TRUE(ids.empty());
  EXPECT_EQ(read(fileOf("bbbbbbbbbb")), "damaged");
}

TEST_F(ManagerTest, EverySaveMovesUpdatedAtAndTheListFollows) {
  auto m = open();
  Tournament a = create(*m, "knockout", 4);
  Tournament b = create(*m, "list", 2);
  EXPECT_GT(b.updatedAt, a.updatedAt);  // same clock reading, still ordered
  EXPECT_EQ(m->List()[0].id, b.id);

  // A change that finds nothing to change is still saved.
  m->Started(sport::Link{a.id, "m99"});
  auto after = m->Get(a.id);
  ASSERT_TRUE(after.ok());
  // The clock has not moved, yet the stamp goes past that of b: with equal readings a save takes a
  // time later than the newest one, which keeps the list in order of change.
  EXPECT_GT(after->updatedAt, b.updatedAt);
  EXPECT_EQ(read(fileOf(a.id)), encodeFile(*after));
  auto list = m->List();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, a.id);
  EXPECT_EQ(list[0].matches, 3);
  EXPECT_EQ(list[0].entrants, 4);

  clock += 60000;
  auto sched = m->AddMatch(b.id, "e1", "e2", "", 0);
  ASSERT_TRUE(sched.ok());
  // Once the clock is ahead of the stamps again, its reading is used as it is.
  EXPECT_EQ(sched->updatedAt, clock);
  EXPECT_EQ(m->List()[0].id, b.id);
}

TEST_F(ManagerTest, ListSummariesWithChampionAndEqualTimesById) {
  {
    auto m = open();
    create(*m, "knockout", 2);
    create(*m, "knockout", 2);
  }
  // Files edited to the same time: the list falls back to the id order.
  std::vector<std::string> ids;
  for (const auto& e : fs::directory_iterator(dir)) {
    auto t = decodeFile(read(e.path()));
    ASSERT_TRUE(t.ok());
    t->updatedAt = 5;
    write(e.path(), encodeFile(*t));
    ids.push_back(t->id);
  }
  // Folder iteration has no fixed order, so the ids are sorted to get the order the list should
  // fall back to.
  std::sort(ids.begin(), ids.end());
  auto m = open();
  auto list = m->List();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, ids[0]);
  EXPECT_EQ(list[1].id, ids[1]);

  // The second tournament in the list is chosen, so its move to the front can come only from the
  // new updatedAt.
  auto done = m->SetResult(ids[1], "m1", 0, 2, {}, "");
  ASSERT_TRUE(done.ok());
  list = m->List();
  EXPECT_EQ(list[0].id, ids[1]);
  EXPECT_EQ(list[0].done, 1);
  // The summary carries the entrant's name, not the id "e2".
  EXPECT_EQ(list[0].champion, "Đội 2");
  EXPECT_EQ(list[1].champion, "");
}

// Changes from several callers at once are serialised: none is lost, and the
// file ends as the memory does.
TEST_F(ManagerTest, ConcurrentChangesAreNeitherLostNorTorn) {
  auto m = open();
  // Eight entrants give four first-round matches, one for each thread.
  Tournament t = create(*m, "knockout", 8);
  constexpr int kThreads = 4, kRounds = 10;
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      for (int k = 0; k < kRounds; ++k) {
        // Each thread writes to its own match, so the end state is known: thread 2 leaves "Sân
        // 2-9" on m3. If two changes started from the same old copy, one thread's last court would
        // be missing.
        EXPECT_TRUE(m->SetSchedule(t.id, fmt::format("m{}", i + 1), fmt::format("Sân {}-{}", i, k), k).ok());
        // Reads run between the writes of the other threads and must find the tournament at any
        // moment.
        EXPECT_TRUE(m->Get(t.id).ok());
        EXPECT_EQ(m->List().size(), 1u);
      }
    });
  }
  for (auto& th : threads) th.join();
  auto final = m->Get(t.id);
  ASSERT_TRUE(final.ok());
  for (int i = 0; i < kThreads; ++i) EXPECT_EQ(final->matches[size_t(i)].court, fmt::format("Sân {}-{}", i, kRounds - 1));
  // Writing the files in another order than the changes in memory would leave an older state on
  // disk.
  EXPECT_EQ(read(fileOf(t.id)), encodeFile(*final));
}

TEST_F(ManagerTest, DeleteForgetsTheTournamentAndItsFile) {
  auto m = open();
  Tournament a = create(*m, "list", 2);
  Tournament b = create(*m, "list", 2);
  ASSERT_TRUE(m->Delete(a.id).ok());
  EXPECT_FALSE(fs::exists(fileOf(a.id)));
  EXPECT_FALSE(m->Get(a.id).ok());
  auto again = m->Delete(a.id);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().message(), "not found: tournament \"" + a.id + "\"");

  // Deleting a tournament whose file has vanished still succeeds, while an id the manager no
  // longer knows gives "not found".
  fs::remove(fileOf(b.id));  // already gone from disk
  EXPECT_TRUE(m->Delete(b.id).ok());
  EXPECT_TRUE(m->List().empty());
}

TEST_F(ManagerTest, MatchSetupOnlyForReadyOrLiveMatches) {
  auto m = open();
  // With three entrants, m1 is a bye for e1, m2 pairs e2 with e3, and m3 waits for the winner of
  // m2.
  Spec s = testing::spec("knockout", 3);
  s.entrants[1].players = {"Lan", "Huệ"};
  auto made = m->Create(s);
  ASSERT_TRUE(made.ok());
  const std::string id = made->id;

  struct Case {
    std::string match;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {"m1", "invalid: trận \"m1\" ở trạng thái \"bye\", không thể đưa lên bảng điểm"},
           {"m3", "invalid: trận \"m3\" ở trạng thái \"pending\", không thể đưa lên bảng điểm"},
           {"m9", "not found: match \"m9\""},
       }) {
    SCOPED_TRACE(c.match);
    auto r = m->MatchSetup(id, c.match);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), c.error);
  }
  EXPECT_TRUE(m->MatchSetup("nope", "m2").error().is(ErrNotFound));

  auto setup = m->MatchSetup(id, "m2");
  ASSERT_TRUE(setup.ok()) << setup.error().message();
  EXPECT_EQ(setup->teams[0].name, "Đội 2");
  EXPECT_THAT(setup->teams[0].players, ElementsAre("Lan", "Huệ"));
  EXPECT_EQ(setup->teams[1].name, "Đội 3");
  EXPECT_TRUE(setup->teams[1].club.empty());
  EXPECT_EQ(setup->config, made->config);
  // The link names tournament and match; the hooks get it back to find the match they concern.
  EXPECT_EQ(setup->link, (sport::Link{id, "m2"}));

  m->Started(setup->link);
  EXPECT_EQ(m->Get(id)->match("m2")->status, "live");
  EXPECT_TRUE(m->MatchSetup(id, "m2").ok());  // loading it again
  ASSERT_TRUE(m->SetResult(id, "m2", 2, 0, {}, "").ok());
  EXPECT_EQ(m->MatchSetup(id, "m2").error().message(),
            "invalid: trận \"m2\" ở trạng thái \"done\", không thể đưa lên bảng điểm");

  // A renamed entrant is loaded under its new name.
  ASSERT_TRUE(m->ClearResult(id, "m2").ok());
  ASSERT_TRUE(m->UpdateEntrant(id, "e3", "Đội Ba", {}).ok());
  // Names are looked up when the setup is asked for, not fixed when the tournament is made.
  EXPECT_EQ(m->MatchSetup(id, "m2")->teams[1].name, "Đội Ba");
}

TEST_F(ManagerTest, MatchSetupRefusesASlotNamingNoEntrant) {
  // The tournament has just e1 and e2. The file still loads; the unknown e9 is refused when the
  // match is to be set up.
  const std::string id = createEdited("roundrobin", 2, [](Tournament& t) { t.matches[0].b = "e9"; });
  auto m = open();
  auto r = m->MatchSetup(id, "m1");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "invalid: trận chưa đủ hai đội");
}

// The hooks without a store: statuses move, and the mended Reopened lets the
// live match go back when there is nothing left to reopen.
TEST_F(ManagerTest, ObserverHooks) {
  auto m = open();
  Tournament t = create(*m, "knockout", 4);
  const sport::Link m1{t.id, "m1"};

  m->Started(m1);
  EXPECT_EQ(m->Get(t.id)->match("m1")->status, "live");
  m->Released(m1);
  EXPECT_EQ(m->Get(t.id)->match("m1")->status, "ready");
  m->Started(m1);

  sport::State st;
  st.config.sport = "pickleball";
  // Wins counts games and score holds the points of the last game; the result for this sport must
  // come from wins.
  st.wins = {2, 1};
  st.score = {11, 9};
  st.games = {{{11, 5}, 0}, {{7, 11}, 1}, {{11, 9}, 0}};
  st.winner = 0;
  ASSERT_TRUE(m->Finished(m1, st).ok());
  Match done = *m->Get(t.id)->match("m1");
  EXPECT_EQ(done.status, "done");
  EXPECT_EQ(done.winner, "e1");
  EXPECT_THAT(done.result.score, ElementsAre(2, 1));  // games won, not the last game's points
  EXPECT_EQ(done.result.games, st.games);

  // A drawn knockout match cannot be recorded; the store shows the error.
  sport::State level = st;
  // Winner 0 or 1 names a side, and 2 stands for a draw, which a knockout cannot pass on to its
  // next match.
  level.winner = 2;
  auto drawn = m->Finished(sport::Link{t.id, "m2"}, level);
  ASSERT_FALSE(drawn.ok());
  EXPECT_EQ(drawn.error().message(), "invalid: loại trực tiếp không có trận hòa");
  EXPECT_TRUE(m->Finished(sport::Link{"gone", "m1"}, st).error().is(ErrNotFound));

  // Reopening undoes what Finished did: the match is live again, its winner is cleared and e1
  // leaves the final.
  ASSERT_TRUE(m->Reopened(m1).ok());
  Match reopened = *m->Get(t.id)->match("m1");
  EXPECT_EQ(reopened.status, "live");
  EXPECT_EQ(reopened.winner, "");
  EXPECT_EQ(m->Get(t.id)->match("m3")->a, "");

  // Nothing left to reopen: success, and nothing is touched.
  const int64_t stamp = m->Get(t.id)->updatedAt;
  // Three ways to have nothing to reopen: a match that is live, an unknown match and an unknown
  // tournament. The equal stamp below shows that none of them led to a save.
  EXPECT_TRUE(m->Reopened(m1).ok());
  EXPECT_TRUE(m->Reopened(sport::Link{t.id, "m42"}).ok());
  EXPECT_TRUE(m->Reopened(sport::Link{"0000000000", "m1"}).ok());
  EXPECT_EQ(m->Get(t.id)->updatedAt, stamp);

  // A winner that already played on cannot be taken back.
  ASSERT_TRUE(m->Finished(m1, st).ok());
  ASSERT_TRUE(m->SetResult(t.id, "m2", 2, 0, {}, "").ok());
  // Starting the final is enough to block the reopening; it needs no result.
  m->Started(sport::Link{t.id, "m3"});
  auto refused = m->Reopened(m1);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "invalid: không thể sửa: trận \"m3\" (Chung kết) phía sau đã thi đấu");
  EXPECT_EQ(m->Get(t.id)->match("m1")->status, "done");

  // A deleted tournament is ignored by Started and Released, without a log line.
  ASSERT_TRUE(m->Delete(t.id).ok());
  m->Started(m1);
  m->Released(m1);
  EXPECT_THAT(log(), Not(HasSubstr("tournament: ")));
}

TEST_F(ManagerTest, FinishedRecordsTheScoreWhereTheSportCountsIt) {
  auto m = open();
  Tournament t = create(*m, "roundrobin", 2, false, "football");
  sport::State st;
  st.config.sport = "football";
  st.score = {2, 2};
  // No games are counted here, so wins stays 0:0 and the recorded result must come from score,
  // 2:2.
  st.wins = {0, 0};
  st.winner = 2;
  ASSERT_TRUE(m->Finished(sport::Link{t.id, "m1"}, st).ok());
  Match done = *m->Get(t.id)->match("m1");
  EXPECT_TRUE(done.draw);
  EXPECT_THAT(done.result.score, ElementsAre(2, 2));
  auto rows = m->Standings(t.id);
  ASSERT_TRUE(rows.ok());
  // Each side gets one point for the draw, from the default pointsDraw.
  EXPECT_EQ((*rows)[0].points, 1);
  EXPECT_EQ((*rows)[1].points, 1);
}

}  // namespace
}  // namespace quarro::tournament
