/*
 * Drives a look manager on a data folder made for each test and compares three places: the view in
 * memory with its version, the saved theme.json, and the pictures in theme-assets. A test may
 * first write the file or pictures by hand, then opens the manager, which reads them, and goes on
 * to switch sports, save or upload. Logo, mark and ticker are shared between the sports, while the
 * rest of a look belongs to the sport in force. The fixture supplies the clock, so a picture's age
 * is decided by file times and not by waiting.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/json.h"
#include "sponsor/asset.h"
#include "sponsor/errors.h"
#include "theme/json.h"
#include "theme/manager.h"
#include "theme/helpers.h"

namespace quarro::theme {
namespace {
using namespace testing;

constexpr const char* kPNGHead = "\x89PNG\r\n\x1a\n";
// A fixed "now" for the sweep, well after every file the test makes.
constexpr int64_t kNow = 4102444800000;  // 2100-01-01

// Just the PNG signature and filler, not a picture that could be decoded; the uploads here are
// accepted on that much. The default gives 8 signature bytes and 56 of 'x'.
std::string pngBytes(size_t size = 64) {
  std::string s(kPNGHead);
  s.resize(size, 'x');
  return s;
}

// Ages are counted back from kNow, not from the real clock: 601000 gives 4102444199000 ms, stored
// as 4102444199 s and 0 ns.
void setAge(const fs::path& p, int64_t ageMs) {
  int64_t t = kNow - ageMs;
  struct timespec ts[2];
  ts[0].tv_sec = ts[1].tv_sec = t / 1000;
  ts[0].tv_nsec = ts[1].tv_nsec = (t % 1000) * 1000000;
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), ts, 0), 0) << p;
}

class ManagerTest : public TempDirTest {
 protected:
  // Null when opening failed, with the failure already reported, so a caller asserts on the
  // pointer before using it. The clock callback holds the fixture's `this`, so a manager must not
  // outlive the fixture.
  std::unique_ptr<Manager> open() {
    auto m = Manager::Open(dir, [this] { return now.load(); });
    EXPECT_TRUE(m.ok()) << (m.ok() ? "" : m.error().message());
    return m.ok() ? std::move(*m) : nullptr;
  }
  fs::path file() const { return dir / "theme.json"; }
  fs::path assets() const { return dir / "theme-assets"; }
  std::string fileText() const {
    auto r = base::readFile(file());
    return r.ok() ? *r : "<" + r.error().message() + ">";
  }
  void write(std::string_view text) { ASSERT_TRUE(base::writeFileInPlace(file(), text)); }
  // A stored picture of the given name in theme-assets.
  void picture(const std::string& name, std::string bytes = pngBytes()) {
    ASSERT_TRUE(base::makeDirs(assets()));
    ASSERT_TRUE(base::writeFileInPlace(assets() / name, bytes));
  }
  // Milliseconds, read anew at each call of the clock, so adding to it ages the stored pictures at
  // once.
  std::atomic<int64_t> now{kNow};
};

// picC ends in .jpg while picture() writes PNG bytes by default, and it is still kept on reading:
// there the form of the name and the file's presence decide, not the content.
const std::string picA = "aaaaaaaaaaaaaaaa.png";
const std::string picB = "bbbbbbbbbbbbbbbb.png";
const std::string picC = "cccccccccccccccc.jpg";

TEST_F(ManagerTest, OpensWithoutAFileAtTheDefaults) {
  auto m = open();
  ASSERT_TRUE(m);
  View v = m->Get();
  EXPECT_EQ(v.settings, Defaults());
  EXPECT_EQ(v.version, 0);
  EXPECT_TRUE(v.logoData.empty());
  EXPECT_EQ(m->Sport(), "pickleball");
  struct stat st {};
  ASSERT_EQ(::stat(assets().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(ManagerTest, OpenFailsWhenThePictureFolderCannotBeMade) {
  write("x");
  auto m = Manager::Open(file());  // the data folder is a file
  EXPECT_FALSE(m.ok());
}

// picA is used by no look and still survives: opening clears unfinished uploads, while unused
// pictures wait for the sweep that a later save runs.
TEST_F(ManagerTest, OpenRemovesCutUploadsOnly) {
  picture("upload-0123456789abcdef.tmp");
  picture(picA);
  picture("notes.txt");
  auto m = open();
  EXPECT_EQ(listing(assets()), (std::set<std::string>{picA, "notes.txt"}));
}

TEST_F(ManagerTest, SaveAndReopenKeepTheBytes) {
  auto m = open();
  ASSERT_TRUE(m->UseSport("football"));
  Settings s = Defaults();
  s.skin = "premier";
  s.title = "Giải <mùa xuân> & hè";
  s.ticker.enabled = true;
  s.ticker.items = {TickerItem{"Chào", "", ""}};
  ASSERT_TRUE(m->Set(s).ok());
  ASSERT_TRUE(m->UseSport("volleyball"));
  s.skin = "neon";
  auto v = m->Set(s);
  ASSERT_TRUE(v.ok());
  // Switches and saves both count: football in force is 1, its save 2, volleyball in force 3, its
  // save 4.
  EXPECT_EQ(v->version, 4);
  std::string saved = fileText();

  // Two-space indent, no line end at the end, entries by id, the shared keys
  // of an entry zero with null items.
  EXPECT_NE(saved.back(), '\n');
  EXPECT_EQ(saved.rfind("{\n  \"format\": 2,\n  \"shared\": {", 0), 0u) << saved;
  EXPECT_LT(saved.find("\"football\""), saved.find("\"volleyball\""));
  EXPECT_EQ(saved.find("<"), std::string::npos) << "HTML-sensitive characters are escaped";
  auto j = base::parseJSON(saved);
  ASSERT_TRUE(j.ok());
  const auto& fb = (*j)["sports"]["football"];
  // An entry carries all 54 keys of a look, the shared ones too, but with those emptied; their
  // real values stand once under "shared".
  EXPECT_EQ(fb.size(), 54u);
  EXPECT_EQ(fb["logo"], "");
  EXPECT_TRUE(fb["ticker"]["items"].is_null());
  EXPECT_EQ(fb["mark"]["size"], 0);
  EXPECT_EQ(fb["skin"], "premier");
  EXPECT_EQ((*j)["shared"]["ticker"]["items"][0]["text"], "Chào");

  m.reset();
  auto again = open();
  ASSERT_TRUE(again);
  EXPECT_EQ(fileText(), saved);
  ASSERT_TRUE(again->UseSport("football"));
  EXPECT_EQ(again->Get().settings.skin, "premier");
  EXPECT_EQ(again->Get().settings.title, "Giải <mùa xuân> & hè");
  ASSERT_TRUE(again->UseSport("volleyball"));
  // Saving what was read writes the same bytes.
  ASSERT_TRUE(again->Set(again->Get().settings).ok());
  EXPECT_EQ(fileText(), saved);
}

TEST_F(ManagerTest, ReadsTheFormat2File) {
  picture(picA);
  write(R"({"format": 2,
    "shared": {"logo": ")" + picA + R"(", "mark": {"on": false, "anchor": "bottom-left", "size": 12, "marginX": 1,
               "marginY": 1, "effect": "glint", "every": 5},
               "ticker": {"enabled": true, "size": 0, "items": ["Một", {"text": "Hai", "logo": ")" + picB + R"("}],
                          "speed": 90, "position": "top"}},
    "sports": {
      "football": {"anchor": "top-center", "scale": 90, "skin": "ucl", "logo": "ffffffffffffffff.png"},
      "badminton": {"anchor": "top-left", "scale": 100, "scorerDelay": 0},
      "volleyball": {"anchor": "top-left", "scale": 100, "skin": "gold"}
    }})");
  // The log must be redirected before open(), which is when the file is read and its faults are
  // reported.
  captureLog();
  int64_t before = mtimeNs(file());
  std::string bytes = fileText();
  auto m = open();
  ASSERT_TRUE(m);
  View pb = m->Get();
  // The shared part is in force for every sport; a ticker row whose logo is
  // missing keeps its text.
  EXPECT_EQ(pb.settings.logo, picA);
  EXPECT_FALSE(pb.settings.mark.on);
  EXPECT_EQ(pb.settings.mark.effect, "glint");
  EXPECT_EQ(pb.settings.ticker.size, 100);
  ASSERT_EQ(pb.settings.ticker.items.size(), 2u);
  EXPECT_EQ(pb.settings.ticker.items[1].text, "Hai");
  EXPECT_EQ(pb.settings.ticker.items[1].logo, "");
  EXPECT_EQ(pb.settings.anchor, Defaults().anchor) << "pickleball has no entry";

  ASSERT_TRUE(m->UseSport("football"));
  Settings fb = m->Get().settings;
  EXPECT_EQ(fb.anchor, "top-center");
  EXPECT_EQ(fb.skin, "ucl");
  EXPECT_EQ(fb.scorerDelay, 3) << "an entry without the key gets 3";
  EXPECT_EQ(fb.logo, picA) << "an entry's own logo key is ignored";
  ASSERT_TRUE(m->UseSport("badminton"));
  EXPECT_EQ(m->Get().settings.scorerDelay, 0);
  ASSERT_TRUE(m->UseSport("volleyball"));
  // The unknown skin costs volleyball its whole entry, so it shows the defaults with the shared
  // part of the file laid over them.
  EXPECT_EQ(m->Get().settings, withShared(Defaults(), splitShared(pb.settings).first));

  std::string log = logText();
  EXPECT_NE(log.find("theme: the picture " + picB + " is missing, dropped from the settings"), std::string::npos) << log;
  EXPECT_NE(log.find("theme: ignoring the saved look of volleyball: invalid: mẫu bảng điểm không hợp lệ"),
            std::string::npos)
      << log;
  // Nothing is written until the next save.
  EXPECT_EQ(fileText(), bytes);
  // The time is compared as well, since a rewrite with equal bytes would pass the check above.
  EXPECT_EQ(mtimeNs(file()), before);
}

TEST_F(ManagerTest, ReadsTheOlderSingleRecord) {
  picture(picA);
  picture(picC);
  // Without a "format" key the record is read as one look. Its sport part goes to pickleball, so
  // football keeps the default anchor and no standby picture, while logo and ticker reach football
  // too.
  write(R"({"anchor": "bottom-right", "scale": 110, "skin": "clean", "logo": ")" + picA + R"(",
            "standbyImage": ")" + picC + R"(", "mark": {"anchor": "top-left", "size": 8},
            "ticker": {"items": ["Xin chào"], "speed": 60, "position": "bottom"}})");
  auto m = open();
  View v = m->Get();
  EXPECT_EQ(v.settings.anchor, "bottom-right");
  EXPECT_EQ(v.settings.skin, "clean");
  EXPECT_EQ(v.settings.scorerDelay, 0) << "the older layout gets no scorer delay of its own";
  EXPECT_EQ(v.settings.standbyImage, picC);
  EXPECT_EQ(v.settings.logo, picA);
  EXPECT_EQ(v.settings.mark.size, 8);
  ASSERT_EQ(v.settings.ticker.items.size(), 1u);
  ASSERT_TRUE(m->UseSport("football"));
  Settings fb = m->Get().settings;
  EXPECT_EQ(fb.anchor, Defaults().anchor);
  EXPECT_EQ(fb.logo, picA) << "the logo is shared";
  EXPECT_EQ(fb.ticker.items.size(), 1u);
  EXPECT_EQ(fb.standbyImage, "");
}

TEST_F(ManagerTest, AHandEditedFileCostsOnlyItsBadEntries) {
  picture(picA);
  // Damage is contained at two levels. A wrong type, such as football's scale or billiards being a
  // list, drops that entry. A bad picture name empties just its field: badminton loses skinImage
  // (upper case) and leagueLogo (the JSON escape decodes to a zero byte inside the name) but keeps
  // replayLogo.
  write(std::string(R"({"format": 2,
    "shared": {"logo": "../theme.json", "mark": {"anchor": "", "size": 0}, "ticker": {"speed": 100, "position": "bottom"}},
    "sports": {
      "football": {"anchor": "top-left", "scale": "big"},
      "badminton": {"anchor": "top-left", "scale": 100, "skinImage": "AAAAAAAAAAAAAAAA.png",
                    "leagueLogo": "aaaaaaaaaaaaaaaa\u0000.png", "replayLogo": ")") + picA + R"("},
      "volleyball": {"anchor": "top-left", "scale": 100, "standbyImage": "../../aaaaaaaaaaaaaaaa.png"},
      "billiards": []
    }})");
  captureLog();
  std::string bytes = fileText();
  auto m = open();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Get().settings.logo, "");
  EXPECT_EQ(m->Get().settings.mark, DefaultMark());
  ASSERT_TRUE(m->UseSport("badminton"));
  Settings bd = m->Get().settings;
  EXPECT_EQ(bd.skinImage, "");
  EXPECT_EQ(bd.leagueLogo, "");
  EXPECT_EQ(bd.replayLogo, picA);
  ASSERT_TRUE(m->UseSport("volleyball"));
  EXPECT_EQ(m->Get().settings.standbyImage, "");
  ASSERT_TRUE(m->UseSport("football"));
  EXPECT_EQ(m->Get().settings.scale, 100);
  std::string log = logText();
  EXPECT_NE(log.find("theme: ignoring the saved look of football: "), std::string::npos) << log;
  EXPECT_NE(log.find("theme: ignoring the saved look of billiards: "), std::string::npos) << log;
  EXPECT_EQ(fileText(), bytes);
}

TEST_F(ManagerTest, UnreadableFilesLeaveTheDefaults) {
  // Empty, cut short, a list, null, and an older single record with a wrong type: in each case
  // opening still succeeds.
  for (std::string text : {"", "{", "[1]", "null", R"({"scale": "x"})"}) {
    SCOPED_TRACE(text);
    write(text);
    auto m = open();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Get().settings, Defaults());
  }
}

TEST_F(ManagerTest, UseSportPublishesOnlyAChange) {
  auto m = open();
  auto sub = m->Subscribe();
  // pickleball is already in force and the empty name is refused; both return false and queue
  // nothing. Subscribe() queues no view either, so a subscriber needs Get() for the one it starts
  // from.
  EXPECT_FALSE(m->UseSport("pickleball"));
  EXPECT_FALSE(m->UseSport(""));
  EXPECT_EQ(sub.queue->size(), 0u);
  EXPECT_TRUE(m->UseSport("football"));
  ASSERT_EQ(sub.queue->size(), 1u);
  EXPECT_EQ(sub.queue->tryPop()->version, 1);
  EXPECT_FALSE(fs::exists(file())) << "switching writes nothing";
  sub.cancel();
  EXPECT_TRUE(m->UseSport("badminton"));
  EXPECT_EQ(sub.queue->size(), 0u);
}

TEST_F(ManagerTest, SetKeepsThePicturesInForce) {
  auto m = open();
  sponsor::StringReader logo(pngBytes()), standby(pngBytes());
  ASSERT_TRUE(m->SetLogo(logo).ok());
  auto v = m->SetStandbyImage(standby);
  ASSERT_TRUE(v.ok());
  Settings s = v->settings;
  // Set() puts the pictures in force back over the names it is sent: another logo, a cleared
  // standby picture and a new skin picture are all ignored, while the scale is saved.
  s.logo = picB;
  s.standbyImage = "";
  s.skinImage = picC;
  s.scale = 150;
  auto saved = m->Set(s);
  ASSERT_TRUE(saved.ok()) << saved.error().message();
  EXPECT_EQ(saved->settings.logo, v->settings.logo);
  EXPECT_EQ(saved->settings.standbyImage, v->settings.standbyImage);
  EXPECT_EQ(saved->settings.skinImage, "");
  EXPECT_EQ(saved->settings.scale, 150);
}

TEST_F(ManagerTest, ARefusedLookChangesNothing) {
  auto m = open();
  ASSERT_TRUE(m->Set(Defaults()).ok());
  std::string bytes = fileText();
  auto sub = m->Subscribe();
  Settings s = Defaults();
  s.skin = "gold";
  auto r = m->Set(s);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "invalid: mẫu bảng điểm không hợp lệ");
  EXPECT_EQ(m->Get().version, 1);
  EXPECT_EQ(sub.queue->size(), 0u);
  EXPECT_EQ(fileText(), bytes);
}

TEST_F(ManagerTest, AFailedSaveKeepsMemoryAndRemovesTheNewPicture) {
  auto m = open();
  ASSERT_TRUE(m->Set(Defaults()).ok());
  // A folder where the temporary file must go makes every write fail.
  ASSERT_TRUE(base::makeDirs(dir / "theme.json.tmp"));
  auto sub = m->Subscribe();
  Settings s = Defaults();
  s.scale = 120;
  auto r = m->Set(s);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message().find("theme.json.tmp"), std::string::npos) << r.error().message();
  EXPECT_EQ(m->Get().settings.scale, 100);
  EXPECT_EQ(m->Get().version, 1);

  // SetLogo() stores a picture and then saves the look that names it. When that save fails the new
  // file has to go again, or each failed try would leave one behind.
  auto before = listing(assets());
  sponsor::StringReader logo(pngBytes());
  ASSERT_FALSE(m->SetLogo(logo).ok());
  EXPECT_EQ(listing(assets()), before);
  EXPECT_EQ(m->Get().settings.logo, "");
  EXPECT_FALSE(m->ResetSport().ok());
  EXPECT_EQ(sub.queue->size(), 0u);
}

TEST_F(ManagerTest, FlagsChangeOnlyTheSentSwitches) {
  auto m = open();
  FlagChange avatarsOff;
  // The sense is turned round: the change says whether avatars are shown, the setting whether they
  // are hidden.
  avatarsOff.avatars = false;
  auto v = m->ChangeFlags(avatarsOff);
  ASSERT_TRUE(v.ok());
  Settings want = Defaults();
  want.hideAvatars = true;
  EXPECT_EQ(v->settings, want);
  EXPECT_EQ(v->version, 1);

  // The first two switches map straight to teamBar and summaryAuto. The other four mean "shown",
  // so true clears hideAvatars and the three false values set hideScorers, scorerOff and
  // hideShootout.
  FlagChange all{true, true, true, false, false, false};
  v = m->ChangeFlags(all);
  ASSERT_TRUE(v.ok());
  EXPECT_TRUE(v->settings.teamBar && v->settings.summaryAuto);
  EXPECT_FALSE(v->settings.hideAvatars);
  EXPECT_TRUE(v->settings.hideScorers && v->settings.scorerOff && v->settings.hideShootout);

  v = m->ChangeFlags(FlagChange{});
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->version, 3) << "an empty change saves the look unchanged";
}

TEST_F(ManagerTest, ClearingAPictureKeepsItWhileAnotherSportUsesIt) {
  auto m = open();
  sponsor::StringReader league(pngBytes());
  auto v = m->SetLeagueLogo(league);
  ASSERT_TRUE(v.ok());
  std::string name = v->settings.leagueLogo;
  ASSERT_TRUE(isPictureName(name));
  // Football takes the same picture through a file written by hand.
  m.reset();
  // Uploads alone would not give two sports the same picture, as each upload gets a name of its
  // own. The manager is closed before the edit and opened after it, because it reads the file when
  // opening.
  auto j = base::parseJSON(fileText());
  ASSERT_TRUE(j.ok());
  (*j)["sports"]["football"] = (*j)["sports"]["pickleball"];
  write(base::dumpJSONIndent(*j));
  m = open();

  ASSERT_TRUE(m->ClearLeagueLogo().ok());
  EXPECT_TRUE(fs::exists(assets() / name)) << "football still shows it";
  ASSERT_TRUE(m->UseSport("football"));
  auto cleared = m->ClearLeagueLogo();
  ASSERT_TRUE(cleared.ok());
  EXPECT_EQ(cleared->settings.leagueLogo, "");
  EXPECT_FALSE(fs::exists(assets() / name));
}

TEST_F(ManagerTest, ReplacingAPictureRemovesTheOldOne) {
  auto m = open();
  sponsor::StringReader one(pngBytes()), two(pngBytes());
  auto first = m->SetReplayLogo(one);
  ASSERT_TRUE(first.ok());
  auto second = m->SetReplayLogo(two);
  ASSERT_TRUE(second.ok());
  // The two uploads have equal bytes and still get different names, so removing the old file does
  // not touch the new one.
  EXPECT_NE(first->settings.replayLogo, second->settings.replayLogo);
  EXPECT_EQ(listing(assets()), std::set<std::string>{second->settings.replayLogo});
  EXPECT_EQ(second->version, 2);
}

TEST_F(ManagerTest, TheSweepRemovesOnlyOldUnusedPictures) {
  auto m = open();
  sponsor::StringReader rowLogo(pngBytes()), unusedYoung(pngBytes()), unusedOld(pngBytes());
  auto row = m->AddAsset(rowLogo);
  ASSERT_TRUE(row.ok());
  EXPECT_EQ(m->Get().version, 0) << "storing a row's picture changes no look";
  auto young = m->AddAsset(unusedYoung);
  auto old = m->AddAsset(unusedOld);
  ASSERT_TRUE(young.ok() && old.ok());
  // Football's league logo, kept while pickleball is in force.
  ASSERT_TRUE(m->UseSport("football"));
  sponsor::StringReader league(pngBytes());
  auto fb = m->SetLeagueLogo(league);
  ASSERT_TRUE(fb.ok());
  ASSERT_TRUE(m->UseSport("pickleball"));
  picture("0123456789abcdef.txt");  // not a picture name: never swept

  // young is set to 601 s with the others and then to 599 s by the next line, one second under the
  // limit.
  for (auto* name : {&*row, &*young, &fb->settings.leagueLogo}) setAge(assets() / *name, 601000);
  setAge(assets() / *young, 599000);
  setAge(assets() / *old, 601000);
  setAge(assets() / "0123456789abcdef.txt", 601000);

  Settings s = m->Get().settings;
  s.ticker.items = {TickerItem{"", *row, ""}};
  // This save runs the sweep. At 601 s the row's picture is kept by the look being saved and the
  // league logo by football's entry, while old is named nowhere and goes.
  ASSERT_TRUE(m->Set(s).ok());
  auto left = listing(assets());
  EXPECT_TRUE(left.count(*row));
  EXPECT_TRUE(left.count(*young)) << "younger than 600 s";
  EXPECT_FALSE(left.count(*old));
  EXPECT_TRUE(left.count(fb->settings.leagueLogo)) << "another sport's league logo stays";
  EXPECT_TRUE(left.count("0123456789abcdef.txt"));

  // Two seconds more take young from 599 s to 601 s, and ResetSport() sweeps just as Set() does.
  now += 2000;
  ASSERT_TRUE(m->ResetSport().ok());
  EXPECT_FALSE(listing(assets()).count(*young));
}

TEST_F(ManagerTest, ResetKeepsTheSharedPartAndDropsTheSportsPictures) {
  auto m = open();
  sponsor::StringReader logo(pngBytes()), skin(pngBytes());
  ASSERT_TRUE(m->SetLogo(logo).ok());
  ASSERT_TRUE(m->SetSkinImage(skin).ok());
  Settings s = m->Get().settings;
  s.scale = 150;
  s.mark.size = 20;
  s.ticker.items = {TickerItem{"Tin", "", ""}};
  ASSERT_TRUE(m->Set(s).ok());
  auto v = m->ResetSport();
  ASSERT_TRUE(v.ok());
  // Scale and skin picture belong to the sport and go back to the defaults. Logo, mark and ticker
  // are shared, and a reset of one sport must not take them from the others.
  EXPECT_EQ(v->settings.scale, 100);
  EXPECT_EQ(v->settings.skinImage, "");
  EXPECT_EQ(v->settings.logo, s.logo);
  EXPECT_EQ(v->settings.mark.size, 20);
  EXPECT_EQ(v->settings.ticker.items, s.ticker.items);
}

TEST_F(ManagerTest, UploadLimitsAndSaverErrorsPassThrough) {
  auto m = open();
  // 10 * 1048576 = 10485760 bytes. A standby picture may be that large, while the same bytes are
  // too much for a logo with its limit of 8 MB.
  const std::string tenMiB = pngBytes(10 * 1048576);
  sponsor::StringReader big(tenMiB), bigLogo(tenMiB), empty(""), text("hello, not a picture");
  auto standby = m->SetStandbyImage(big);
  ASSERT_TRUE(standby.ok()) << standby.error().message();
  EXPECT_EQ(fs::file_size(assets() / standby->settings.standbyImage), tenMiB.size());
  auto before = listing(assets());

  auto tooLarge = m->SetLogo(bigLogo);
  ASSERT_FALSE(tooLarge.ok());
  EXPECT_TRUE(tooLarge.error().is(sponsor::ErrTooLarge));
  EXPECT_EQ(tooLarge.error().message(), "too large: logo quá lớn (tối đa 8 MB)");
  auto none = m->SetSkinImage(empty);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message(), "invalid: tệp rỗng");
  auto notPic = m->AddAsset(text);
  ASSERT_FALSE(notPic.ok());
  EXPECT_TRUE(notPic.error().is(sponsor::ErrInvalid));
  EXPECT_EQ(notPic.error().message(), "invalid: logo: định dạng tệp không được hỗ trợ");
  EXPECT_EQ(listing(assets()), before);
  EXPECT_EQ(m->Get().version, 1);
}

TEST_F(ManagerTest, ASlowSubscriberEndsOnTheNewestAndDelaysNoSave) {
  auto m = open();
  auto slow = m->Subscribe();
  Settings s = Defaults();
  // Each save counts, the first too although scale 100 is the default, which gives versions 1 to
  // 10. Nothing is taken from the queue meanwhile: once it is full, older views give way, so Set()
  // need not wait and the newest view is the last one out.
  for (int i = 0; i < 10; i++) {
    s.scale = 100 + i;
    ASSERT_TRUE(m->Set(s).ok());
  }
  EXPECT_EQ(slow.queue->size(), kSubscriberQueue);
  int64_t last = 0;
  while (auto v = slow.queue->tryPop()) last = v->version;
  EXPECT_EQ(last, 10);
}

}  // namespace
}  // namespace quarro::theme
