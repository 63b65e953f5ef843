/*
 * Runs a real Manager on a temporary folder with a clock the tests move by hand, and checks its
 * answers, its library.json, its assets folder and what subscribers receive. A successful change
 * writes the library, raises the version by one and publishes a snapshot; a refused one must leave
 * no trace, which the Unchanged helper compares before and after. The tests go from opening and
 * repairing a library, through refusals, failed writes and uploads, to the player and to changes
 * made from several threads. Several of them reopen the same folder to see what was really stored.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "base/json.h"
#include "helpers.h"
#include "sponsor/codec.h"
#include "sponsor/manager.h"

namespace quarro::sponsor {
namespace {
using namespace quarro::sponsor::testing;
using Ids = std::vector<std::string>;

// Opens managers on the test's own folder. The create and upload helpers record a failure and
// return an empty string, so a test can go on with the rest of its checks.
class ManagerTest : public TempDirTest {
 protected:
  std::unique_ptr<Manager> open() {
    // The manager asks this lambda for the time, so moving the clock moves the manager's time. The
    // lambda holds the fixture's this pointer, so a manager must not outlive its test.
    auto m = Manager::Open(dir, [this] { return clock.load(); });
    EXPECT_TRUE(m.ok()) << m.error().message();
    return m.ok() ? std::move(*m) : nullptr;
  }
  fs::path file() const { return dir / "library.json"; }
  std::string fileText() const {
    auto r = base::readFile(file());
    // The marker makes a missing or unreadable file differ from an empty one in a comparison.
    return r.ok() ? *r : std::string("<missing>");
  }
  std::string create(Manager& m, std::string name) {
    auto r = m.Create(name);
    EXPECT_TRUE(r.ok()) << r.error().message();
    return r.ok() ? r->id : std::string();
  }
  std::string upload(Manager& m, const std::string& id, const std::string& kind, const std::string& fixtureName) {
    std::string bytes = fixtureBytes(fixtureName);
    StringReader r(bytes);
    auto s = m.SetAsset(id, kind, r);
    EXPECT_TRUE(s.ok()) << s.error().message();
    if (!s.ok()) return {};
    // The stored name is random, so it is taken from the answer by looking up the sponsor that was
    // changed.
    for (const auto& v : s->sponsors) {
      if (v.sponsor.id == id) return kind == "logo" ? v.sponsor.logoFile : v.sponsor.videoFile;
    }
    return {};
  }

  // Milliseconds, as the banner tests show by adding 60000 for 60 seconds. It is atomic because
  // some tests call the manager from several threads.
  std::atomic<int64_t> clock{1'700'000'000'000};
};

// What must hold after a refused change: the same answer, file and version,
// and nothing published.
struct Unchanged {
  // Build it after the setup and just before the call that should be refused: the subscription
  // starts here, so earlier changes do not count. The compared JSON contains serverNow, so the
  // clock must stand still until check().
  Unchanged(Manager& m, const fs::path& dir)
      : m(m), dir(dir), sub(m.Subscribe()), before(base::dumpJSON(toJSON(m.Snapshot()))),
        file(base::readFile(dir / "library.json").ok() ? *base::readFile(dir / "library.json") : "<missing>"),
        assets(listing(dir / "assets")) {}
  ~Unchanged() { sub.cancel(); }
  void check() {
    EXPECT_EQ(base::dumpJSON(toJSON(m.Snapshot())), before);
    auto now = base::readFile(dir / "library.json");
    EXPECT_EQ(now.ok() ? *now : "<missing>", file);
    // Comparing the names also catches a temporary upload left behind and a stored file removed
    // too early.
    EXPECT_EQ(listing(dir / "assets"), assets);
    EXPECT_EQ(sub.queue->size(), 0u) << "a refused change publishes nothing";
  }
  // Held by reference, and the destructor cancels the subscription, so the manager must live
  // longer than this object.
  Manager& m;
  fs::path dir;
  base::Subscription<sponsor::Snapshot> sub;
  std::string before, file;
  std::set<std::string> assets;
};

TEST_F(ManagerTest, FirstStartHasDefaultsAndWritesOnFirstChange) {
  auto m = open();
  auto s = m->Snapshot();
  EXPECT_EQ(s.version, 0);
  EXPECT_EQ(s.serverNow, clock.load());
  EXPECT_EQ(s.settings, DefaultSettings());
  EXPECT_TRUE(s.sponsors.empty());
  EXPECT_EQ(s.player, Player{});
  // Opening creates the assets folder but no library, so a folder that was merely opened has no
  // library.json.
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_TRUE(fs::is_directory(dir / "assets"));
  struct stat st {};
  ASSERT_EQ(::stat((dir / "assets").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  auto r = m->Create("  Bia Sài Gòn ");
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(validID(r->id));
  // The letter s and ten hex digits.
  EXPECT_EQ(r->id.size(), 11u);
  EXPECT_EQ(r->snapshot.version, 1);
  ASSERT_TRUE(fs::exists(file()));
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The whole text is compared, which fixes the key order, the indent of one space, the trimmed
  // name in plain UTF-8 and the absence of a newline at the end. The version is not stored.
  EXPECT_EQ(fileText(),
            "{\n \"settings\": {\n  \"position\": \"bottom-right\",\n  \"scalePct\": 20,\n  \"opacityPct\": 100,\n"
            "  \"transition\": \"fade\",\n  \"bannerAuto\": true,\n  \"bannerSeconds\": 10,\n  \"videoAuto\": true,\n"
            "  \"videoSound\": true\n },\n \"sponsors\": [\n  {\n   \"id\": \"" + r->id + "\",\n"
            "   \"name\": \"Bia Sài Gòn\",\n   \"enabled\": true,\n   \"logoFile\": \"\",\n   \"videoFile\": \"\"\n  }\n"
            " ],\n \"player\": {\n  \"mode\": \"off\",\n  \"playlist\": [],\n  \"index\": 0,\n  \"generation\": 0,\n"
            "  \"startedAt\": 0,\n  \"audioBlocked\": false\n }\n}");
  EXPECT_FALSE(fs::exists(dir / "library.json.tmp"));
}

TEST_F(ManagerTest, SnapshotJSONKeysAndAssetAddresses) {
  auto m = open();
  auto id = create(*m, "A");
  auto logo = upload(*m, id, "logo", "tiny.png");
  auto j = toJSON(m->Snapshot());
  // The keys are collected in the object's own order, so the comparison checks the order as well
  // as the names.
  Ids keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (Ids{"version", "serverNow", "settings", "sponsors", "player", "bannerPlaylist", "videoPlaylist",
                       "current"}));
  // The addresses are derived from the file names and appear in the answer, not in library.json.
  // Without a file the address is an empty string rather than a bare folder path.
  EXPECT_EQ(base::dumpJSON(j["sponsors"][0]),
            "{\"id\":\"" + id + "\",\"name\":\"A\",\"enabled\":true,\"logoFile\":\"" + logo +
                "\",\"videoFile\":\"\",\"logoUrl\":\"/assets/sponsors/" + logo + "\",\"videoUrl\":\"\"}");
  EXPECT_EQ(base::dumpJSON(j["videoPlaylist"]), "[]");
  EXPECT_EQ(j["current"], "");
}

TEST_F(ManagerTest, ChangesSurviveAReopenAndTheVersionStartsAgain) {
  std::string a, b;
  {
    auto m = open();
    a = create(*m, "A");
    b = create(*m, "B");
    // B is disabled before the banner starts, so the stored playlist holds A alone.
    ASSERT_TRUE(m->Update(b, std::nullopt, false).ok());
    ASSERT_TRUE(m->Play("banner_start").ok());
  }
  auto m = open();
  auto s = m->Snapshot();
  // The version counts changes since this manager was opened, so it is 0 again although the
  // content is the stored one.
  EXPECT_EQ(s.version, 0);
  ASSERT_EQ(s.sponsors.size(), 2u);
  EXPECT_FALSE(s.sponsors[1].sponsor.enabled);
  EXPECT_EQ(s.player.mode, "banner");
  EXPECT_EQ(s.player.playlist, Ids{a});
  EXPECT_EQ(s.current, a);
}

TEST_F(ManagerTest, LoadRepairsABadLibrary) {
  auto write = [&](const std::string& text) { ASSERT_TRUE(base::writeFileInPlace(file(), text)); };
  // Valid values that differ from the defaults, so the defaults flag can tell whether loading kept
  // them or replaced them.
  const std::string settings = R"("settings":{"position":"center","scalePct":30,"opacityPct":80,"transition":"slide",)"
                               R"("bannerAuto":false,"bannerSeconds":15,"videoAuto":false,"videoSound":false})";
  struct Case {
    const char* name;
    std::string text;
    Ids ids;             // kept sponsors in order
    std::string logo0;   // first kept sponsor's logo after repair
    std::string mode;    // player mode after repair
    int64_t generation;  // player generation after repair
    bool defaults;       // settings fell back to the defaults
  };
  // A player that does not fit is turned off and its generation raised by one, so 41 becomes 42,
  // and an absent player goes from 0 to 1. One bad setting discards the whole group: a scale of 3
  // also loses the valid "center". Sponsors are repaired one field at a time. A stored file name
  // is judged by its pattern alone, as the good name stays although no such file exists in the
  // assets folder.
  std::vector<Case> cases = {
      {"duplicate ids keep the first",
       "{" + settings + R"(,"sponsors":[{"id":"s1","name":"first"},{"id":"s1","name":"second"},{"id":"s2","name":"x"}]})",
       {"s1", "s2"}, "", "off", 1, false},
      {"bad ids are dropped",
       "{" + settings + R"(,"sponsors":[{"id":"sA1","name":"caps"},{"id":"s","name":"bare"},{"id":"x1"},{"id":"s9"}]})",
       {"s9"}, "", "off", 1, false},
      {"settings out of range all take defaults",
       R"({"settings":{"position":"center","scalePct":3,"opacityPct":80,"transition":"slide","bannerSeconds":15},"sponsors":[]})",
       {}, "", "off", 1, true},
      {"file names outside the pattern are cleared",
       "{" + settings + R"(,"sponsors":[{"id":"s1","logoFile":"../../etc/passwd","videoFile":"0123456789abcdef.mp4"},)"
                        R"({"id":"s2","logoFile":"0123456789ABCDEF.png"}]})",
       {"s1", "s2"}, "", "off", 1, false},
      {"a good stored name stays",
       "{" + settings + R"(,"sponsors":[{"id":"s1","logoFile":"0123456789abcdef.png"}]})", {"s1"},
       "0123456789abcdef.png", "off", 1, false},
      {"a player naming a dropped sponsor turns off",
       "{" + settings + R"(,"sponsors":[{"id":"s1"},{"id":"S2"}],"player":{"mode":"banner","playlist":["s1","S2"],)"
                        R"("index":0,"generation":41,"startedAt":5}})",
       {"s1"}, "", "off", 42, false},
      {"an index past the playlist turns off",
       "{" + settings + R"(,"sponsors":[{"id":"s1"}],"player":{"mode":"video","playlist":["s1"],"index":1,"generation":7}})",
       {"s1"}, "", "off", 8, false},
      {"an unknown mode turns off",
       "{" + settings + R"(,"sponsors":[{"id":"s1"}],"player":{"mode":"paused","playlist":["s1"],"generation":7}})",
       {"s1"}, "", "off", 8, false},
      {"a fitting player stays",
       "{" + settings + R"(,"sponsors":[{"id":"s1"},{"id":"s2"}],"player":{"mode":"banner","playlist":["s2","s1"],)"
                        R"("index":1,"generation":7,"startedAt":5,"extra":true}})",
       {"s1", "s2"}, "", "banner", 7, false},
      {"absent keys and unknown keys", R"({"future":{"x":1}})", {}, "", "off", 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case overwrites the library of the one before; the manager of that case is already gone
    // at the end of its loop body.
    write(c.text);
    auto m = open();
    ASSERT_TRUE(m);
    auto s = m->Snapshot();
    Ids ids;
    for (const auto& v : s.sponsors) ids.push_back(v.sponsor.id);
    EXPECT_EQ(ids, c.ids);
    if (!s.sponsors.empty()) {
      EXPECT_EQ(s.sponsors[0].sponsor.logoFile, c.logo0);
    }
    // This case needs two checks the table has no columns for: the good clip name beside a bad
    // logo name stays, and the second sponsor is repaired too.
    if (std::string(c.name) == "file names outside the pattern are cleared") {
      EXPECT_EQ(s.sponsors[0].sponsor.videoFile, "0123456789abcdef.mp4");
      EXPECT_EQ(s.sponsors[1].sponsor.logoFile, "");
    }
    EXPECT_EQ(s.player.mode, c.mode);
    EXPECT_EQ(s.player.generation, c.generation);
    if (c.mode == "off") {
      EXPECT_TRUE(s.player.playlist.empty());
      EXPECT_EQ(s.player.startedAt, 0);
    }
    EXPECT_EQ(s.settings == DefaultSettings(), c.defaults);
    EXPECT_EQ(fileText(), c.text) << "the repaired form is written only with the next change";
  }
}

TEST_F(ManagerTest, CorruptOrUnreadableLibraryStopsTheStart) {
  struct Case {
    const char* name;
    std::string text;
  };
  // These are wrong in syntax or type, and the start fails. Values of the right type that are
  // merely out of range are repaired instead, as in the test above.
  std::vector<Case> cases = {
      {"not json", "{\"settings\": "},
      {"trailing data", "{} {}"},
      {"sponsors not a list", R"({"sponsors":5})"},
      {"a name that is a number", R"({"sponsors":[{"id":"s1","name":7}]})"},
      {"a fractional index", R"({"player":{"index":1.5}})"},
      {"a list at the top", "[]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(base::writeFileInPlace(file(), c.text));
    auto m = Manager::Open(dir);
    ASSERT_FALSE(m.ok());
    EXPECT_TRUE(base::startsWith(m.error().message(), "sponsor library is corrupt: ")) << m.error().message();
    // The refused file stays as it was, so its content is not lost.
    EXPECT_EQ(fileText(), c.text);
  }
  fs::remove(file());
  // A folder in the library's place exists but cannot be read as a file. That must give a
  // different error, not a claim that the content is corrupt. The file of the last case has to go
  // first, or the name would be taken.
  fs::create_directory(file());
  auto m = Manager::Open(dir);
  ASSERT_FALSE(m.ok());
  EXPECT_FALSE(base::startsWith(m.error().message(), "sponsor library is corrupt")) << m.error().message();
}

TEST_F(ManagerTest, OpenRemovesCutOffUploadsOnly) {
  ASSERT_TRUE(base::makeDirs(dir / "assets"));
  ASSERT_TRUE(base::writeFileInPlace(dir / "assets" / "upload-123abc.tmp", "half"));
  ASSERT_TRUE(base::writeFileInPlace(dir / "assets" / "0123456789abcdef.png", "kept"));
  ASSERT_TRUE(base::writeFileInPlace(dir / "assets" / "notes.txt", "kept"));
  auto m = open();
  // The names decide: an upload-*.tmp file goes, while a file that no sponsor refers to stays,
  // even though there is no library here at all.
  EXPECT_EQ(listing(dir / "assets"), (std::set<std::string>{"0123456789abcdef.png", "notes.txt"}));
}

TEST_F(ManagerTest, RefusedInputChangesNothing) {
  auto m = open();
  auto a = create(*m, "A");
  auto b = create(*m, "B");
  // The running banner gives video_next something to be refused against, and a wrongly stopped
  // player would show in the snapshot.
  ASSERT_TRUE(m->Play("banner_start").ok());
  struct Case {
    const char* name;
    std::function<base::Result<sponsor::Snapshot>()> call;
    base::Kind kind;
    std::string want;
  };
  // Create answers with a type of its own, so the blank name case calls it a second time to turn
  // the error into a Snapshot result; both calls are refused. The order cases cover a repeated id,
  // an unknown id and a missing one, and the last of these reports the expected count of 2.
  std::vector<Case> cases = {
      {"blank name", [&] { return m->Create(" \t").ok() ? m->Snapshot() : base::Result<sponsor::Snapshot>(m->Create(" \t").error()); },
       ErrInvalid, "invalid: tên nhà tài trợ không được để trống"},
      {"rename to blanks", [&] { return m->Update(a, std::string("  "), true); }, ErrInvalid,
       "invalid: tên nhà tài trợ không được để trống"},
      {"update unknown id", [&] { return m->Update("s404", std::nullopt, std::nullopt); }, ErrNotFound,
       "not found: sponsor \"s404\""},
      {"delete unknown id", [&] { return m->Delete("s\"x"); }, ErrNotFound, "not found: sponsor \"s\\\"x\""},
      {"order with a repeated id", [&] { return m->Reorder({a, a}); }, ErrInvalid,
       "invalid: thứ tự không hợp lệ: \"" + a + "\""},
      {"order with an unknown id", [&] { return m->Reorder({a, "s9"}); }, ErrInvalid,
       "invalid: thứ tự không hợp lệ: \"s9\""},
      {"order with one missing", [&] { return m->Reorder({a}); }, ErrInvalid,
       "invalid: danh sách thứ tự phải gồm đúng 2 nhà tài trợ"},
      {"bad settings", [&] { auto s = DefaultSettings(); s.opacityPct = 5; return m->SetSettings(s); }, ErrInvalid,
       "invalid: độ trong suốt phải từ 10 đến 100%"},
      {"bad partial settings", [&] { SettingsPatch p; p.transition = "zoom"; return m->PatchSettings(p); }, ErrInvalid,
       "invalid: hiệu ứng \"zoom\" không hợp lệ"},
      {"unknown action", [&] { return m->Play("stop_all"); }, ErrInvalid, "invalid: lệnh \"stop_all\" không hợp lệ"},
      {"video_next while the banner shows", [&] { return m->Play("video_next"); }, ErrInvalid, "invalid: video chưa chạy"},
      {"unknown report type", [&] { return m->Report("video_paused", 1, a); }, ErrInvalid,
       "invalid: loại báo cáo \"video_paused\" không hợp lệ"},
      {"remove an unknown kind", [&] { return m->RemoveAsset(a, "audio"); }, ErrInvalid,
       "invalid: loại tệp \"audio\" không hợp lệ"},
      {"remove from an unknown id", [&] { return m->RemoveAsset("s404", "logo"); }, ErrNotFound,
       "not found: sponsor \"s404\""},
      {"upload of an unknown kind", [&] { StringReader r(fixtureBytes("tiny.png")); return m->SetAsset(a, "banner", r); },
       ErrInvalid, "invalid: loại tệp \"banner\" không hợp lệ"},
      {"upload of a text file", [&] { StringReader r("just text"); return m->SetAsset(a, "logo", r); }, ErrInvalid,
       "invalid: logo: định dạng tệp không được hỗ trợ"},
      {"empty upload", [&] { StringReader r(""); return m->SetAsset(b, "video", r); }, ErrInvalid, "invalid: tệp rỗng"},
      {"clip sent as a logo", [&] { StringReader r(fixtureBytes("tiny.mp4")); return m->SetAsset(b, "logo", r); },
       ErrInvalid, "invalid: logo: định dạng tệp không được hỗ trợ"},
      {"logo too large", [&] { PatternReader r(kPNGHead, logoKind.max + 4096); return m->SetAsset(b, "logo", r); },
       ErrTooLarge, "too large: logo quá lớn (tối đa 8 MB)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh one for each case, so a failure is reported under the case that caused it.
    Unchanged u(*m, dir);
    auto r = c.call();
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().is(c.kind)) << r.error().message();
    EXPECT_EQ(r.error().message(), c.want);
    u.check();
  }
}

TEST_F(ManagerTest, UploadForAnUnknownIdReadsNothing) {
  auto m = open();
  Unchanged u(*m, dir);
  PatternReader r(kPNGHead, 1000);
  auto s = m->SetAsset("s0000000000", "logo", r);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(), "not found: sponsor \"s0000000000\"");
  // Counts calls rather than bytes: the id is checked before the reader is touched at all.
  EXPECT_EQ(r.calls, 0);
  u.check();
}

TEST_F(ManagerTest, SponsorDeletedDuringItsUploadLeavesNoFile) {
  auto m = open();
  auto a = create(*m, "A");
  auto b = create(*m, "B");
  // The 16 bytes from a real clip pass the type check, so the upload is still running when the
  // delete comes.
  PatternReader r(fixtureBytes("tiny.mp4").substr(0, 16), 2 * 1048576);
  // The upload runs outside the manager's lock, so a delete can land meanwhile.
  r.onRead = [&](int64_t consumed) {
    // The callback has to see exactly this count, so the read sizes must add up to it. If they
    // stopped doing so, the delete would not run and the upload below would succeed, failing the
    // test.
    if (consumed == 1048576) {
      ASSERT_TRUE(m->Delete(a).ok());
    }
  };
  auto s = m->SetAsset(a, "video", r);
  // The sponsor existed when the upload began, so this error shows that the id is looked up again
  // after the copy. The finished file then belongs to nobody and must be removed.
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(), "not found: sponsor \"" + a + "\"");
  EXPECT_TRUE(listing(dir / "assets").empty());
  ASSERT_EQ(m->Snapshot().sponsors.size(), 1u);
  EXPECT_EQ(m->Snapshot().sponsors[0].sponsor.id, b);
}

TEST_F(ManagerTest, HundredSponsorsAtMost) {
  auto m = open();
  // Fills the library exactly to the limit, so the next Create is the 101st sponsor.
  for (int i = 0; i < 100; i++) create(*m, "S" + std::to_string(i));
  Unchanged u(*m, dir);
  auto r = m->Create("one more");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "invalid: tối đa 100 nhà tài trợ");
  u.check();
}

TEST_F(ManagerTest, NewIDDrawsAgainWhenTaken) {
  Library l = defaultLibrary();
  l.sponsors.push_back(Sponsor{.id = "s0000000000", .name = "x", .enabled = true, .logoFile = {}, .videoFile = {}});
  int draws = 0;
  // The first draw gives ten zeros, the id already in the library, and the second gives ten ones.
  // The id has ten digits, so the source is asked for 5 bytes.
  auto id = newID(l, [&](size_t n) { return std::string(2 * n, draws++ == 0 ? '0' : '1'); });
  EXPECT_EQ(id, "s1111111111");
  EXPECT_EQ(draws, 2);
}

TEST_F(ManagerTest, EveryChangeCountsAVersionAndPublishes) {
  auto m = open();
  auto sub = m->Subscribe();
  auto a = create(*m, "A");
  auto b = create(*m, "B");
  ASSERT_TRUE(m->Update(a, std::nullopt, std::nullopt).ok());  // nothing visible, still a change
  ASSERT_TRUE(m->Reorder({b, a}).ok());
  auto stop = m->Play("banner_stop");  // not running: succeeds and still counts
  ASSERT_TRUE(stop.ok());
  EXPECT_EQ(stop->version, 5);
  // Popping until the queue is empty also clears it for the last check, where a size of 0 means
  // the report published nothing.
  std::vector<int64_t> versions;
  while (auto s = sub.queue->tryPop()) versions.push_back(s->version);
  // Two creates, the empty update, the reorder and the stop of a banner that was not running.
  EXPECT_EQ(versions, (std::vector<int64_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(m->Snapshot().sponsors[0].sponsor.id, b);

  // A report that changes nothing answers the current state, silently.
  auto r = m->Report("video_ended", 99, a);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->version, 5);
  EXPECT_EQ(sub.queue->size(), 0u);
  sub.cancel();
}

TEST_F(ManagerTest, ASlowSubscriberKeepsTheNewestEight) {
  auto m = open();
  auto slow = m->Subscribe();
  auto gone = m->Subscribe();
  gone.cancel();
  auto a = create(*m, "A");
  // One create and eleven renames make versions 1 to 12. The queue keeps eight, so 1 to 4 are
  // dropped and 5 to 12 remain; the manager does not wait for a slow reader.
  for (int i = 0; i < 11; i++) ASSERT_TRUE(m->Update(a, "A" + std::to_string(i), std::nullopt).ok());
  EXPECT_EQ(slow.queue->size(), 8u);
  EXPECT_EQ(gone.queue->size(), 0u);
  std::vector<int64_t> versions;
  while (auto s = slow.queue->tryPop()) versions.push_back(s->version);
  EXPECT_EQ(versions, (std::vector<int64_t>{5, 6, 7, 8, 9, 10, 11, 12}));
  slow.cancel();
}

TEST_F(ManagerTest, FailedLibraryWriteRefusesTheChange) {
  auto m = open();
  auto a = create(*m, "A");
  auto logo = upload(*m, a, "logo", "tiny.png");
  fs::create_directory(dir / "library.json.tmp");  // the temporary file cannot be written
  struct Case {
    const char* name;
    std::function<base::Result<sponsor::Snapshot>()> call;
  };
  // The order of steps matters here. Delete and remove must store the library before they remove a
  // file, or a failed write would leave a sponsor pointing at nothing. An upload stores its file
  // first and has to take it away again when the library cannot be written.
  std::vector<Case> cases = {
      {"create", [&] { auto r = m->Create("B"); return r.ok() ? base::Result<sponsor::Snapshot>(r->snapshot) : r.error(); }},
      {"rename", [&] { return m->Update(a, std::string("B"), std::nullopt); }},
      {"play", [&] { return m->Play("banner_start"); }},
      {"settings", [&] { SettingsPatch p; p.bannerSeconds = 30; return m->PatchSettings(p); }},
      {"delete keeps the files", [&] { return m->Delete(a); }},
      {"remove logo keeps the file", [&] { return m->RemoveAsset(a, "logo"); }},
      {"upload leaves no new file", [&] { StringReader r(fixtureBytes("tiny.gif")); return m->SetAsset(a, "logo", r); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Unchanged u(*m, dir);
    auto r = c.call();
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().is(base::ErrIO)) << r.error().message();
    u.check();
  }
  EXPECT_TRUE(fs::exists(dir / "assets" / logo));
  // Frees the name of the temporary file, so the same manager can write again without being
  // reopened.
  fs::remove(dir / "library.json.tmp");
  auto again = m->Update(a, std::string("B"), std::nullopt);
  ASSERT_TRUE(again.ok());
  // The create was 1 and the logo upload 2, so the seven refused changes used up no version.
  EXPECT_EQ(again->version, 3);
}

TEST_F(ManagerTest, AssetsAreReplacedAndFreedFilesRemoved) {
  auto m = open();
  auto a = create(*m, "A");
  auto first = upload(*m, a, "logo", "tiny.png");
  auto second = upload(*m, a, "logo", "tiny.jpg");
  EXPECT_TRUE(base::endsWith(second, ".jpg"));
  // The new logo has a new name, so the old file is removed separately once nothing refers to it.
  EXPECT_EQ(listing(dir / "assets"), std::set<std::string>{second});
  auto clip = upload(*m, a, "video", "tiny.webm");
  EXPECT_EQ(listing(dir / "assets"), (std::set<std::string>{second, clip}));
  auto r = m->RemoveAsset(a, "logo");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->sponsors[0].sponsor.logoFile, "");
  EXPECT_EQ(r->sponsors[0].logoUrl, "");
  EXPECT_EQ(listing(dir / "assets"), std::set<std::string>{clip});
  // Deleting the sponsor frees the clip it still had.
  ASSERT_TRUE(m->Delete(a).ok());
  EXPECT_TRUE(listing(dir / "assets").empty());
}

TEST_F(ManagerTest, ChangingWhatIsOnAirStopsThePlayer) {
  struct Case {
    const char* name;
    std::string start;
    std::function<base::Result<sponsor::Snapshot>(Manager&, const Ids&)> change;
    std::string mode;  // the player's mode after the change
  };
  // Deleting a sponsor in the playlist, or changing a file of one, stops the player, even when
  // that sponsor is not shown or the changed logo is not what plays. Disabling leaves the running
  // banner alone.
  std::vector<Case> cases = {
      {"deleting a sponsor of the banner, even one not shown", "banner_start",
       [](Manager& m, const Ids& ids) { return m.Delete(ids[1]); }, "off"},
      {"deleting a sponsor outside the banner", "banner_start",
       [](Manager& m, const Ids& ids) { return m.Delete(ids[2]); }, "banner"},
      {"replacing the logo of a sponsor whose clip plays", "video_start",
       [this](Manager& m, const Ids& ids) {
         StringReader r(fixtureBytes("tiny.gif"));
         return m.SetAsset(ids[0], "logo", r);
       },
       "off"},
      {"removing the clip of a queued sponsor", "video_start",
       [](Manager& m, const Ids& ids) { return m.RemoveAsset(ids[1], "video"); }, "off"},
      {"disabling a sponsor on air", "banner_start",
       [](Manager& m, const Ids& ids) { return m.Update(ids[0], std::nullopt, false); }, "banner"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp runs once for the whole test, so each case clears the folder itself; otherwise the
    // sponsors of the case before would be loaded again.
    fs::remove_all(dir);
    ASSERT_TRUE(base::makeDirs(dir));
    auto m = open();
    Ids ids = {create(*m, "A"), create(*m, "B"), create(*m, "C")};
    // A and B get both files and C gets none; deleting C is the case that expects the banner to go
    // on.
    upload(*m, ids[0], "logo", "tiny.png");
    upload(*m, ids[1], "logo", "tiny.png");
    upload(*m, ids[0], "video", "tiny.mp4");
    upload(*m, ids[1], "video", "tiny.webm");
    auto started = m->Play(c.start);
    ASSERT_TRUE(started.ok()) << started.error().message();
    auto r = c.change(*m, ids);
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r->player.mode, c.mode);
    if (c.mode == "off") {
      // Stopping raises the generation by one, so reports from the stopped run no longer match.
      EXPECT_EQ(r->player.generation, started->player.generation + 1);
    }
  }
}

TEST_F(ManagerTest, ClipQueueFollowsReports) {
  auto m = open();
  Ids ids = {create(*m, "A"), create(*m, "B")};
  upload(*m, ids[0], "video", "tiny.mp4");
  upload(*m, ids[1], "video", "tiny.webm");
  auto s = m->Play("video_start");
  ASSERT_TRUE(s.ok());
  // Reports must carry the generation of the clip they speak of. It rises when the queue moves on,
  // which is how a repeated report is told from a new one.
  auto gen = s->player.generation;
  auto blocked = m->Report("audio_blocked", gen, ids[0]);
  ASSERT_TRUE(blocked.ok());
  EXPECT_TRUE(blocked->player.audioBlocked);
  EXPECT_EQ(blocked->version, s->version + 1);
  auto ended = m->Report("video_ended", gen, ids[0]);
  ASSERT_TRUE(ended.ok());
  EXPECT_EQ(ended->player.index, 1);
  EXPECT_EQ(ended->current, ids[1]);
  // The blocked sound belonged to the first clip, so the next one starts without the mark.
  EXPECT_FALSE(ended->player.audioBlocked);
  auto late = m->Report("video_ended", gen, ids[0]);  // the first clip's page reports twice
  ASSERT_TRUE(late.ok());
  // The late report still carries the old generation and must not skip the second clip; the equal
  // version shows that nothing changed.
  EXPECT_EQ(late->version, ended->version);
  // A clip that fails moves the queue on just as one that ends. This was the last of two, so the
  // player turns off.
  auto last = m->Report("video_error", gen + 1, ids[1]);
  ASSERT_TRUE(last.ok());
  EXPECT_EQ(last->player.mode, "off");
}

TEST_F(ManagerTest, SettingsChangeKeepsTheBannerOnAir) {
  auto m = open();
  Ids ids = {create(*m, "A"), create(*m, "B"), create(*m, "C")};
  ASSERT_TRUE(m->Play("banner_start").ok());
  // At the default of 10 seconds each, 25000 ms is in the third turn: 25000 / 10000 = 2, the index
  // of C.
  clock += 25000;  // the third sponsor is on air
  EXPECT_EQ(m->Snapshot().current, ids[2]);
  SettingsPatch p;
  p.bannerSeconds = 60;
  auto s = m->PatchSettings(p);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s->settings.bannerSeconds, 60);
  EXPECT_EQ(s->settings.position, "bottom-right");
  // The sponsor on air becomes the new starting point and its turn begins again now. With the old
  // start time, 25 seconds at 60 per sponsor would jump back to index 0.
  EXPECT_EQ(s->player.index, 2);
  EXPECT_EQ(s->player.startedAt, clock.load());
  // One millisecond before the end of the new turn C is still shown; at exactly 60000 ms the
  // banner wraps from index 2 to 0.
  clock += 59999;
  EXPECT_EQ(m->Snapshot().current, ids[2]);
  clock += 1;
  EXPECT_EQ(m->Snapshot().current, ids[0]);

  // SetSettings replaces the whole group, so bannerSeconds returns to its default of 10 along with
  // the new position. A is on air at this moment, hence index 0.
  auto whole = DefaultSettings();
  whole.position = "center";
  auto w = m->SetSettings(whole);
  ASSERT_TRUE(w.ok());
  EXPECT_EQ(w->settings, whole);
  EXPECT_EQ(w->player.index, 0);
}

TEST_F(ManagerTest, PartialSettingsChangesAtOnceNeverUndoEachOther) {
  auto m = open();
  const int rounds = 200;
  // Each thread changes a field of its own. If a patch were merged into settings read before the
  // other thread's change, storing it would bring back the other field's old value.
  std::thread seconds([&] {
    for (int i = 0; i < rounds; i++) {
      SettingsPatch p;
      p.bannerSeconds = 2 + i % 100;
      ASSERT_TRUE(m->PatchSettings(p).ok());
    }
  });
  std::thread scale([&] {
    for (int i = 0; i < rounds; i++) {
      SettingsPatch p;
      p.scalePct = 5 + i % 90;
      ASSERT_TRUE(m->PatchSettings(p).ok());
    }
  });
  seconds.join();
  scale.join();
  auto s = m->Snapshot().settings;
  // The last round is i = 199, so the seconds end at 2 + 99 = 101 and the scale at 5 + 19 = 24.
  // Both threads' rounds must be counted, which makes version 400.
  EXPECT_EQ(s.bannerSeconds, 2 + (rounds - 1) % 100);
  EXPECT_EQ(s.scalePct, 5 + (rounds - 1) % 90);
  EXPECT_EQ(m->Snapshot().version, 2 * rounds);
}

TEST_F(ManagerTest, TwoUploadsAtOnceForTwoSponsors) {
  auto m = open();
  Ids ids = {create(*m, "A"), create(*m, "B")};
  std::string clip = fixtureBytes("tiny.mp4");
  base::Result<sponsor::Snapshot> ra = base::Error(), rb = base::Error();
  // Each thread builds its own reader and writes its own result; the clip bytes are shared but
  // only read.
  std::thread ta([&] { PatternReader r(clip.substr(0, 16), 4 * 1048576); ra = m->SetAsset(ids[0], "video", r); });
  std::thread tb([&] { PatternReader r(clip.substr(0, 16), 4 * 1048576); rb = m->SetAsset(ids[1], "video", r); });
  ta.join();
  tb.join();
  ASSERT_TRUE(ra.ok());
  ASSERT_TRUE(rb.ok());
  auto s = m->Snapshot();
  ASSERT_EQ(s.sponsors.size(), 2u);
  auto f0 = s.sponsors[0].sponsor.videoFile, f1 = s.sponsors[1].sponsor.videoFile;
  EXPECT_NE(f0, f1);
  // Exactly the two stored clips, so neither upload removed the other's file or left a temporary
  // one.
  EXPECT_EQ(listing(dir / "assets"), (std::set<std::string>{f0, f1}));
}

TEST_F(ManagerTest, DecodersForClientBodies) {
  // A null counts as an absent key and an unknown key is ignored, so neither changes a setting.
  auto j = base::parseJSON(R"({"bannerSeconds":30,"videoSound":null,"unknown":1})");
  auto p = decodeSettingsPatch(*j);
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p->bannerSeconds, 30);
  EXPECT_FALSE(p->videoSound.has_value());
  EXPECT_FALSE(p->position.has_value());
  // over() fills the fields the patch leaves open from the settings it is given.
  EXPECT_EQ(p->over(DefaultSettings()).bannerSeconds, 30);
  // Types are not converted: the string "20" is no number, 1 is no boolean, and a generation sent
  // as a string is refused as well.
  EXPECT_FALSE(decodeSettingsPatch(*base::parseJSON(R"({"scalePct":"20"})")).ok());
  EXPECT_FALSE(decodeSettingsPatch(*base::parseJSON(R"({"bannerAuto":1})")).ok());
  auto r = decodeReport(*base::parseJSON(R"({"type":"video_ended","generation":12,"sponsor":"s1"})"));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->generation, 12);
  EXPECT_FALSE(decodeReport(*base::parseJSON(R"({"generation":"12"})")).ok());
}

}  // namespace
}  // namespace quarro::sponsor
