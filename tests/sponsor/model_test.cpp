/*
 * Checks a sponsor library by table: settings and names are validated, playlists are derived from
 * the sponsors, and a player is moved by actions, by reports on a clip and by the clock. The
 * banner on air is not stored as it turns; it is worked out from the player's index, startedAt,
 * the banner period and a given time, so the tests pass fixed millisecond times. Play,
 * HandleReport and reanchor edit the Library in place, so cases compare the player left behind
 * with an expected one. The generation number ties a report to the play it belongs to: a new play
 * raises it, and a report with an older number is ignored.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "sponsor/codec.h"
#include "sponsor/model.h"

namespace quarro::sponsor {
namespace {

using Ids = std::vector<std::string>;

// Every sponsor gets the same name, so cases tell them apart by id. By default it is enabled and
// has neither file, and a case adds just what its playlist depends on.
Sponsor sp(std::string id, bool enabled = true, std::string logo = "", std::string video = "") {
  return Sponsor{.id = std::move(id), .name = "Name", .enabled = enabled, .logoFile = std::move(logo), .videoFile = std::move(video)};
}

// Replaces only the sponsors. The settings stay at their defaults, and several tests below count
// on the ten-second banner period that comes with them.
Library lib(std::vector<Sponsor> sponsors) {
  Library l = defaultLibrary();
  l.sponsors = std::move(sponsors);
  return l;
}

// The index is the slot shown at startedAt, not the one on air later: elapsed time is added to it.
// startedAt is in milliseconds, while the bannerSeconds setting is in seconds.
Player banner(Ids ids, int64_t index, int64_t startedAt, int64_t generation = 1) {
  return Player{.mode = "banner", .playlist = std::move(ids), .index = index, .generation = generation, .startedAt = startedAt, .audioBlocked = false};
}

// A clip's place in the queue moves by action or report and not by time, so the start can be any
// fixed value. Tests that expect a new start set or check it themselves.
Player video(Ids ids, int64_t index, int64_t generation = 1) {
  return Player{.mode = "video", .playlist = std::move(ids), .index = index, .generation = generation, .startedAt = 1000, .audioBlocked = false};
}

TEST(SponsorSettings, ValidateNamesTheFirstBadField) {
  struct Case {
    const char* name;
    // Each case edits a fresh copy of the valid defaults, so an error can come only from the
    // fields it touches.
    std::function<void(Settings&)> change;
    std::string want;  // empty: valid
  };
  // Ranges include their ends: scale 5, opacity 10 and 120 seconds pass together, while 4, 9 and
  // 121 fail. The bad value is quoted in the message with its own quotes escaped. The case with an
  // empty position and scale 0 breaks two rules but expects only the position message, which fixes
  // the order of the checks.
  std::vector<Case> cases = {
      {"defaults", [](Settings&) {}, ""},
      {"every position", [](Settings& s) { s.position = "center"; }, ""},
      {"unknown position", [](Settings& s) { s.position = "middle\""; }, "invalid: vị trí \"middle\\\"\" không hợp lệ"},
      {"scale 5 and 100", [](Settings& s) { s.scalePct = 5; s.opacityPct = 10; s.bannerSeconds = 120; }, ""},
      {"scale 4", [](Settings& s) { s.scalePct = 4; }, "invalid: kích thước phải từ 5 đến 100%"},
      {"scale 101", [](Settings& s) { s.scalePct = 101; }, "invalid: kích thước phải từ 5 đến 100%"},
      {"opacity 9", [](Settings& s) { s.opacityPct = 9; }, "invalid: độ trong suốt phải từ 10 đến 100%"},
      {"opacity 101", [](Settings& s) { s.opacityPct = 101; }, "invalid: độ trong suốt phải từ 10 đến 100%"},
      {"unknown transition", [](Settings& s) { s.transition = "wipe"; }, "invalid: hiệu ứng \"wipe\" không hợp lệ"},
      {"seconds 1", [](Settings& s) { s.bannerSeconds = 1; }, "invalid: thời gian banner phải từ 2 đến 120 giây"},
      {"seconds 121", [](Settings& s) { s.bannerSeconds = 121; }, "invalid: thời gian banner phải từ 2 đến 120 giây"},
      {"position checked before scale", [](Settings& s) { s.position = ""; s.scalePct = 0; }, "invalid: vị trí \"\" không hợp lệ"},
      {"switches take any value", [](Settings& s) { s.bannerAuto = s.videoAuto = s.videoSound = false; }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Settings s = DefaultSettings();
    c.change(s);
    auto st = Validate(s);
    if (c.want.empty()) {
      EXPECT_TRUE(st.ok()) << st.error().message();
    } else {
      // ASSERT leaves the whole test here, because the next lines read an error that a successful
      // result does not have.
      ASSERT_FALSE(st.ok());
      EXPECT_EQ(st.error().message(), c.want);
      EXPECT_TRUE(st.error().is(ErrInvalid));
    }
  }
}

TEST(SponsorSettings, DefaultsAndJSONKeyOrder) {
  // Comparing the dumped text, not parsed values, makes key order count: a moved, renamed or added
  // field fails here just like a changed default.
  EXPECT_EQ(base::dumpJSON(toJSON(DefaultSettings())),
            R"({"position":"bottom-right","scalePct":20,"opacityPct":100,"transition":"fade","bannerAuto":true,)"
            R"("bannerSeconds":10,"videoAuto":true,"videoSound":true})");
}

TEST(SponsorNames, CleanNameCountsCodePoints) {
  // This is the longest name allowed: 80 code points but 160 bytes. A limit that counted bytes
  // would refuse it, while one more "x" makes 81 code points and must fail.
  std::string viet80;
  for (int i = 0; i < 80; i++) viet80 += "Ư";  // two bytes each
  struct Case {
    const char* name;
    std::string in;
    std::string want;  // the clean name, or the error message
    bool ok;
  };
  // Trimming comes before the check for an empty name, so blanks alone count as empty. That
  // includes U+3000 and U+00A0, which a trim limited to ASCII blanks would leave in place.
  std::vector<Case> cases = {
      {"trimmed", "  Cà phê Trung Nguyên \t", "Cà phê Trung Nguyên", true},
      {"80 code points", viet80, viet80, true},
      {"81 code points", viet80 + "x", "invalid: tên quá dài (tối đa 80 ký tự)", false},
      {"blanks only", " \t\n", "invalid: tên nhà tài trợ không được để trống", false},
      {"unicode blanks only", "\u3000\u00a0", "invalid: tên nhà tài trợ không được để trống", false},
      {"empty", "", "invalid: tên nhà tài trợ không được để trống", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = cleanName(c.in);
    ASSERT_EQ(r.ok(), c.ok);
    EXPECT_EQ(r.ok() ? *r : r.error().message(), c.want);
  }
}

// An id is "s" followed by 1 to 31 lowercase hex digits. The first refused id has 32 digits, 33
// characters in all; the others lack digits, use an uppercase letter, start with another letter or
// hold a "g".
TEST(SponsorNames, ValidID) {
  EXPECT_TRUE(validID("s0"));
  EXPECT_TRUE(validID("s0123456789abcdef0123456789abcde"));  // 32 in all
  EXPECT_FALSE(validID("s0123456789abcdef0123456789abcdef"));
  EXPECT_FALSE(validID("s"));
  EXPECT_FALSE(validID("sA1"));
  EXPECT_FALSE(validID("x01"));
  EXPECT_FALSE(validID("s0g"));
  EXPECT_FALSE(validID(""));
}

// The banner list takes enabled sponsors with a logo and falls back to all enabled ones when none
// has a logo. The video list has no such fallback: without clips it is empty. Both keep the
// library's order and do not sort by id.
TEST(SponsorPlaylists, FollowEnabledSponsorsAndTheirFiles) {
  const std::string logo = "0123456789abcdef.png", clip = "0123456789abcdef.mp4";
  struct Case {
    const char* name;
    std::vector<Sponsor> sponsors;
    Ids banner, video;
  };
  // In the third case the only logo belongs to a disabled sponsor. It must not count, so the
  // fallback still applies and gives s2 and s3.
  std::vector<Case> cases = {
      {"only the one with a logo", {sp("s1"), sp("s2", true, logo)}, {"s2"}, {}},
      {"no logo: all enabled, by name", {sp("s1"), sp("s2")}, {"s1", "s2"}, {}},
      {"disabled in neither", {sp("s1", false, logo, clip), sp("s2", true, "", clip), sp("s3")}, {"s2", "s3"}, {"s2"}},
      {"library order", {sp("s3", true, logo, clip), sp("s1", true, logo, clip)}, {"s3", "s1"}, {"s3", "s1"}},
      {"empty", {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto l = lib(c.sponsors);
    EXPECT_EQ(BannerPlaylist(l), c.banner);
    EXPECT_EQ(VideoPlaylist(l), c.video);
  }
}

// The slot is (index + elapsed / period) % size with whole division. From index 2 of three at
// t+10000 that is (2 + 1) % 3 = 0.
TEST(SponsorRotation, CurrentIndexWithFixedClocks) {
  // Only the difference between now and startedAt matters, but a start this large does not fit in
  // 32 bits, so a narrowed time would show up.
  const int64_t t = 1'700'000'000'000;
  Settings on = DefaultSettings();  // bannerSeconds 10, bannerAuto on
  Settings off = on;
  off.bannerAuto = false;
  Settings slow = on;
  slow.bannerSeconds = 30;
  struct Case {
    const char* name;
    Player p;
    Settings s;
    int64_t now;
    int64_t want;
  };
  Ids three = {"s1", "s2", "s3"};
  // A period includes its first millisecond but not its end: 9999 / 10000 is 0 and 10000 / 10000
  // is 1. Time before the start must count as zero, since -60000 ms from index 1 would give (1 -
  // 6) % 3 = -2, outside the list. An empty playlist needs its own answer because its size cannot
  // be a divisor.
  std::vector<Case> cases = {
      {"at start", banner(three, 0, t), on, t, 0},
      {"last ms of the first period", banner(three, 0, t), on, t + 9999, 0},
      {"second period", banner(three, 0, t), on, t + 10000, 1},
      {"wraps after three periods", banner(three, 0, t), on, t + 30000, 0},
      {"counts from the stored index", banner(three, 2, t), on, t + 10000, 0},
      {"longer period", banner(three, 0, t), slow, t + 29999, 0},
      {"rotation off never moves", banner(three, 1, t), off, t + 500000, 1},
      {"one sponsor never moves", banner({"s1"}, 0, t), on, t + 500000, 0},
      {"clock before the start counts as no time", banner(three, 1, t), on, t - 60000, 1},
      {"a clip never rotates", video(three, 1), on, t + 500000, 1},
      {"empty playlist", banner({}, 0, t), on, t + 500000, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CurrentIndex(c.p, c.s, c.now), c.want);
  }
  EXPECT_EQ(Current(banner(three, 0, t), on, t + 10000), "s2");
  // A player that is off and a banner with an empty playlist both give an empty id, so a caller
  // can ask without checking the size first.
  EXPECT_EQ(Current(Player{}, on, t), "");
  EXPECT_EQ(Current(banner({}, 0, t), on, t), "");
}

// A play that takes effect raises the generation by one and sets startedAt to now. A stop meant
// for the other mode succeeds but changes nothing, while a next for the other mode is refused.
TEST(SponsorPlay, ActionsMoveThePlayer) {
  const std::string logo = "0123456789abcdef.png", clip = "0123456789abcdef.mp4";
  const int64_t t = 1'000'000;
  // s3 has a logo but no clip, so the banner list has three ids and the video list two; an action
  // that used the wrong list would be noticed.
  auto withFiles = [&] { return lib({sp("s1", true, logo, clip), sp("s2", true, logo, clip), sp("s3", true, logo)}); };
  struct Case {
    const char* name;
    Library l;
    std::string action;
    int64_t now;
    std::string error;  // empty: success
    Player want;        // generation and startedAt are checked separately
    bool changes;       // a new generation and startedAt now
  };
  Library bannerOn = withFiles();
  // Starting from generation 5 shows that the counter goes on to 6 and is not set back to 1 by a
  // new play.
  bannerOn.player = banner({"s1", "s2", "s3"}, 0, t, 5);
  Library videoOn = withFiles();
  videoOn.player = video({"s1", "s2"}, 0, 5);
  Library videoLast = withFiles();
  videoLast.player = video({"s1", "s2"}, 1, 5);
  // Its one sponsor has both files but is disabled, so the fallback to names has nobody to show
  // either.
  Library nothing = lib({sp("s1", false, logo, clip)});
  Library namesOnly = lib({sp("s1")});

  // The two modes end differently: banner_next wraps from the last sponsor to the first, while
  // video_next on the last clip turns the player off. A start replaces the other mode, and a
  // repeated banner_start begins again at index 0.
  std::vector<Case> cases = {
      {"banner_start", withFiles(), "banner_start", t, "", banner({"s1", "s2", "s3"}, 0, t), true},
      {"banner_start without a logo shows names", namesOnly, "banner_start", t, "", banner({"s1"}, 0, t), true},
      {"banner_start with nobody enabled", nothing, "banner_start", t, "invalid: chưa có nhà tài trợ nào đang bật", {}, false},
      {"banner_start ends a clip queue", videoOn, "banner_start", t, "", banner({"s1", "s2", "s3"}, 0, t), true},
      {"banner_start again restarts", bannerOn, "banner_start", t + 25000, "", banner({"s1", "s2", "s3"}, 0, t + 25000), true},
      // At t+25000 the third sponsor is on air; next goes to the first and the period restarts.
      {"banner_next after the one on air", bannerOn, "banner_next", t + 25000, "", banner({"s1", "s2", "s3"}, 0, t + 25000), true},
      {"banner_next from the first", bannerOn, "banner_next", t + 5000, "", banner({"s1", "s2", "s3"}, 1, t + 5000), true},
      {"banner_next while off", withFiles(), "banner_next", t, "invalid: banner chưa chạy", {}, false},
      {"banner_next while clips play", videoOn, "banner_next", t, "invalid: banner chưa chạy", {}, false},
      {"banner_stop", bannerOn, "banner_stop", t, "", Player{}, true},
      {"banner_stop while clips play changes nothing", videoOn, "banner_stop", t, "", videoOn.player, false},
      {"video_start", withFiles(), "video_start", t, "", video({"s1", "s2"}, 0), true},
      {"video_start ends the banner", bannerOn, "video_start", t, "", video({"s1", "s2"}, 0), true},
      {"video_start without clips", namesOnly, "video_start", t, "invalid: chưa có nhà tài trợ nào đang bật và có video", {}, false},
      {"video_next", videoOn, "video_next", t, "", video({"s1", "s2"}, 1), true},
      {"video_next on the last clip turns off", videoLast, "video_next", t, "", Player{}, true},
      {"video_next while off", withFiles(), "video_next", t, "invalid: video chưa chạy", {}, false},
      {"video_stop", videoOn, "video_stop", t, "", Player{}, true},
      {"video_stop while the banner shows changes nothing", bannerOn, "video_stop", t, "", bannerOn.player, false},
      {"unknown action", bannerOn, "banner_pause", t, "invalid: lệnh \"banner_pause\" không hợp lệ", {}, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Play edits c.l, so this copy is what a refusal is compared with and where the old generation
    // is read from.
    Library before = c.l;
    auto st = Play(c.l, c.action, c.now);
    if (!c.error.empty()) {
      ASSERT_FALSE(st.ok());
      EXPECT_EQ(st.error().message(), c.error);
      EXPECT_EQ(c.l, before) << "a refused action changes nothing";
      continue;
    }
    ASSERT_TRUE(st.ok()) << st.error().message();
    Player got = c.l.player;
    if (c.changes) {
      EXPECT_EQ(got.generation, before.player.generation + 1);
      EXPECT_EQ(got.startedAt, c.now);
      // Both values were checked above, and the expected player holds only placeholders for them.
      // Overwriting them lets one comparison cover the remaining fields. Cases without a change
      // skip this, so there both must match exactly.
      got.generation = c.want.generation;
      got.startedAt = c.want.startedAt;
    }
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(c.l.sponsors, before.sponsors);
  }
}

TEST(SponsorPlay, StartedPlayerKeepsItsPlaylistWhenASponsorIsDisabled) {
  const std::string logo = "0123456789abcdef.png";
  auto l = lib({sp("s1", true, logo), sp("s2", true, logo)});
  ASSERT_TRUE(Play(l, "banner_start", 0).ok());
  // The player keeps the ids it was started with, so disabling s2 does not take it off air. At
  // 10000 ms one period has passed and s2 is shown, while a newly derived playlist already leaves
  // it out.
  l.sponsors[1].enabled = false;
  EXPECT_EQ(l.player.playlist, (Ids{"s1", "s2"}));
  EXPECT_EQ(Current(l.player, l.settings, 10000), "s2");
  EXPECT_EQ(BannerPlaylist(l), (Ids{"s1"}));
}

// A report counts only if a clip is playing and both the generation and the sponsor match it.
// Otherwise the call still succeeds but returns false, so a late "ended" cannot skip the clip that
// followed.
TEST(SponsorReports, OnlyTheClipOnAirCounts) {
  const std::string clip = "0123456789abcdef.mp4";
  const int64_t t = 5'000'000;
  auto base = [&](bool videoAuto, Player p) {
    Library l = lib({sp("s1", true, "", clip), sp("s2", true, "", clip), sp("s3", true, "", clip)});
    l.settings.videoAuto = videoAuto;
    l.player = p;
    return l;
  };
  // Index 1 puts s2 on air with a clip on either side, so both a wrong move and a missing one are
  // visible.
  Player queue = video({"s1", "s2", "s3"}, 1, 7);
  Player blocked = queue;
  blocked.audioBlocked = true;
  struct Case {
    const char* name;
    Library l;
    Report r;
    bool changed;
    Player want;
  };
  Player next = video({"s1", "s2", "s3"}, 2, 8);
  next.startedAt = t;
  // Turning off is a change of its own: it takes generation 8 and the time t. A repeated report
  // for the finished clip still carries 7 and no longer matches.
  Player off = Player{};
  off.generation = 8;
  off.startedAt = t;
  Player nowBlocked = queue;
  nowBlocked.audioBlocked = true;
  // An error moves on just as an end does, so a clip that fails does not hold up the queue.
  // audio_blocked only sets a flag and keeps generation 7, so the later "ended" of the same clip
  // still matches. In the banner case generation and sponsor do match, and only the mode rules the
  // report out.
  std::vector<Case> cases = {
      {"ended, videoAuto on: next clip", base(true, queue), {"video_ended", 7, "s2"}, true, next},
      {"error, videoAuto on: next clip", base(true, queue), {"video_error", 7, "s2"}, true, next},
      {"ended, videoAuto off: off", base(false, queue), {"video_ended", 7, "s2"}, true, off},
      {"ended on the last clip: off", base(true, video({"s1", "s2", "s3"}, 2, 7)), {"video_ended", 7, "s3"}, true, off},
      {"late report of an old generation", base(true, queue), {"video_ended", 6, "s2"}, false, queue},
      {"report about another sponsor", base(true, queue), {"video_ended", 7, "s1"}, false, queue},
      {"report while the banner shows", base(true, banner({"s2"}, 0, 0, 7)), {"video_ended", 7, "s2"}, false, banner({"s2"}, 0, 0, 7)},
      {"audio blocked keeps the generation", base(true, queue), {"audio_blocked", 7, "s2"}, true, nowBlocked},
      {"second audio blocked changes nothing", base(true, blocked), {"audio_blocked", 7, "s2"}, false, blocked},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = HandleReport(c.l, c.r.type, c.r.generation, c.r.sponsor, t);
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(*r, c.changed);
    EXPECT_EQ(c.l.player, c.want);
  }
  auto l = base(true, queue);
  // An unknown type is an error and not a stale report, even though its generation and sponsor
  // match the clip on air.
  auto r = HandleReport(l, "video_paused", 7, "s2", t);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "invalid: loại báo cáo \"video_paused\" không hợp lệ");
  EXPECT_EQ(l.player, queue);
}

TEST(SponsorRotation, ReanchorKeepsTheBannerOnAirAndRestartsItsPeriod) {
  const int64_t t = 1'000'000;
  Library l = lib({sp("s1"), sp("s2"), sp("s3")});
  l.player = banner({"s1", "s2", "s3"}, 0, t, 4);
  // Copied before the edit, since reanchor needs the old period to find who is on air.
  Settings previous = l.settings;
  l.settings.bannerSeconds = 60;
  // At t+25000 the third sponsor is on air under the old ten-second period.
  reanchor(l, previous, t + 25000);
  // 25000 / 10000 = 2 under the old period, so index 2 is stored and the clock restarts. Without
  // this, the new period would give 25000 / 60000 = 0 and the screen would jump back to s1. The
  // generation stays, as no new play began.
  EXPECT_EQ(l.player.index, 2);
  EXPECT_EQ(l.player.startedAt, t + 25000);
  EXPECT_EQ(l.player.generation, 4);
  EXPECT_EQ(Current(l.player, l.settings, t + 25000 + 59999), "s3");
  EXPECT_EQ(Current(l.player, l.settings, t + 25000 + 60000), "s1");

  Library clip = lib({sp("s1")});
  clip.player = video({"s1"}, 0, 3);
  Player before = clip.player;
  // Time does not choose the clip, so reanchor leaves a video player as it is, startedAt included.
  reanchor(clip, previous, t + 25000);
  EXPECT_EQ(clip.player, before);
}

}  // namespace
}  // namespace quarro::sponsor
