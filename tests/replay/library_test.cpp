/*
 * Drives the replay Manager through its public calls, over folders and files made for each test. A
 * test writes or ages files, starts a manager with open(), orders work with Render or Play, and
 * then compares returned snapshots, library.json and the clips folder with what it expects.
 * Manager::Options lets a test put in its own clock and its own Runner, so time limits and waits
 * for ffmpeg can be set exactly; many of the rendering tests run the real program or a shell
 * script in its place. Where a restart is tested, Close comes first, then the reset of m, then
 * open() again on the same folder. Error texts are compared word for word, so changing a message
 * in the library means changing it here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <future>
#include <regex>

#include "base/clock.h"
#include "base/files.h"
#include "base/json.h"
#include "replay/codec.h"
#include "replay/manager.h"
#include "support.h"

using namespace quarro;
using namespace quarro::replay;
using namespace quarro::replay::testing;

namespace {

// A file that cannot be read gives the text "<missing>", so a comparison with expected contents
// fails with that word in its output instead of reading the value of a failed result.
std::string readAll(const fs::path& p) {
  auto r = base::readFile(p);
  return r.ok() ? *r : std::string("<missing>");
}

// A file's last change in ms since the epoch, as the library reads it.
int64_t modifiedMs(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  // Nanoseconds are cut to whole milliseconds, not rounded: 5 s and 1,999,999 ns gives 5001. The
  // checks at 1999 and 2000 ms count from this value, so rounding up could move them by one.
  return int64_t(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

// The library's clock runs as the wall clock until the test sets the time
// it returns; from then on it stands there.
std::shared_ptr<std::atomic<int64_t>> standingClock(Manager::Options& o) {
  auto at = std::make_shared<std::atomic<int64_t>>(0);
  // The function holds its own share of the atomic, so the clock lives as long as the options or
  // the manager keep it, and the manager's threads can read it while the test stores a new time.
  o.now = [at] {
    int64_t t = at->load();
    // Zero means "not set yet", which is why a test cannot make this clock stand at the epoch
    // itself.
    return t ? t : base::nowMs();
  };
  return at;
}

// Stands in for ffmpeg where only the queue matters: renders wait until
// released or cancelled.
class HeldRunner : public Runner {
 public:
  // Answers by the last argument: a version line, or a list with one video and one audio encoder.
  // A call with "-i" in third place gets exit status 1, as ffmpeg ends when given an input and no
  // output. The size test must come before args[2] is read; args itself must not be empty.
  Captured Output(const base::Context&, const std::string&, const std::vector<std::string>& args) override {
    Captured c;
    if (args.back() == "-version") c.out = "ffmpeg version held\n";
    if (args.back() == "-encoders") c.out = " V..... libx264 x\n A..... aac x\n";
    if (args.size() > 2 && args[2] == "-i") c.status = base::Error::plain(base::ErrIO, "exit status 1");
    return c;
  }
  Streamed Stream(const base::Context& ctx, const LineFn&, const std::string&, const std::vector<std::string>&) override {
    std::unique_lock lk(mu);
    // The count goes up under mu and is announced before the wait begins, so waitStarted returns
    // while the render is still held here.
    started++;
    cv.notify_all();
    ctx.wait(lk, cv, [&] { return released; });
    Streamed s;
    // A cancelled context hands back its own error, which lets the caller tell a cancel from a
    // failed run; a render let go without a cancel reports an ordinary exit status 1.
    s.status = ctx.err().ok() ? base::Status(base::Error::plain(base::ErrIO, "exit status 1")) : ctx.err();
    return s;
  }
  // Limited to ten seconds so that a render that never starts cannot hang the test. The outcome of
  // the wait is not returned.
  void waitStarted(int n) {
    std::unique_lock lk(mu);
    cv.wait_for(lk, std::chrono::seconds(10), [&] { return started >= n; });
  }
  std::mutex mu;
  std::condition_variable cv;
  int started = 0;
  bool released = false;
};

}  // namespace

using LibraryFile = Folders;

// Loads a library with one flaw per record and checks what each turns into, then loads a second
// one to show that a valid player state is kept.
TEST_F(LibraryFile, OpenRepairsWhatItLoads) {
  fs::create_directories(lib / "clips");
  // One byte is enough: loading a ready clip asks whether its file is there, not whether it plays.
  std::ofstream(lib / "clips" / "00000000000000aa.mp4") << "x";
  std::ofstream(lib / "clips" / "render-c1.tmp") << "cut off";
  std::ofstream(lib / "library.json") << R"({
 "settings": {"dir": "/kept/as/is", "seconds": 100, "speed": 0.3, "keep": 5},
 "clips": [
  {"id": "c01", "status": "rendering", "progress": 40},
  {"id": "c02", "status": "queued"},
  {"id": "c03", "status": "ready", "file": "00000000000000aa.mp4"},
  {"id": "c04", "status": "ready", "file": "00000000000000bb.mp4"},
  {"id": "c05", "status": "ready", "file": "../../etc/passwd"},
  {"id": "c03", "status": "ready"},
  {"id": "bad", "status": "ready"},
  {"id": "c06", "status": "cancelled", "progress": 12}
 ],
 "player": {"mode": "cue", "generation": 7}
})";
  open();
  auto s = m->Snapshot();
  // A settings record out of its limits is replaced whole, its folder kept.
  Settings want = DefaultSettings();
  want.dir = "/kept/as/is";
  EXPECT_EQ(s.settings, want);
  // Eight records load as six. The second c03 repeats an id and is dropped, the first one keeping
  // its file, and "bad" does not have the form of a clip id.
  ASSERT_EQ(s.clips.size(), 6u);
  std::map<std::string, Clip> byID;
  for (const auto& v : s.clips) byID[v.clip.id] = v.clip;
  // A render cannot go on across a restart, so both "rendering" and "queued" load as failed, and
  // the 40 percent of c01 goes back to 0. The cancelled c06 had already ended and keeps its 12.
  EXPECT_EQ(byID["c01"].status, "failed");
  EXPECT_EQ(byID["c01"].error, "bị gián đoạn do ứng dụng dừng");
  EXPECT_EQ(byID["c01"].progress, 0);
  EXPECT_EQ(byID["c02"].status, "failed");
  EXPECT_EQ(byID["c03"].status, "ready");
  EXPECT_EQ(byID["c04"].status, "failed");
  EXPECT_EQ(byID["c04"].error, "mất tệp clip");
  // The name with "../" is cleared, not just reported, so no later step can build a path out of
  // the clips folder from it.
  EXPECT_EQ(byID["c05"].file, "");
  EXPECT_EQ(byID["c05"].error, "mất tệp clip");
  EXPECT_EQ(byID["c06"].status, "cancelled");
  EXPECT_EQ(byID["c06"].progress, 12);
  EXPECT_EQ(s.clips.front().clip.id, "c06");  // newest first
  EXPECT_EQ(s.clips.back().url, "");
  EXPECT_EQ(byID["c03"].file, "00000000000000aa.mp4");
  EXPECT_EQ(s.player.mode, "off");
  // Raised from 7 to 8 as the cue is taken off, so a report that still carries generation 7 no
  // longer matches the player.
  EXPECT_EQ(s.player.generation, 8);
  // Repairs made while loading do not count as changes: the version starts at 0.
  EXPECT_EQ(s.version, 0);
  EXPECT_FALSE(fs::exists(lib / "clips" / "render-c1.tmp"));
  // The manager is closed and gone before library.json is written again, so nothing it saves can
  // replace the text the test puts there.
  m->Close();
  m.reset();

  // A clip on air that is still ready stays on air.
  std::ofstream(lib / "library.json") << R"({"clips": [{"id": "c03", "status": "ready", "file": "00000000000000aa.mp4"}],
    "player": {"mode": "clip", "clip": "c03", "generation": 3, "repeat": 2}})";
  open();
  EXPECT_EQ(m->Snapshot().player.mode, "clip");
  EXPECT_EQ(m->Snapshot().current, "c03");
  EXPECT_EQ(m->Snapshot().clips[0].url, "/assets/replays/00000000000000aa.mp4");
}

// A library that cannot be read in full must stop the start and stay on disk byte for byte.
// Starting with an empty library instead would let the next save wipe out the clips the user had.
TEST_F(LibraryFile, CorruptFileStopsTheStart) {
  std::vector<std::pair<std::string, std::string>> cases = {
      {"not json", "{"},
      {"fraction for an integer", R"({"settings": {"seconds": 10.5}})"},
      {"text for an integer", R"({"clips": [{"id": "c1", "progress": "5"}]})"},
      {"clips not a list", R"({"clips": {}})"},
      {"player generation", R"({"player": {"generation": 1.5}})"},
      {"text for speed", R"({"settings": {"speed": "0.5"}})"},
  };
  fs::create_directories(lib);
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    std::ofstream(lib / "library.json") << text;
    // Calls Manager::Open itself because the failed result is what is being tested.
    auto r = Manager::Open(lib, "/usr/bin/ffmpeg", "", {});
    ASSERT_FALSE(r.ok());
    // rfind with position 0 looks at the start of the text alone, so this asks whether the message
    // begins with the prefix; what follows it depends on the case and is not compared.
    EXPECT_EQ(r.error().message().rfind("replay library is corrupt: ", 0), 0u) << r.error().message();
    EXPECT_EQ(readAll(lib / "library.json"), text);
  }
  // null leaves a member as it is.
  std::ofstream(lib / "library.json") << R"({"settings": {"dir": null, "seconds": 12, "speed": 1, "keep": 3,
    "repeat": 2, "look": null}, "clips": null})";
  open();
  EXPECT_EQ(m->Snapshot().settings.seconds, 12);
  EXPECT_EQ(m->Snapshot().settings.dir, obs.string());  // taken from the option
  EXPECT_EQ(m->Snapshot().settings.look, "");
}

// Tries a value just outside each limit and checks that a refusal leaves both the saved file and
// the version as they were.
TEST_F(LibraryFile, SettingsOutOfLimitsChangeNothing) {
  open();
  Settings good = DefaultSettings();
  // The "/./" at the end shows that the folder is put in its plain form before it is kept.
  good.dir = obs.string() + "/./";
  auto ok = m->SetSettings(good);
  ASSERT_TRUE(ok.ok()) << ok.error().message();
  EXPECT_EQ(ok->settings.dir, obs.string());
  // Taken after the accepted change, so the file already holds good settings and any write by a
  // refused call would show up against it.
  const std::string before = readAll(lib / "library.json");
  const int64_t version = m->Snapshot().version;
  struct Case {
    const char* name;
    std::function<void(Settings&)> edit;
    std::string want;
  };
  // Numbers sit one step past either end: with 2 to 60 seconds allowed, 1 and 61 are tried. The
  // folder "gone/../gone2" is reported as "gone2", so the path is tidied as text before anyone
  // looks for it; "gone" does not exist either.
  std::vector<Case> cases = {
      {"seconds 1", [](Settings& s) { s.seconds = 1; }, "invalid: độ dài clip phải từ 2 đến 60 giây"},
      {"seconds 61", [](Settings& s) { s.seconds = 61; }, "invalid: độ dài clip phải từ 2 đến 60 giây"},
      {"speed 0.2", [](Settings& s) { s.speed = 0.2; }, "invalid: tốc độ phải từ 0.25 đến 1"},
      {"speed 1.1", [](Settings& s) { s.speed = 1.1; }, "invalid: tốc độ phải từ 0.25 đến 1"},
      {"keep 0", [](Settings& s) { s.keep = 0; }, "invalid: số clip giữ lại phải từ 1 đến 200"},
      {"keep 201", [](Settings& s) { s.keep = 201; }, "invalid: số clip giữ lại phải từ 1 đến 200"},
      {"repeat 0", [](Settings& s) { s.repeat = 0; }, "invalid: số lần phát phải từ 1 đến 3"},
      {"repeat 4", [](Settings& s) { s.repeat = 4; }, "invalid: số lần phát phải từ 1 đến 3"},
      {"unknown look", [](Settings& s) { s.look = "sparkle"; }, "invalid: kiểu replay không hợp lệ"},
      {"relative dir", [](Settings& s) { s.dir = "obs/rec"; }, "invalid: thư mục replay phải là đường dẫn tuyệt đối"},
      {"missing dir", [&](Settings& s) { s.dir = (root / "gone" / ".." / "gone2").string(); },
       "invalid: thư mục replay không tồn tại: " + (root / "gone2").string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the accepted settings and spoils one field, so the message can only be
    // about that field.
    Settings s = ok->settings;
    c.edit(s);
    auto r = m->SetSettings(s);
    ASSERT_FALSE(r.ok());
    // The kind of error is checked apart from its text, as callers can test for the kind without
    // reading the message.
    EXPECT_TRUE(r.error().is(ErrInvalid));
    EXPECT_EQ(r.error().message(), c.want);
  }
  EXPECT_EQ(readAll(lib / "library.json"), before);
  EXPECT_EQ(m->Snapshot().version, version);
  // Every look the overlay draws, and none, are accepted.
  for (auto look : kLooks) {
    Settings s = ok->settings;
    s.look = std::string(look);
    EXPECT_TRUE(m->SetSettings(s).ok()) << look;
  }
}

TEST_F(LibraryFile, SourcesAndWhatARenderMayName) {
  // "Still being written" is a file's age on the library's clock. That clock
  // stands at the moment fresh.mkv was written, however long this machine
  // takes to reach each check (the first render waits for two runs of ffmpeg).
  Manager::Options o;
  auto clock = standingClock(o);
  open("", std::move(o));
  // The default settings name no folder. Saving them is allowed and replaces the folder open()
  // gave; the refusal comes when the sources are asked for.
  Settings none = DefaultSettings();
  ASSERT_TRUE(m->SetSettings(none).ok());
  auto unset = m->Sources();
  ASSERT_FALSE(unset.ok());
  EXPECT_EQ(unset.error().message(), "invalid: chưa cấu hình thư mục replay");
  Settings s = DefaultSettings();
  s.dir = obs.string();
  ASSERT_TRUE(m->SetSettings(s).ok());

  addSource("a.mkv");
  // Twenty seconds back makes a.mkv the oldest source, which fixes the last place in the list
  // below.
  fs::last_write_time(obs / "a.mkv", fs::file_time_type::clock::now() - std::chrono::seconds(20));
  // The capitals in the extension are deliberate: b.MP4 must be listed like the rest and is the
  // file picked as the latest further down.
  addSource("b.MP4");
  addSource("c.txt");
  // A folder with a video's extension: the name alone must not make it a source.
  fs::create_directories(obs / "d.mkv");
  std::ofstream(obs / "empty.mkv").close();
  ageFile(obs / "empty.mkv");
  addSource(".hidden.mkv");
  ageFile(obs / ".hidden.mkv", std::chrono::seconds(12));
  fs::create_directories(root / "elsewhere");
  fs::copy_file(madeSource(6), root / "elsewhere" / "out.mkv");
  ageFile(root / "elsewhere" / "out.mkv", std::chrono::seconds(15));  // older than b.MP4: "latest" is not the link
  fs::create_symlink(root / "elsewhere" / "out.mkv", obs / "link-out.mkv");
  fs::copy_file(madeSource(6), obs / "fresh.mkv");  // written just now
  const int64_t written = modifiedMs(obs / "fresh.mkv");
  // The file's age is now exactly 0 on the library's clock, since the time comes from the file's
  // own record and not from a reading taken around the copy.
  clock->store(written);

  auto list = m->Sources();
  ASSERT_TRUE(list.ok()) << list.error().message();
  std::vector<std::string> names;
  // A "~" after the name marks a file not yet stable, so one string shows both the name and its
  // state.
  for (const auto& src : *list) names.push_back(src.name + (src.stable ? "" : "~"));
  EXPECT_EQ(names[0], "fresh.mkv~");
  // An empty file is never whole, whatever its age, since nothing has been written to it.
  EXPECT_EQ(std::count(names.begin(), names.end(), "empty.mkv~"), 1);
  EXPECT_EQ(names.back(), "a.mkv");
  EXPECT_EQ(std::count(names.begin(), names.end(), "c.txt"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "d.mkv"), 0);
  // The six are a.mkv, b.MP4, empty.mkv, .hidden.mkv, link-out.mkv and fresh.mkv. The hidden file
  // and the link are listed although Render refuses both below, so being in the list is no promise
  // that a file can be rendered.
  EXPECT_EQ(list->size(), 6u);
  // Whole once unchanged for 2 s, and not a moment before.
  for (auto [after, stable] : {std::pair{int64_t(1999), false}, std::pair{int64_t(2000), true}}) {
    clock->store(written + after);
    auto now = m->Sources();
    ASSERT_TRUE(now.ok()) << now.error().message();
    ASSERT_EQ(now->front().name, "fresh.mkv");
    EXPECT_EQ(now->front().stable, stable) << after;
  }
  // Back to the moment of writing; at 2000 ms fresh.mkv would count as whole and its case below
  // would be ordered instead of refused.
  clock->store(written);

  struct Case {
    std::string source;
    int64_t seconds;
    std::string want;
  };
  // The first four are refused for the form of the name. The next are well formed but missing, too
  // new, empty, or a link that leads out of the folder. The last has a good source and a bad
  // length. A length of 0 means the order gives none, so it is not held against the limits.
  std::vector<Case> cases = {
      {"../a.mkv", 0, "invalid: tên tệp không hợp lệ"},
      {".hidden.mkv", 0, "invalid: tên tệp không hợp lệ"},
      {"a/b.mkv", 0, "invalid: tên tệp không hợp lệ"},
      {"a\\b.mkv", 0, "invalid: tên tệp không hợp lệ"},
      {"missing.mkv", 0, "not found: tệp \"missing.mkv\""},
      {"fresh.mkv", 0, "invalid: tệp \"fresh.mkv\" đang được ghi, thử lại sau vài giây"},
      {"empty.mkv", 0, "invalid: tệp \"empty.mkv\" đang được ghi, thử lại sau vài giây"},
      {"link-out.mkv", 0, "invalid: tệp nằm ngoài thư mục replay"},
      {"a.mkv", 1, "invalid: độ dài clip phải từ 2 đến 60 giây"},
  };
  const std::string before = readAll(lib / "library.json");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    RenderRequest req;
    req.source = c.source;
    req.seconds = c.seconds;
    auto r = m->Render(req);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), c.want);
  }
  EXPECT_EQ(readAll(lib / "library.json"), before);

  // A file OBS reported saved is whole though just written; every other
  // rule still holds for it, and no request body can claim it.
  struct Saved {
    std::string source, want;  // "" : ordered
  };
  // The flag lifts the age rule alone: fresh.mkv, refused above at the same clock time, is ordered
  // now, while the empty file, the link and the bad name get the same answers as before.
  for (const Saved& c : std::vector<Saved>{{"fresh.mkv", ""},
                                          {"empty.mkv", "invalid: tệp \"empty.mkv\" đang được ghi, thử lại sau vài giây"},
                                          {"link-out.mkv", "invalid: tệp nằm ngoài thư mục replay"},
                                          {"../a.mkv", "invalid: tên tệp không hợp lệ"}}) {
    SCOPED_TRACE("saved " + c.source);
    RenderRequest req;
    req.source = c.source;
    req.saved = true;
    auto r = m->Render(req);
    // Success is turned into an empty string so that one comparison covers both outcomes; the
    // error is read only when there is one.
    EXPECT_EQ(r.ok() ? std::string() : r.error().message(), c.want);
    // Takes the order out again, as its video is of no interest here. The answer is dropped
    // because the render may have ended already.
    if (r.ok()) (void)m->Cancel(r->id);
  }
  RenderRequest fromBody;
  ASSERT_TRUE(decodeRenderRequest(base::parseJSON(R"({"source":"fresh.mkv","saved":true})").value(), fromBody));
  EXPECT_FALSE(fromBody.saved);

  RenderRequest tooLong;
  tooLong.label = std::string(81, 'x');
  // The order names no source either, so the label is judged on its own, one character past the
  // limit of 80.
  EXPECT_EQ(m->Render(tooLong).error().message(), "invalid: nhãn quá dài (tối đa 80 ký tự)");
  tooLong.label = " " + std::string(80, 'x') + " ";  // trimmed first; 80 code points of "ệ" pass too
  EXPECT_TRUE(m->Render(tooLong).ok());

  // The newest stable file; the settings' values where the order has none.
  auto latest = m->Render({});
  ASSERT_TRUE(latest.ok()) << latest.error().message();
  const Clip& c = latest->snapshot.clips[0].clip;
  EXPECT_EQ(c.id, latest->id);
  EXPECT_EQ(c.source, "b.MP4");
  EXPECT_EQ(c.seconds, 10);
  EXPECT_EQ(c.speed, 0.5);
  EXPECT_FALSE(c.mute);
  // Without a label the clip is named after a time of day. The seconds may begin with 6 because a
  // leap second is written as 60.
  EXPECT_TRUE(std::regex_match(c.label, std::regex("Replay [0-2][0-9]:[0-5][0-9]:[0-6][0-9]"))) << c.label;
  EXPECT_TRUE(std::regex_match(c.id, std::regex("c[0-9a-f]{10}")));
}

using Rendering = Folders;

TEST_F(Rendering, ClipBecomesReadyWithProgressAndServesTheFile) {
  open();
  addSource("replay 1.mkv", 6);
  // Subscribed before the order, so the snapshots queued cover the clip from its first appearance
  // on.
  auto sub = m->Subscribe();
  RenderRequest req;
  req.seconds = 4;
  req.speed = 0.5;
  req.label = "Bàn thắng";
  auto r = m->Render(req);
  ASSERT_TRUE(r.ok()) << r.error().message();
  Clip done = waitDone(r->id);
  ASSERT_EQ(done.status, "ready") << done.error;
  EXPECT_EQ(done.progress, 100);
  EXPECT_EQ(done.encoder, "libx264");
  // Four seconds at half speed last 4 / 0.5 = 8 s. The length is that of the finished clip, not of
  // the piece cut from the source.
  EXPECT_EQ(done.durationMs, 8000);
  EXPECT_TRUE(isClipFile(done.file)) << done.file;
  // A clip's file name is 16 characters and a dot, so the extension starts at index 17; in
  // "00000000000000aa.mp4" that is the "m".
  EXPECT_EQ(done.file.substr(17), "mp4");
  EXPECT_GT(done.finishedAt, 0);
  EXPECT_GT(fs::file_size(lib / "clips" / done.file), 1000u);
  // The finished file is the only one in the folder, so the temporary file was renamed or removed
  // and not left beside it.
  EXPECT_EQ(clipFiles(), std::vector<std::string>{done.file});

  std::vector<int64_t> seen;
  std::vector<std::string> statuses;
  // tryPop does not wait: the loop ends when the queue is empty, and by now the render is over.
  while (auto s = sub.queue->tryPop()) {
    for (const auto& v : s->clips) {
      if (v.clip.id != r->id) continue;
      seen.push_back(v.clip.progress);
      // Equal neighbours are stored once, so statuses lists the changes and not one entry per
      // snapshot.
      if (statuses.empty() || statuses.back() != v.clip.status) statuses.push_back(v.clip.status);
    }
  }
  sub.cancel();
  EXPECT_EQ(statuses.back(), "ready");
  // Must be an ASSERT, because the index seen.size() - 2 below needs at least two entries.
  ASSERT_GE(seen.size(), 3u);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(seen.back(), 100);
  // With the order checked above, this shows 100 just once, at the very end. A page may therefore
  // take 100 as done and not as nearly done.
  EXPECT_LE(seen[seen.size() - 2], 99);

  // What ffmpeg made is what was asked for: 8 s of slowed video.
  std::string probeErr;
  (void)platform::runProcess(base::Context(), {"ffmpeg", "-hide_banner", "-i", (lib / "clips" / done.file).string()},
                             {nullptr, [&](std::string_view s) { probeErr.append(s); }});
  auto d = parseDuration(probeErr);
  ASSERT_TRUE(d.has_value()) << probeErr;
  // The parsed length is in nanoseconds, so dividing by 1e9 gives seconds. The margin of 0.3 s
  // leaves room for whole frames and the rounding of the container.
  EXPECT_NEAR(double(*d) / 1e9, 8.0, 0.3);

  // The file survives a restart; the settings and clips read back the same.
  auto before = m->Snapshot();
  before.clips[0].clip.srcPath.clear();  // in memory only
  m->Close();
  m.reset();
  open();
  auto after = m->Snapshot();
  EXPECT_EQ(after.clips.size(), before.clips.size());
  EXPECT_EQ(after.clips[0].clip, before.clips[0].clip);
  EXPECT_EQ(after.settings, before.settings);
}

TEST_F(Rendering, CancelEndsARunningRenderAndLeavesNoTemporaryFile) {
  // Real ffmpeg, reading its input at its own pace so that the render lasts.
  fs::path slow = script(root, "ffmpeg-slow", "exec /usr/bin/ffmpeg -re \"$@\"");
  open(slow.string());
  addSource("long.mkv", 20);
  RenderRequest req;
  req.seconds = 20;
  auto r = m->Render(req);
  ASSERT_TRUE(r.ok()) << r.error().message();
  // Waits up to 200 x 25 ms = 5 s for progress above 0, as the checks after the cancel need a
  // render that has really begun.
  for (int i = 0; i < 200; ++i) {
    auto s = m->Snapshot();
    if (s.clips[0].clip.status == "rendering" && s.clips[0].clip.progress > 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  auto t0 = std::chrono::steady_clock::now();
  auto c = m->Cancel(r->id);
  ASSERT_TRUE(c.ok()) << c.error().message();
  // Cancel asks the render to stop and returns without waiting for it, so this snapshot still says
  // "rendering"; waitDone sees the end.
  EXPECT_EQ(c->clips[0].clip.status, "rendering");
  Clip done = waitDone(r->id, std::chrono::seconds(5));
  // The input would take about 20 s to read at its own pace, so ending within 3 s shows the
  // process was stopped and did not run to its end.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
  EXPECT_EQ(done.status, "cancelled");
  // A cancel is not a failure: there is no error text, and the progress reached stays on the clip.
  EXPECT_EQ(done.error, "");
  EXPECT_GT(done.progress, 0);
  EXPECT_EQ(clipFiles(), std::vector<std::string>{});
  // Once ended, a clip can't be cancelled again. An id the library does not know gets a different
  // answer, "not found".
  auto again = m->Cancel(r->id);
  EXPECT_EQ(again.error().message(), "invalid: clip không đang chờ hay đang dựng");
  EXPECT_EQ(m->Cancel("c0000000000").error().message(), "not found: clip \"c0000000000\"");
}

TEST_F(Rendering, KeepPrunesTheOldestButNotTheClipOnAir) {
  // The player ends a clip on air by itself a few seconds past its length,
  // and a render on a busy machine takes longer than that: the clock stands
  // still from the play on, so the clip stays on air for the whole test.
  Manager::Options o;
  auto frozenAt = standingClock(o);
  open("", std::move(o));
  addSource("s.mkv", 3);
  Settings s = m->Snapshot().settings;
  s.keep = 2;
  s.seconds = 2;
  s.speed = 1;
  ASSERT_TRUE(m->SetSettings(s).ok());
  std::vector<Clip> ready;
  auto renderOne = [&] {
    auto r = m->Render({});
    // EXPECT and not ASSERT: gtest's ASSERT returns without a value, which a function that returns
    // a clip cannot do.
    EXPECT_TRUE(r.ok()) << r.error().message();
    Clip c = waitDone(r->id);
    EXPECT_EQ(c.status, "ready") << c.error;
    return c;
  };
  Clip first = renderOne();
  Clip second = renderOne();
  frozenAt->store(base::nowMs());
  // The clip put on air is the oldest one, which is the one pruning would take first.
  ASSERT_TRUE(m->Play(first.id, 0).ok());
  Clip third = renderOne();
  auto snap = m->Snapshot();
  std::vector<std::string> ids;
  for (const auto& v : snap.clips) ids.push_back(v.clip.id);
  // Three ready clips with keep at 2 means one must go. The oldest is on air and is passed over,
  // so second, the next oldest, is removed.
  EXPECT_EQ(ids, (std::vector<std::string>{third.id, first.id}));
  // Files go once the change is published, so give the removal a moment.
  auto filesBecome = [&](std::vector<std::string> want) {
    // Sorted because the comparison below also looks at the order of the names.
    std::sort(want.begin(), want.end());
    for (int i = 0; i < 200 && clipFiles() != want; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(clipFiles(), want);
  };
  filesBecome({first.file, third.file});

  // keep 1 with another clip on air: the new clip goes at once.
  s.keep = 1;
  ASSERT_TRUE(m->SetSettings(s).ok());
  EXPECT_EQ(m->Snapshot().clips.size(), 2u);  // lowering keep removes nothing yet
  auto r = m->Render({});
  ASSERT_TRUE(r.ok());
  // The list first grows by the new order and shrinks once that clip is ready, so this waits, for
  // up to 30 s, for the count to reach 1.
  for (int i = 0; i < 3000 && m->Snapshot().clips.size() != 1; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  snap = m->Snapshot();
  ASSERT_EQ(snap.clips.size(), 1u);
  // The clip on air fills the one place keep allows, so both third and the clip just rendered are
  // gone.
  EXPECT_EQ(snap.clips[0].clip.id, first.id);
  filesBecome({first.file});
}

TEST_F(Rendering, PlayerPlaysRepeatsAndIgnoresStaleReports) {
  open();
  addSource("s.mkv", 3);
  Settings s = m->Snapshot().settings;
  s.seconds = 2;
  ASSERT_TRUE(m->SetSettings(s).ok());
  auto r = m->Render({});
  ASSERT_TRUE(r.ok());
  Clip clip = waitDone(r->id);
  ASSERT_EQ(clip.status, "ready") << clip.error;

  auto off = m->Stop();
  ASSERT_TRUE(off.ok());
  // Stopping a player that is already off succeeds but does not raise the version, so pages are
  // not sent a change that is none.
  EXPECT_EQ(off->version, m->Snapshot().version);  // off already: no change
  const int64_t v0 = off->version;
  EXPECT_EQ(m->Play(clip.id, 4).error().message(), "invalid: số lần phát phải từ 1 đến 3");
  EXPECT_EQ(m->Play("cffffffffff", 1).error().message(), "not found: clip \"cffffffffff\"");
  ASSERT_TRUE(m->Cue().ok());
  EXPECT_EQ(m->Snapshot().player.mode, "cue");
  auto play = m->Play(clip.id, 2);
  ASSERT_TRUE(play.ok());
  Player p = play->player;
  EXPECT_EQ(p.mode, "clip");
  EXPECT_EQ(p.repeat, 2);
  EXPECT_EQ(play->current, clip.id);
  // A cue may be followed by a play, but not the other way round: while a clip is on air the cue
  // is refused.
  EXPECT_EQ(m->Cue().error().message(), "invalid: đang phát một replay");

  const int64_t gen = p.generation;
  struct Step {
    const char* name;
    std::string type;
    int64_t generation;
    std::string clip;
    std::string mode;  // after
    int64_t plays;
    bool changes;
  };
  // The steps run in order on one player, each from the state the last one left. With repeat at 2,
  // the first end sets plays to 1 and starts a new generation, so the same report sent twice is
  // stale the second time and the second end must carry gen + 1. After that the player is off and
  // plays is back to 0.
  std::vector<Step> steps = {
      {"old generation", "video_ended", gen - 1, clip.id, "clip", 0, false},
      {"another clip", "video_ended", gen, "cffffffffff", "clip", 0, false},
      {"blocked sound", "audio_blocked", gen, clip.id, "clip", 0, true},
      {"blocked again", "audio_blocked", gen, clip.id, "clip", 0, false},
      {"first end", "video_ended", gen, clip.id, "clip", 1, true},
      {"first end repeated", "video_ended", gen, clip.id, "clip", 1, false},
      {"second end", "video_ended", gen + 1, clip.id, "off", 0, true},
  };
  for (const auto& st : steps) {
    SCOPED_TRACE(st.name);
    int64_t before = m->Snapshot().version;
    auto after = m->Report(st.type, st.generation, st.clip);
    ASSERT_TRUE(after.ok()) << after.error().message();
    EXPECT_EQ(after->player.mode, st.mode);
    EXPECT_EQ(after->player.plays, st.plays);
    // A stale or repeated report is answered with success and the current state; the unchanged
    // version is what shows that it was ignored.
    EXPECT_EQ(after->version, before + (st.changes ? 1 : 0));
  }
  EXPECT_EQ(m->Report("video_paused", gen, clip.id).error().message(),
            "invalid: loại báo cáo \"video_paused\" không hợp lệ");

  // A video error takes it off; deleting the clip on air does too, with its file.
  auto again = m->Play(clip.id, 0);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->player.repeat, 1);
  EXPECT_FALSE(again->player.audioBlocked);
  auto err = m->Report("video_error", again->player.generation, clip.id);
  EXPECT_EQ(err->player.mode, "off");
  ASSERT_TRUE(m->Play(clip.id, 1).ok());
  auto del = m->Delete(clip.id);
  ASSERT_TRUE(del.ok());
  EXPECT_EQ(del->player.mode, "off");
  EXPECT_TRUE(del->clips.empty());
  // Checked without a wait, unlike the files removed by pruning: the file is expected to be gone
  // when Delete returns.
  EXPECT_EQ(clipFiles(), std::vector<std::string>{});
  EXPECT_GT(del->version, v0);
  EXPECT_EQ(m->Rename(clip.id, "x").error().message(), "not found: clip \"" + clip.id + "\"");
}

// With no replay page loaded nothing reports a clip's end: the player ends
// it itself once its length at its speed and a margin have passed.
TEST_F(Rendering, AClipNoPageReportsEndsByItself) {
  // A clock that only the test turns.
  auto clock = std::make_shared<std::atomic<int64_t>>(base::nowMs());
  Manager::Options o;
  // The function copies the shared pointer, so the clock stays alive for as long as the manager
  // can call it.
  o.now = [clock] { return clock->load(); };
  open("", o);
  addSource("s.mkv", 3);
  RenderRequest req;
  req.seconds = 2;
  req.speed = 0.5;  // a 4 s clip
  auto r = m->Render(req);
  ASSERT_TRUE(r.ok()) << r.error().message();
  Clip clip = waitDone(r->id);
  ASSERT_EQ(clip.status, "ready") << clip.error;
  ASSERT_NEAR(double(clip.durationMs), 4000, 200);
  // For a clip of exactly 4000 ms this is 4000 + kUnreportedEndMs. The measured length is used
  // because the encoder may make the clip slightly longer or shorter.
  const int64_t due = clip.durationMs + kUnreportedEndMs;

  auto waitFor = [&](const std::function<bool(const Player&)>& done) {
    // Polls for up to 3 s and then returns whatever the player shows, so a change that does not
    // come fails the caller's checks instead of hanging the test.
    for (int i = 0; i < 300 && !done(m->Snapshot().player); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return m->Snapshot().player;
  };
  auto play = m->Play(clip.id, 2);
  ASSERT_TRUE(play.ok());
  const int64_t gen = play->player.generation;
  struct Step {
    const char* name;
    int64_t after;  // ms past the start of the play on air
    std::string mode;
    int64_t plays;
  };
  // Each play ends by itself; a repeat starts the next one.
  for (const Step& st : std::vector<Step>{{"just before its end", due - 50, "clip", 0},
                                          {"at its end", due, "clip", 1},
                                          {"second play, just before its end", due - 50, "clip", 1},
                                          {"second play, at its end", due, "off", 0}}) {
    SCOPED_TRACE(st.name);
    Player before = m->Snapshot().player;
    // Counted from the start of the play now on air. The repeat gets a start of its own, so the
    // same two offsets, due - 50 and due, serve both plays.
    clock->store(before.startedAt + st.after);
    // The generation changes when a play ends, both when a repeat follows and when the player goes
    // off, so it marks the end in each case.
    Player p = waitFor([&](const Player& now) { return now.generation != before.generation; });
    // True for the two steps just before an end, where nothing may happen. A missing change can
    // only be shown by waiting, so the wait goes on past the time at which the player would have
    // looked at the clock again.
    if (st.mode == "clip" && st.plays == before.plays) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1200));  // past the watch's longest wait
      p = m->Snapshot().player;
      EXPECT_EQ(p.generation, before.generation);
    }
    EXPECT_EQ(p.mode, st.mode);
    EXPECT_EQ(p.plays, st.plays);
  }

  // A page's report still ends a play at once, and the player's own end
  // does not come after it.
  auto again = m->Play(clip.id, 1);
  ASSERT_TRUE(again.ok());
  // Generations are not used again after the player has been off, so late reports for the earlier
  // plays can't match this one.
  ASSERT_GT(again->player.generation, gen);
  auto ended = m->Report("video_ended", again->player.generation, clip.id);
  ASSERT_TRUE(ended.ok());
  EXPECT_EQ(ended->player.mode, "off");
  const int64_t version = ended->version;
  // Moves the clock past the moment at which the player would have ended this play itself. The
  // version must stay, since the page's report has already ended it.
  clock->store(clock->load() + due);
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  EXPECT_EQ(m->Snapshot().version, version);
}

TEST_F(Rendering, QueueRefusesPastThirtyWaiting) {
  auto held = std::make_shared<HeldRunner>();
  Manager::Options o;
  o.runner = held;
  open("/usr/bin/ffmpeg", o);
  addSource("s.mkv");
  auto first = m->Render({});
  ASSERT_TRUE(first.ok()) << first.error().message();
  // The first render must be running before the rest are ordered; until then it could count as one
  // of the waiting clips and shift the limit by one.
  held->waitStarted(1);
  // The last of these 31 finds 30 waiting and is still taken; the next finds 31 and is refused.
  // With the running one that makes the 32 clips counted below.
  for (int i = 0; i < 31; ++i) ASSERT_TRUE(m->Render({}).ok()) << i;  // 0..30 waiting before each
  auto refused = m->Render({});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "invalid: hàng đợi đang đầy, thử lại sau");
  EXPECT_EQ(m->Snapshot().clips.size(), 32u);
  // A waiting clip cancelled is passed over; Close cancels the running one
  // and leaves the waiting ones queued, which the next start fails.
  auto waiting = m->Snapshot().clips[0].clip.id;
  auto c = m->Cancel(waiting);
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c->clips[0].clip.status, "cancelled");
  m->Close();
  auto s = m->Snapshot();
  // The list is newest first: the last entry is the render that was running, and index 1 is a
  // waiting clip next to the one cancelled at index 0.
  EXPECT_EQ(s.clips.back().clip.status, "cancelled");
  EXPECT_EQ(s.clips[1].clip.status, "queued");
  m.reset();
  // Starts without the held runner. The clip saved as queued is failed while loading, so no render
  // is needed to see it.
  open();
  EXPECT_EQ(m->Snapshot().clips[1].clip.status, "failed");
  EXPECT_EQ(m->Snapshot().clips[1].clip.error, "bị gián đoạn do ứng dụng dừng");
}

TEST_F(Rendering, ExitsRealFfmpegNeverGives) {
  // The common start of each script. It answers the version and encoder questions, puts the last
  // argument, the output file, in "out", and treats a call without -progress as a look at the
  // source: it prints a length of 6 s and exits 1. What gets past it is a render, which the body
  // of the case then acts out.
  const std::string head =
      "case \"$*\" in *-version*) echo 'ffmpeg version scripted'; exit 0;; *-encoders*) printf ' V..... libx264 x\\n"
      " V..... libvpx x\\n A..... aac x\\n A..... libopus x\\n'; exit 0;; esac\n"
      "for a; do out=$a; done\n"
      "case \"$*\" in *-progress*) ;; *) echo '  Duration: 00:00:06.00, start' >&2; exit 1;; esac\n";
  struct Case {
    const char* name;
    std::string body;
    std::string status;
    std::string error;
  };
  // With no output, both listed encoders are tried and the last, libvpx, is named. An unreadable
  // source gets a message of its own, with the error lines joined by " | ". The 70,000 characters
  // without a line break must not stop the reading of the progress after them. In the last case a
  // process in its own session holds the pipes open for 20 s after the script has exited, and the
  // render must not wait for it.
  std::vector<Case> cases = {
      {"exit 0 without output", "exit 0", "failed",
       "mọi bộ mã hoá đều thất bại; lỗi cuối: libvpx: ffmpeg không tạo ra tệp: "},
      {"unreadable input", "echo 'first' >&2; echo 'x.mkv: Invalid data found when processing input' >&2; exit 1",
       "failed", "không đọc được tệp nguồn: first | x.mkv: Invalid data found when processing input"},
      {"over-long progress line", "head -c 70000 /dev/zero | tr '\\0' x; echo; echo out_time_us=1000000; echo data > \"$out\"",
       "ready", ""},
      {"pipe held open after exit", "setsid sleep 20 & echo data > \"$out\"; exit 0", "ready", ""},
  };
  addSource("s.mkv");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path ff = script(root, "ffmpeg", head + c.body);
    open(ff.string());
    // Waits for the answer to the check before anything is ordered, so a mistake in the script
    // shows up here and not as a failed render.
    ASSERT_TRUE(m->FFmpeg(base::Context()).available) << m->Snapshot().ffmpeg.error;
    auto r = m->Render({});
    ASSERT_TRUE(r.ok()) << r.error().message();
    Clip done = waitDone(r->id, std::chrono::seconds(20));
    EXPECT_EQ(done.status, c.status);
    EXPECT_EQ(done.error, c.error);
    if (c.status == "ready") {
      EXPECT_EQ(done.progress, 100);
    }
    m->Close();
    m.reset();
    // The library is removed and the source kept, so each case starts with an empty list and the
    // same s.mkv.
    fs::remove_all(lib);
  }
}

TEST_F(Rendering, WithoutFfmpegNothingRenders) {
  open((root / "no-ffmpeg").string());
  auto s = m->Snapshot();
  EXPECT_FALSE(s.ffmpeg.available);
  EXPECT_EQ(s.ffmpeg.path, "");
  EXPECT_EQ(s.ffmpeg.error, "không tìm thấy ffmpeg (đặt ffmpeg cạnh ứng dụng hoặc dùng -ffmpeg)");
  // Fixes the exact JSON the pages get, including the order of the members; "checking" does not
  // appear when no check is pending.
  EXPECT_EQ(toJSON(s.ffmpeg).dump(),
            R"J({"available":false,"path":"","version":"","encoders":[],"error":"không tìm thấy ffmpeg (đặt ffmpeg cạnh ứng dụng hoặc dùng -ffmpeg)"})J");
  addSource("s.mkv");
  EXPECT_EQ(m->Render({}).error().message(),
            "invalid: không dựng được replay: không tìm thấy ffmpeg (đặt ffmpeg cạnh ứng dụng hoặc dùng -ffmpeg)");
  auto st = m->SelfTest(base::Context());
  EXPECT_EQ(st.status.error().message(), s.ffmpeg.error);
  m->Close();
  m.reset();
  // A program that is there but fails when run is a different case from one that is missing: its
  // path is kept, and the error gives the exit status.
  fs::path broken = script(root, "ffmpeg-broken", "echo nope >&2; exit 2");
  open(broken.string());
  auto ff = m->FFmpeg(base::Context());
  EXPECT_EQ(ff.error, "không chạy được ffmpeg: exit status 2");
  EXPECT_EQ(ff.path, broken.string());
  EXPECT_FALSE(ff.checking);
}

TEST_F(Rendering, SelfTestTriesEveryEncoderOfThisMachine) {
  open();
  auto info = m->FFmpeg(base::Context());
  ASSERT_TRUE(info.available) << info.error;
  EXPECT_EQ(info.path, "/usr/bin/ffmpeg");
  EXPECT_EQ(info.version.rfind("ffmpeg version ", 0), 0u) << info.version;
  // Needs a machine whose ffmpeg was built with these five encoders. The list tells what the build
  // contains, not what the hardware can do.
  EXPECT_EQ(info.encoders, (std::vector<std::string>{"libx264", "h264_nvenc", "h264_qsv", "libvpx-vp9", "libvpx"}));
  auto r = m->SelfTest(base::Context().withTimeout(std::chrono::seconds(120)));
  ASSERT_TRUE(r.status.ok()) << r.status.error().message();
  std::vector<std::string> got;
  for (const auto& e : r.results) got.push_back(e.name + (e.ok ? " ok" : " failed"));
  // The two hardware encoders are expected to fail, so this holds on a machine without such a
  // device. One failure does not stop the run: the encoders after it are still tried and the
  // self-test as a whole succeeds.
  EXPECT_EQ(got, (std::vector<std::string>{"libx264 ok", "h264_nvenc failed", "h264_qsv failed", "libvpx-vp9 ok",
                                           "libvpx ok"}));
  for (const auto& e : r.results) EXPECT_EQ(e.ok, e.error.empty()) << e.name << ": " << e.error;
  EXPECT_EQ(clipFiles(), std::vector<std::string>{});  // its folder is gone
}

namespace {

// Stands in for ffmpeg where the check and the self-test matter: counts
// every run, and holds "-version" or the self-test's source until released.
class GatedRunner : public Runner {
 public:
  // Counts a call and announces it before holding it, so a test can wait for the call to arrive
  // and then act while it is held. The encoder list is not held or counted.
  Captured Output(const base::Context& ctx, const std::string&, const std::vector<std::string>& args) override {
    std::unique_lock lk(mu);
    Captured c;
    if (args.back() == "-version") {
      versions++;
      cv.notify_all();
      // The wait gives false when the context ends before the gate opens; the context's error is
      // then the outcome, with no version text.
      if (!ctx.wait(lk, cv, [&] { return !holdVersion; })) {
        c.status = ctx.err();
        return c;
      }
      c.out = "ffmpeg version gated\n";
    } else if (args.back() == "-encoders") {
      c.out = " V..... libx264 x\n V..... libvpx x\n A..... aac x\n A..... libopus x\n";
    } else if (std::find(args.begin(), args.end(), "lavfi") != args.end()) {
      sources++;
      cv.notify_all();
      if (!ctx.wait(lk, cv, [&] { return !holdSource; })) c.status = ctx.err();
    }
    return c;
  }
  Streamed Stream(const base::Context&, const LineFn&, const std::string&, const std::vector<std::string>& args) override {
    std::lock_guard lk(mu);
    encodes++;
    // Writes something to the output file, the last argument, and succeeds, because a run that
    // leaves no file would count as failed.
    std::ofstream(args.back()) << "clip";
    return {};
  }
  void release() {
    {
      // The flags change under mu and the notice follows once it is free again. Changed without
      // the lock, they could slip in between a waiter's test and its sleep, and the notice would
      // be lost.
      std::lock_guard lk(mu);
      holdVersion = holdSource = false;
    }
    cv.notify_all();
  }
  // The counter comes in by reference so that it is read under mu, again after each wake-up.
  // Passed by value it would be read once, before the lock was taken.
  bool waitFor(const int& counter, int n) {
    std::unique_lock lk(mu);
    return cv.wait_for(lk, std::chrono::seconds(10), [&] { return counter >= n; });
  }
  int count(const int& counter) {
    std::lock_guard lk(mu);
    return counter;
  }
  std::mutex mu;
  std::condition_variable cv;
  bool holdVersion = false, holdSource = false;
  int versions = 0, sources = 0, encodes = 0;
};

}  // namespace

TEST_F(Rendering, FfmpegIsAskedOnTheWorkerAndARenderWaitsForTheAnswer) {
  auto gate = std::make_shared<GatedRunner>();
  gate->holdVersion = true;
  Manager::Options o;
  o.runner = gate;
  // The manager needs a program at this path to find; the runner answers in its place, so the
  // script's own contents do not matter.
  fs::path fake = script(root, "ffmpeg", "exit 0");
  open(fake.string(), o);
  addSource("s.mkv");
  // Opening only looks where the program is; nothing runs until asked.
  auto s = m->Snapshot();
  EXPECT_EQ(gate->count(gate->versions), 0);
  EXPECT_TRUE(s.ffmpeg.checking);
  EXPECT_FALSE(s.ffmpeg.available);
  EXPECT_EQ(s.ffmpeg.path, fake.string());
  EXPECT_EQ(toJSON(s.ffmpeg).dump(),
            R"J({"available":false,"path":")J" + fake.string() + R"J(","version":"","encoders":[],"checking":true})J");

  // Subscribed after opening and before the check, so the first snapshot in the queue is the one
  // that brings the answer.
  auto sub = m->Subscribe();
  m->CheckFFmpeg();
  ASSERT_TRUE(gate->waitFor(gate->versions, 1));
  std::promise<base::Result<Manager::Ordered>> ordered;
  auto answer = ordered.get_future();
  // Render does not return until the check has been answered, so it needs a thread of its own
  // while the test holds the gate.
  std::thread render([&] { ordered.set_value(m->Render({})); });
  // Still no answer after 300 ms means the order is waiting for the check and was not refused or
  // taken without it.
  EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
      << "a render ordered during the check went ahead of it";
  EXPECT_TRUE(m->Snapshot().ffmpeg.checking);

  gate->release();
  auto r = answer.get();
  render.join();
  ASSERT_TRUE(r.ok()) << r.error().message();
  // The answer is published before the order: the pages see it without asking.
  auto first = sub.queue->pop();
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->ffmpeg.checking);
  EXPECT_TRUE(first->ffmpeg.available);
  EXPECT_EQ(first->ffmpeg.version, "ffmpeg version gated");
  EXPECT_EQ(first->ffmpeg.encoders, (std::vector<std::string>{"libx264", "libvpx"}));
  EXPECT_GT(first->version, s.version);
  EXPECT_EQ(toJSON(first->ffmpeg).dump().find("checking"), std::string::npos);
  EXPECT_EQ(gate->count(gate->versions), 1);  // asked once, however many wait
  sub.cancel();
}

TEST_F(Rendering, ClosingDuringTheCheckEndsItAndTheWaiters) {
  auto gate = std::make_shared<GatedRunner>();
  gate->holdVersion = true;
  Manager::Options o;
  o.runner = gate;
  open(script(root, "ffmpeg", "exit 0").string(), o);
  addSource("s.mkv");
  std::promise<base::Result<Manager::Ordered>> ordered;
  auto answer = ordered.get_future();
  std::thread render([&] { ordered.set_value(m->Render({})); });
  ASSERT_TRUE(gate->waitFor(gate->versions, 1));  // the render asked for the check itself
  m->Close();
  // A limited wait before get(), which would otherwise block for good if Close left the render
  // waiting.
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  render.join();
  auto r = answer.get();
  ASSERT_FALSE(r.ok());
  // The waiting order ends with the reason the check ended, a cancelled context, and is refused
  // before it becomes a clip: the list stays empty.
  EXPECT_EQ(r.error().message(), "invalid: không dựng được replay: không chạy được ffmpeg: context canceled");
  EXPECT_TRUE(m->Snapshot().clips.empty());
}

TEST_F(Rendering, SelfTestIsRunOnceAMinuteAndSharedByThoseWhoAskMeanwhile) {
  auto gate = std::make_shared<GatedRunner>();
  gate->holdSource = true;
  std::atomic<int64_t> now{1'000'000};
  Manager::Options o;
  o.runner = gate;
  o.now = [&now] { return now.load(); };
  open(script(root, "ffmpeg", "exit 0").string(), o);

  // Two pages asking at once: one run, both answered with it.
  std::promise<Manager::SelfTestResult> firstDone, secondDone;
  auto first = firstDone.get_future(), second = secondDone.get_future();
  std::thread a([&] { firstDone.set_value(m->SelfTest(base::Context())); });
  // The second caller is started only when the first is known to be inside the run, so it joins
  // that run and does not start one of its own.
  ASSERT_TRUE(gate->waitFor(gate->sources, 1));
  std::thread b([&] { secondDone.set_value(m->SelfTest(base::Context())); });
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  gate->release();
  auto ra = first.get(), rb = second.get();
  a.join();
  b.join();
  ASSERT_TRUE(ra.status.ok()) << ra.status.error().message();
  ASSERT_EQ(ra.results.size(), 2u);
  EXPECT_TRUE(ra.results[0].ok);
  EXPECT_EQ(rb.results.size(), ra.results.size());
  EXPECT_EQ(gate->count(gate->sources), 1);
  // One encode for each of the two encoders listed, libx264 and libvpx, from the one sample; two
  // separate runs would have made four.
  EXPECT_EQ(gate->count(gate->encodes), 2);

  struct Case {
    const char* name;
    int64_t after;  // ms after the first run
    bool cancelled;
    bool runs;
  };
  const int64_t ranAt = now.load();
  // The cases run in order and each depends on the last run, not on the first. At 60,000 ms the
  // minute is over and a new run is made, so 61,000 is only 1 s after it and gets the kept result.
  // Going back an hour gives a negative age, which must not count as recent. At 200,000 the
  // cancelled caller's failure is not kept, so the next caller at the same time gets a run.
  const Case cases[] = {
      {"a second later", 1000, false, false},
      {"just under a minute", 59'999, false, false},
      {"a minute later", 60'000, false, true},
      {"a second after that run", 61'000, false, false},
      {"the clock set back an hour", -3'600'000, false, true},
      {"a caller that already gave up", 200'000, true, true},
      {"keeps nothing for the next one", 200'000, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    now = ranAt + c.after;
    auto [ctx, cancel] = base::Context().withCancel();
    // Cancelled before the call, so SelfTest gets a context that has already ended.
    if (c.cancelled) cancel();
    const int before = gate->count(gate->sources);
    auto r = m->SelfTest(ctx);
    EXPECT_EQ(r.status.ok(), !c.cancelled);
    if (!c.cancelled) {
      // Left out for the cancelled caller, where the failed status is what counts and not how far
      // its run got.
      EXPECT_EQ(gate->count(gate->sources) > before, c.runs);
    }
  }
}
