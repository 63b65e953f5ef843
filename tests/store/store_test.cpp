/*
 * Drives a Store through commands and checks what comes back, what subscriber queues receive, what
 * match.json holds and which observer or hook calls are made. The first tests cover committing,
 * undo, refusal and threads; the middle ones plant file contents and reopen, since loading happens
 * in open(); the last ones attach an observer or a sport hook. Versions count the changes
 * committed since the store was opened, so many expected versions are simply the number of
 * effective commands so far.
 */
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "base/json.h"
#include "base/log.h"
#include "sport/json.h"
#include "store/json.h"
#include "store/fixture.h"

namespace quarro::store::testing {
namespace {

using sport::Command;

TEST_F(StoreTest, DefaultMatchWithoutFile) {
  open();
  Snapshot s = store->Snapshot();
  EXPECT_EQ(s.version, 0);
  // Equality with the test's clock shows that the store asks the injected function and not the
  // system clock.
  EXPECT_EQ(s.serverNow, now.load());
  EXPECT_EQ(s.sportName, "Pickleball");
  EXPECT_FALSE(s.canUndo);
  EXPECT_EQ(s.state.config.sport, "pickleball");
  EXPECT_EQ(s.state.config.format, "doubles");
  EXPECT_EQ(s.state.teams[0].name, "ĐỘI A");
  EXPECT_EQ(s.state.teams[1].name, "ĐỘI B");
  EXPECT_TRUE(s.state.teams[0].players.empty());
  // Doubles pickleball opens with the second server, so the call is both scores and then server
  // number 2.
  EXPECT_EQ(s.state.callout, "0-0-2");
  EXPECT_FALSE(std::filesystem::exists(file()));  // nothing written before the first change
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  // The mask drops the file-type bits. mkdtemp already makes the folder 0700, so this shows that
  // opening leaves its mode alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(StoreTest, OpenFailsOnlyWhenTheFolderCannotBeMade) {
  // A regular file stands where a parent folder is needed, so making "data" below it fails
  // whatever rights the user has.
  std::ofstream(dir / "plain") << "x";
  auto s = Store::Open(dir / "plain" / "data");
  EXPECT_FALSE(s.ok());
}

TEST_F(StoreTest, ApplyCommitsStampsWritesAndPublishes) {
  open();
  // A new subscription starts with an empty queue, so the first pop below must be this command's
  // snapshot.
  auto sub = store->Subscribe();
  now = 1'700'000'000'500;
  Snapshot s = apply(cmd("timeout", 1));
  EXPECT_EQ(s.version, 1);
  EXPECT_TRUE(s.canUndo);
  ASSERT_EQ(s.state.events.size(), 1u);
  EXPECT_EQ(s.state.events[0].at, 1'700'000'000'500);  // the store's clock stamps At
  EXPECT_EQ(s.serverNow, 1'700'000'000'500);

  auto got = sub.queue->tryPop();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ((*got)->version, 1);
  EXPECT_EQ((*got)->state, s.state);

  auto j = base::parseJSON(fileText());
  ASSERT_TRUE(j.ok());
  sport::State onDisk;
  ASSERT_TRUE(sport::fromJson((*j)["state"], onDisk).ok());
  EXPECT_EQ(onDisk, s.state);
  EXPECT_EQ((*j)["undo"].size(), 1u);
  struct stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The temporary file of the write must be gone once the command has returned.
  EXPECT_FALSE(std::filesystem::exists(dir / "match.json.tmp"));

  // Reopening reads back the same match; the version starts again at 0.
  std::string before = sport::encodeState(s.state);
  open();
  Snapshot again = store->Snapshot();
  EXPECT_EQ(again.version, 0);
  EXPECT_TRUE(again.canUndo);
  EXPECT_EQ(sport::encodeState(again.state), before);
}

// Pages and docks never wait for the disk: a subscriber hears of a change
// while the file still holds the one before, and the file has it by the time
// the command returns.
TEST_F(StoreTest, ChangesGoOutBeforeTheFileIsWritten) {
  open();
  apply(cmd("timeout", 1));
  std::string fileWhenHeard;
  auto sub = store->Subscribe();
  // The callback runs while the second command is being published, so it captures the file's text
  // at the moment a subscriber learns of the change.
  sub.queue->setNotify([&] { fileWhenHeard = fileText(); });
  Snapshot s = apply(cmd("timeout", 0));
  sub.queue->setNotify(nullptr);
  auto heard = base::parseJSON(fileWhenHeard);
  auto after = base::parseJSON(fileText());
  ASSERT_TRUE(heard.ok() && after.ok());
  // The first timeout left one undo entry on disk. The second was already published but not yet
  // saved when the callback read the file, so it saw one entry, and the finished command leaves
  // two.
  EXPECT_EQ((*heard)["undo"].size(), 1u);
  EXPECT_EQ((*after)["undo"].size(), 2u);
  sport::State onDisk;
  ASSERT_TRUE(sport::fromJson((*after)["state"], onDisk).ok());
  EXPECT_EQ(onDisk, s.state);
}

TEST_F(StoreTest, UndoBringsBackPlayButKeepsNamesClocksAndLabel) {
  open();
  Command label = cmd("set_label");
  label.label = "Bán kết 1";
  apply(label);
  Snapshot scored = apply(cmd("rally", 0));
  EXPECT_EQ(scored.state.score, (sport::Pair{1, 0}));
  Command names = cmd("set_names");
  names.teams = sport::Teams{};
  (*names.teams)[0].name = "Hà Nội";
  (*names.teams)[1].name = "Huế";
  apply(names);
  Command start = cmd("clock_start");
  start.clock = "timeout";
  apply(start);
  Command label2 = cmd("set_label");
  label2.label = "Chung kết";
  apply(label2);

  // Only the rally added a history entry; the names, clock and label commands after it did not.
  // One undo therefore takes the score from 1-0 to 0-0, while the later names, label and running
  // clock are carried over into the restored state.
  Snapshot u = apply(cmd("undo"));
  EXPECT_EQ(u.state.score, (sport::Pair{0, 0}));
  EXPECT_EQ(u.state.teams[0].name, "Hà Nội");
  EXPECT_EQ(u.state.label, "Chung kết");
  EXPECT_TRUE(u.state.FindClock("timeout")->running);
  // False here also shows that the label set before the rally added no entry of its own.
  EXPECT_FALSE(u.canUndo);
  // An undo is a change like the others: label, rally, names, clock, label and undo make 6.
  EXPECT_EQ(u.version, 6);

  auto sub = store->Subscribe();
  Snapshot nothing = apply(cmd("undo"));
  EXPECT_EQ(nothing.version, 6);
  EXPECT_EQ(nothing.state, u.state);
  EXPECT_EQ(sub.queue->size(), 0u);  // an empty undo publishes nothing
}

TEST_F(StoreTest, WhichCommandsKeepTheHistory) {
  open();
  apply(cmd("rally", 0));
  struct Case {
    const char* name;
    Command c;
    bool keeps;
  };
  Command clock = cmd("clock_set");
  clock.clock = "serve";
  clock.value = 5000;
  Command label = cmd("set_label");
  label.label = "x";
  Command names = cmd("set_names");
  // A default-constructed payload is enough, since the optional only has to be present; the same
  // command without it is refused.
  names.teams = sport::Teams{};
  Command profile = cmd("set_profile");
  profile.club = "CLB";
  Command squad = cmd("set_squad");
  squad.squad = sport::Squad{};
  Command config = cmd("set_config");
  config.config = sport::Config{};
  Command load = cmd("load_match");
  load.config = sport::Config{.sport = "pickleball"};
  load.teams = sport::Teams{};
  load.link = sport::Link{"t", "m"};
  // The rows marked false start the match over, so older entries would lead back into a match that
  // is gone. The other rows change things around play and leave the history usable.
  const std::vector<Case> cases = {
      {"clock", clock, true},        {"label", label, true},
      {"names", names, true},        {"profile", profile, true},
      {"squad", squad, true},        {"reset_match", cmd("reset_match"), false},
      {"set_config", config, false}, {"load_match", load, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round adds a fresh entry first, because a clearing command in an earlier row would
    // otherwise leave nothing to keep or lose.
    apply(serve(1));
    ASSERT_TRUE(store->Snapshot().canUndo);
    EXPECT_EQ(apply(c.c).canUndo, c.keeps);
  }
}

TEST_F(StoreTest, HistoryHolds200AndTheFile50) {
  open();
  // set_server is a rule-set command that is never refused, so each one is
  // one undo entry; the number records which command made the state.
  std::vector<sport::Server> made;
  // Team and number repeat every four commands: (1,1), (0,2), (1,2), (0,1). Neighbouring states
  // therefore differ, and a history that is one entry too long or too short ends on the wrong
  // server.
  for (int i = 1; i <= 201; i++) {
    Command c = cmd("set_server", i % 2);
    c.number = 1 + (i / 2) % 2;
    made.push_back(apply(c).state.server);
  }
  auto j = base::parseJSON(fileText());
  ASSERT_TRUE(j.ok());
  EXPECT_EQ((*j)["undo"].size(), 50u);

  Snapshot s;
  for (int i = 0; i < 200; i++) {
    s = apply(cmd("undo"));
    // The 201 commands saved the states before each of them, and the first of these was dropped.
    // The 200th undo, at i = 199, uses the last entry and lands on the state after command 1,
    // which is made[0].
    ASSERT_EQ(s.canUndo, i < 199);
  }
  // The oldest entry (the state before the first command) was dropped.
  EXPECT_EQ(s.state.server, made[0]);
  // Undo with no history succeeds but leaves the version where it was.
  EXPECT_EQ(apply(cmd("undo")).version, s.version);

  // A reopened store has only the 50 entries of the file.
  apply(serve(0));
  // With the serve above, 61 commands put more entries in memory than the file takes, so the count
  // after reopening shows the file's limit.
  for (int i = 0; i < 60; i++) apply(serve(i % 2));
  open();
  int undos = 0;
  // canUndo has to end this loop, because undo on an empty history is not refused.
  while (store->Snapshot().canUndo) {
    apply(cmd("undo"));
    undos++;
  }
  EXPECT_EQ(undos, 50);
}

TEST_F(StoreTest, RefusedCommandLeavesEverythingAlone) {
  open();
  apply(cmd("rally", 0));
  auto sub = store->Subscribe();
  Snapshot before = store->Snapshot();
  std::string fileBefore = fileText();

  Command longLabel = cmd("set_label");
  // One character past the limit of 40 that the expected message names.
  longLabel.label = std::string(41, 'a');
  Command badProfile = cmd("set_profile", 2);
  // Parsing accepts the null payload, so the refusal has to come from Apply. The next command
  // covers a payload that was never given.
  auto nullSquad = sport::parseCommand(R"({"type":"set_squad","team":0,"payload":null})");
  ASSERT_TRUE(nullSquad.ok());
  Command noPayload = cmd("set_squad");
  // Config and teams are filled in so that the absent link is the only reason to refuse.
  // loadUnknown copies this and adds a link, which leaves the unknown sport as its only reason.
  Command noLink = cmd("load_match");
  noLink.config = sport::Config{};
  noLink.teams = sport::Teams{};
  Command unknownSport = cmd("set_config");
  unknownSport.config = sport::Config{.sport = "chess"};
  Command loadUnknown = noLink;
  loadUnknown.link = sport::Link{"t", "m"};
  loadUnknown.config = sport::Config{.sport = "chess"};
  Command oneTeam = cmd("set_names");
  oneTeam.badTeams = true;
  Command noClock = cmd("clock_start");
  // The command is well formed; it is refused because the current match has no clock of that name.
  noClock.clock = "match";
  struct Case {
    const char* name;
    Command c;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"rally for side 2", cmd("rally", 2), "invalid command"},
      {"unknown type", cmd("kick"), "invalid command: \"kick\""},
      {"long label", longLabel, "invalid command: tên trận tối đa 40 ký tự"},
      {"profile of side 2", badProfile, "invalid command"},
      {"names without teams", cmd("set_names"), "invalid command"},
      {"teams that are not two", oneTeam, "invalid command"},
      {"squad null", *nullSquad, "invalid command"},
      {"squad absent", noPayload, "invalid command"},
      {"load without link", noLink, "invalid command"},
      {"config without config", cmd("set_config"), "invalid command"},
      {"config of an unknown sport", unknownSport, "unknown sport \"chess\""},
      {"load of an unknown sport", loadUnknown, "unknown sport \"chess\""},
      {"clock the match lacks", noClock, "invalid command"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Moving the clock makes a stray stamp visible: a refused command that still recorded an event
    // would no longer compare equal to the state before.
    now += 1000;
    base::Error e = refuse(c.c);
    EXPECT_EQ(e.message(), c.want);
    Snapshot after = store->Snapshot();
    EXPECT_EQ(after.version, before.version);
    EXPECT_EQ(after.state, before.state);
    EXPECT_EQ(after.canUndo, before.canUndo);
    EXPECT_EQ(fileText(), fileBefore);
    EXPECT_EQ(sub.queue->size(), 0u);
  }
  // The history is untouched too: one undo goes back to the start.
  Snapshot u = apply(cmd("undo"));
  EXPECT_EQ(u.state.score, (sport::Pair{0, 0}));
  EXPECT_FALSE(u.canUndo);
}

TEST_F(StoreTest, SlowSubscriberNeverHoldsUpApply) {
  open();
  auto slow = store->Subscribe();  // never read while commands go in
  // Cancelling leaves the queue object readable, so the test can check that none of the 100
  // commands reached it.
  auto cancelled = store->Subscribe();
  cancelled.cancel();
  for (int i = 0; i < 100; i++) apply(serve(i % 2));
  EXPECT_EQ(slow.queue->size(), kSubscriberBuffer);
  EXPECT_EQ(cancelled.queue->size(), 0u);
  // The full queue dropped its oldest snapshots: the reader ends on the current one.
  int64_t last = 0;
  while (auto s = slow.queue->tryPop()) last = (*s)->version;
  // 100 accepted commands end on version 100. A queue that turned away new snapshots when full
  // would end on an earlier one.
  EXPECT_EQ(last, 100);
  EXPECT_EQ(last, store->Snapshot().version);
}

TEST_F(StoreTest, ConcurrentCommandsAndReaders) {
  open();
  auto sub = store->Subscribe();
  std::atomic<bool> done{false};
  // The reader polls snapshots and also drains a queue, so both ways of reading run against the
  // writers. Queued versions start at 1 because the subscription was made before the first
  // command.
  std::thread reader([&] {
    int64_t last = 0;
    while (!done) {
      Snapshot s = store->Snapshot();
      EXPECT_GE(s.version, last);  // versions never go back
      last = s.version;
      while (auto q = sub.queue->tryPop()) EXPECT_GE((*q)->version, 1);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  std::vector<std::thread> writers;
  // w is copied into each thread, because the loop variable moves on while the thread runs. Four
  // writers with 25 commands each give the version of 100 expected below.
  for (int w = 0; w < 4; w++)
    writers.emplace_back([&, w] {
      for (int i = 0; i < 25; i++) (void)store->Apply(serve(w % 2));
    });
  for (auto& t : writers) t.join();
  // The flag is set after the writers have joined, so the reader stays active through all the
  // writing. Joining it too leaves no other thread running when the memory and file are compared.
  done = true;
  reader.join();
  Snapshot s = store->Snapshot();
  // serve is never refused, so a lower number would mean that an update was lost or two commands
  // shared a version.
  EXPECT_EQ(s.version, 100);
  auto j = base::parseJSON(fileText());
  ASSERT_TRUE(j.ok());
  sport::State onDisk;
  ASSERT_TRUE(sport::fromJson((*j)["state"], onDisk).ok());
  EXPECT_EQ(onDisk, s.state);
  EXPECT_EQ((*j)["undo"].size(), kUndoInFile);
}

TEST_F(StoreTest, SnapshotJSON) {
  open();
  Snapshot s = store->Snapshot();
  base::Json j = toJson(s);
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  // Comparing vectors checks the order of the keys as well as their presence.
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "serverNow", "sportName", "state", "canUndo"}));
  // syncError appears in the JSON just when it is not empty, and then it stands before state.
  s.syncError = "x";
  keys.clear();
  j = toJson(s);
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "serverNow", "sportName", "syncError", "state", "canUndo"}));
  // The direct encoder must give the same text as dumping toJson, here with syncError and below
  // without it, so the two routes cannot drift apart.
  EXPECT_EQ(encodeSnapshot(s), base::dumpJSON(j));
  s.syncError.clear();
  s.canUndo = true;
  EXPECT_EQ(encodeSnapshot(s), base::dumpJSON(toJson(s)));
  // The 56 bytes end inside the sport name. They pin output without spaces and a time written as a
  // plain integer.
  EXPECT_EQ(encodeSnapshot(s).substr(0, 56), R"({"version":0,"serverNow":1700000000000,"sportName":"Pick)");
}

// ---- loading match.json ----

std::string wrapped(const std::string& state, const std::string& undo = "[]") {
  // Both arguments are pasted in as raw JSON text, so a case can pass null or a broken part.
  return "{\"state\":" + state + ",\"undo\":" + undo + "}";
}

TEST_F(StoreTest, LoadingTheFile) {
  open();
  Command label = cmd("set_label");
  label.label = "Trận 3";
  apply(label);
  apply(cmd("rally", 0));
  sport::State good = store->Snapshot().state;
  std::string goodText = sport::encodeState(good);
  // Each altered state is a copy of the good one with a single change, so a rejected file has one
  // cause.
  sport::State noServe = good;
  // This relies on the serve clock being last in the list; its case expects loading to put the
  // clock back.
  noServe.clocks.pop_back();
  sport::State fake = good;
  fake.config.sport = "chess";
  sport::State badSide = good;
  badSide.server.team = 5;
  sport::State badWinner = good;
  // The game's score of 11-0 is plausible, but sides are 0 and 1, so 4 cannot name its winner.
  badWinner.games.push_back({{11, 0}, 4});
  store.reset();

  struct Case {
    const char* name;
    std::string text;
    bool kept;      // the file's match is taken
    int undo;       // entries of history read
    bool damaged;   // moved aside on the first write
  };
  // The rows set the rule for history: a null or absent one counts as empty, but a single bad
  // entry rejects the whole file, even when its current state is good.
  const std::vector<Case> cases = {
      {"current form", wrapped(goodText, "[" + goodText + "]"), true, 1, false},
      {"null history", wrapped(goodText, "null"), true, 0, false},
      {"older bare state", goodText, true, 0, false},
      {"serve clock restored", wrapped(sport::encodeState(noServe)), true, 0, false},
      {"unregistered sport", wrapped(sport::encodeState(fake)), false, 0, true},
      {"unregistered bare state", sport::encodeState(fake), false, 0, true},
      {"server side out of range", wrapped(sport::encodeState(badSide)), false, 0, true},
      {"game winner out of range", sport::encodeState(badWinner), false, 0, true},
      {"history entry out of range", wrapped(goodText, "[" + sport::encodeState(badSide) + "]"), false, 0, true},
      {"history of an unknown sport", wrapped(goodText, "[" + sport::encodeState(fake) + "]"), false, 0, true},
      {"truncated", goodText.substr(0, goodText.size() / 2), false, 0, true},
      {"empty", "", false, 0, true},
      {"not an object", "[1,2,3]", false, 0, true},
      {"wrong type inside", wrapped(R"({"config":{"sport":"pickleball"},"score":"1-0"})"), false, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy left by the previous case would make the check for a damaged file below meaningless.
    std::filesystem::remove(dir / "match.json.damaged");
    // The previous case's store is still held here. open() closes it before reading, and closing
    // must not write over the planted text.
    ASSERT_TRUE(base::writeFileAtomic(file(), c.text).ok());
    open();
    Snapshot s = store->Snapshot();
    if (c.kept) {
      EXPECT_EQ(s.state.label, "Trận 3");
      EXPECT_EQ(s.state.score, (sport::Pair{1, 0}));
      EXPECT_NE(s.state.FindClock("serve"), nullptr);
      EXPECT_EQ(s.canUndo, c.undo > 0);
    } else {
      // A rejected file gives the same default match as no file at all, so the label and score it
      // held must not show through.
      EXPECT_EQ(s.state.label, "");
      EXPECT_EQ(s.state.teams[0].name, "ĐỘI A");
      EXPECT_EQ(s.state.teams[1].name, "ĐỘI B");
      EXPECT_EQ(s.state.config.sport, "pickleball");
      EXPECT_FALSE(s.canUndo);
    }
    // Nothing is written until the first change; then a damaged file is kept aside.
    EXPECT_EQ(fileText(), c.text);
    // serve works on the loaded match and on the default one alike. It causes the first save,
    // which moves a damaged file aside before the new one takes its place.
    apply(serve(1));
    EXPECT_EQ(std::filesystem::exists(dir / "match.json.damaged"), c.damaged);
    if (c.damaged) {
      EXPECT_EQ(*base::readFile(dir / "match.json.damaged"), c.text);
    }
    EXPECT_TRUE(sport::parseState(fileText()).ok() || base::parseJSON(fileText()).ok());
  }
}

TEST_F(StoreTest, WriteFailuresAreLoggedOnceAndTheCommandStands) {
  // The log lies beside the store's folder under the same unique name, out of reach of TearDown's
  // cleanup, so the test deletes it itself.
  auto logPath = dir.parent_path() / (dir.filename().string() + ".log");
  open();
  ASSERT_TRUE(base::log::openFile(logPath).ok());
  base::log::setStdout(false);
  // A folder where the temporary file should go makes every write fail, even for root.
  std::filesystem::create_directory(dir / "match.json.tmp");
  for (int i = 0; i < 3; i++) {
    Snapshot s = apply(cmd("rally", 0));
    EXPECT_EQ(s.version, i + 1);
  }
  EXPECT_FALSE(std::filesystem::exists(file()));
  std::filesystem::remove(dir / "match.json.tmp");
  // With the blocking folder gone, this save writes the whole current state. The file therefore
  // catches up on the three rallies whose writes failed, as the comparison at the end shows.
  Snapshot s = apply(cmd("rally", 0));
  base::log::closeFile();
  base::log::setStdout(true);
  std::string log = *base::readFile(logPath);
  std::filesystem::remove(logPath);
  size_t lines = 0;
  // Three writes failed, yet one line is expected. Starting each search at p + 1 steps past the
  // match just counted.
  for (size_t p = log.find("store: writing"); p != std::string::npos; p = log.find("store: writing", p + 1)) lines++;
  EXPECT_EQ(lines, 1u) << log;
  EXPECT_NE(log.find("match.json.tmp"), std::string::npos) << log;
  auto onDisk = base::parseJSON(fileText());
  ASSERT_TRUE(onDisk.ok());
  sport::State st;
  ASSERT_TRUE(sport::fromJson((*onDisk)["state"], st).ok());
  EXPECT_EQ(st, s.state);
}

// ---- observer and sport hook ----

class RecordingObserver : public Observer {
 public:
  // The call is recorded before the flag is checked, so the list also shows calls that were
  // answered with an error.
  base::Status Finished(const sport::Link& l, const sport::State& st) override {
    calls.push_back("finished " + l.match + " " + std::to_string(st.winner));
    if (failFinished) return base::Error::make(base::Kind{"tournament"}, "disk full");
    return {};
  }
  void Released(const sport::Link& l) override { calls.push_back("released " + l.match); }
  base::Status Reopened(const sport::Link& l) override {
    calls.push_back("reopened " + l.match);
    if (failReopened) return base::Error::make(base::ErrInvalid, "next round already played");
    return {};
  }
  void Started(const sport::Link& l) override { calls.push_back("started " + l.match); }

  std::vector<std::string> calls;
  // The two failures weigh differently: an error from Finished leaves the result committed and
  // fills syncError, while an error from Reopened refuses the undo.
  bool failFinished = false;
  bool failReopened = false;
};

// The fake sport is the default because its "win" command decides a match in one step.
Command load(const std::string& match, const std::string& sportId = "zfake") {
  Command c = cmd("load_match");
  c.config = sport::Config{.sport = sportId};
  c.teams = sport::Teams{};
  (*c.teams)[0].name = "A";
  (*c.teams)[1].name = "B";
  c.link = sport::Link{"cup", match};
  return c;
}

TEST_F(StoreTest, ObserverFollowsTheLinkedMatch) {
  open();
  RecordingObserver obs;
  store->SetObserver(&obs);
  apply(load("m1"));
  apply(cmd("point", 0));
  Snapshot won = apply(cmd("win", 0));
  EXPECT_EQ(won.state.winner, 0);
  // FakeRules still takes points after a win, which gives a change that leaves the winner at 0.
  apply(cmd("point", 1));  // still decided: no second Finished
  EXPECT_EQ(obs.calls, (std::vector<std::string>{"started m1", "finished m1 0"}));

  obs.calls.clear();
  obs.failReopened = true;
  apply(cmd("undo"));  // back to the winning state: still decided, nothing to ask
  EXPECT_TRUE(obs.calls.empty());
  Snapshot before = store->Snapshot();
  // This undo would go from winner 0 to the undecided state before the win, so the observer is
  // asked first. Its error refuses the command, and the message joins the error's kind and its
  // detail.
  base::Error e = refuse(cmd("undo"));
  EXPECT_EQ(e.message(), "invalid: next round already played");
  EXPECT_EQ(obs.calls, (std::vector<std::string>{"reopened m1"}));
  EXPECT_EQ(store->Snapshot().version, before.version);
  EXPECT_EQ(store->Snapshot().state, before.state);
  obs.failReopened = false;
  obs.calls.clear();
  // The same undo now goes through, so the refused attempt did not use up its history entry.
  Snapshot reopened = apply(cmd("undo"));
  EXPECT_EQ(reopened.state.winner, -1);
  EXPECT_EQ(obs.calls, (std::vector<std::string>{"reopened m1"}));

  obs.calls.clear();
  // The undo left m1 undecided, so loading m2 releases it first and only then announces the new
  // match.
  apply(load("m2"));
  EXPECT_EQ(obs.calls, (std::vector<std::string>{"released m1", "started m2"}));
}

TEST_F(StoreTest, FailedResultIsShownUntilTheNextSuccess) {
  open();
  RecordingObserver obs;
  obs.failFinished = true;
  store->SetObserver(&obs);
  base::log::setStdout(false);
  apply(load("m1"));
  Snapshot s = apply(cmd("win", 1));
  base::log::setStdout(true);
  EXPECT_EQ(s.state.winner, 1);  // the result stays committed
  // The text has three parts: the store's own words, the error's kind "tournament" and its detail
  // "disk full".
  EXPECT_EQ(s.syncError, "không ghi được kết quả vào giải đấu: tournament: disk full");
  EXPECT_EQ(toJson(s)["syncError"], s.syncError);
  obs.failFinished = false;
  // Going back to undecided makes the next win a new decision. Finished is called again, and its
  // success clears the message.
  apply(cmd("undo"));
  Snapshot ok = apply(cmd("win", 1));
  EXPECT_EQ(ok.syncError, "");
}

TEST_F(StoreTest, ReleasedOnlyWhileUndecided) {
  open();
  RecordingObserver obs;
  store->SetObserver(&obs);
  apply(load("m1"));
  apply(cmd("win", 0));
  // This drops the started and finished entries, so the empty list below speaks for set_config
  // alone.
  obs.calls.clear();
  Command cfg = cmd("set_config");
  cfg.config = sport::Config{.sport = "pickleball"};
  apply(cfg);  // a finished match leaves its tournament without a release
  EXPECT_TRUE(obs.calls.empty());
  // reset_match keeps the link: nothing to tell.
  apply(load("m3"));
  obs.calls.clear();
  apply(cmd("reset_match"));
  EXPECT_TRUE(obs.calls.empty());
  EXPECT_EQ(store->Snapshot().state.link, (sport::Link{"cup", "m3"}));
}

TEST_F(StoreTest, SportHookOnSportChange) {
  open();
  std::vector<std::pair<std::string, std::string>> calls;
  // The hook gets the config before the change and then the one after it.
  store->SetSportHook([&](const sport::Config& a, const sport::Config& b) { calls.emplace_back(a.sport, b.sport); });
  Command same = cmd("set_config");
  same.config = sport::Config{.gameTo = 15};  // empty sport: the current one
  Snapshot s = apply(same);
  EXPECT_EQ(s.state.config.gameTo, 15);
  EXPECT_EQ(s.state.config.sport, "pickleball");
  // Changing gameTo to 15 keeps the sport, so the hook stays silent; it follows the sport, not
  // every config change.
  EXPECT_TRUE(calls.empty());
  Command other = cmd("set_config");
  other.config = sport::Config{.sport = "zfake"};
  s = apply(other);
  EXPECT_EQ(s.sportName, "Fake");
  EXPECT_EQ(calls, (std::vector<std::pair<std::string, std::string>>{{"pickleball", "zfake"}}));
  EXPECT_EQ(s.state.teams[0].name, "ĐỘI A");  // set_config keeps both teams
}

TEST_F(StoreTest, ResetMatchNumbersTheNextMatch) {
  open();
  Command label = cmd("set_label");
  label.label = "Trận 3";
  apply(label);
  EXPECT_EQ(apply(cmd("reset_match")).state.label, "Trận 3");  // not finished
  // Switching to the fake sport lets a single command finish the match. The label stays through
  // the switch, so the reset below still has a number to raise.
  Command cfg = cmd("set_config");
  cfg.config = sport::Config{.sport = "zfake"};
  apply(cfg);
  apply(cmd("point", 1));
  apply(cmd("win", 1));
  Snapshot s = apply(cmd("reset_match"));
  // The match was decided this time, so the number at the end of the label goes from 3 to 4. The
  // earlier reset, on an undecided match, left it at 3.
  EXPECT_EQ(s.state.label, "Trận 4");
  EXPECT_EQ(s.state.winner, -1);
  EXPECT_EQ(s.state.score, (sport::Pair{0, 0}));
  EXPECT_FALSE(s.canUndo);
}

}  // namespace
}  // namespace quarro::store::testing
