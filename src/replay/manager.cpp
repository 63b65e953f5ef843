/*
 * Keeps a library of replay clips on disk and turns source recordings into clips with ffmpeg.
 * Almost every change is a step given to mutate(), which edits a copy of the library under mu_,
 * saves it, swaps it in and publishes a snapshot. Render() records a clip and queues its id; the
 * single worker thread takes ids in order, runs ffmpeg and records the outcome through finish().
 * The same worker probes ffmpeg once, when first asked, and callers wait on checked_ for the
 * answer. A second thread ends a play whose deadline passed without a report. Close() must join
 * both threads before the object goes.
 */
#include "replay/manager.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <system_error>

#include <fmt/format.h>

#include "base/files.h"
#include "base/log.h"
#include "base/random.h"
#include "base/text.h"
#include "replay/codec.h"

namespace quarro::replay {
namespace fs = std::filesystem;
using base::Error;
using base::Result;
using base::Status;

namespace {

constexpr std::string_view kLibraryFile = "library.json";
// Render failures become a clip's text, never an operation's error.
constexpr base::Kind errRender{"render"};

Error renderError(std::string text) { return Error::plain(errRender, std::move(text)); }

// Clears partial output left by a render that was cut off. The name pattern must match the one
// render() builds, and this may run only while no render is active, since it would delete a live
// render's output too. Failures are ignored.
void removeCutRenders(const fs::path& clips) {
  std::error_code ec;
  for (fs::directory_iterator it(clips, ec), end; !ec && it != end; it.increment(ec)) {
    auto name = it->path().filename().string();
    if (base::startsWith(name, "render-") && base::endsWith(name, ".tmp")) {
      std::error_code rm;
      fs::remove(it->path(), rm);
    }
  }
}

// stat follows symbolic links, so a link to a regular file counts; a missing or unreadable path
// gives false.
bool regularFile(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Gives 0 for a missing or non-regular path as well as for an empty file, so the render checks can
// treat "no output" and "empty output" alike.
int64_t fileSize(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return int64_t(st.st_size);
}

std::string localClock(int64_t ms) {
  std::time_t t = std::time_t(ms / 1000);
  std::tm tm{};
  localtime_r(&t, &tm);
  return fmt::format("{:02}:{:02}:{:02}", tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// Compares text only, so both paths must already be canonical. With dir /r, /r/a.mp4 becomes
// "a.mp4" and passes, /x/a.mp4 becomes "../x/a.mp4" and fails, and /r itself becomes "." and
// fails.
bool within(const fs::path& dir, const fs::path& file) {
  auto rel = file.lexically_relative(dir).string();
  if (rel.empty() || rel == "." || rel == "..") return false;
  return !base::startsWith(rel, "../");
}

// Called inside a mutate() step, so the id is checked against the same copy the new clip is added
// to and cannot be taken in between.
std::string newClipID(const Library& l) {
  for (;;) {
    std::string id = "c" + base::randomHex(5);
    if (!find(l, id)) return id;
  }
}

// The three outcomes a step can give mutate(). This one travels as an error, but mutate() turns it
// into success without saving or raising the version.
Change noChange() { return {{}, Error::make(errNoChange)}; }
Change changed(std::vector<std::string> freed = {}) { return {std::move(freed), {}}; }
Change refused(Error e) { return {{}, std::move(e)}; }

}  // namespace

// Normalises without touching the disk: "/a/b/../c/" becomes "/a/c". A lone "/" keeps its slash,
// and empty stays empty instead of turning into a folder.
std::string cleanPath(const std::string& p) {
  if (p.empty()) return p;
  std::string s = fs::path(p).lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// Starts no threads; Open() does that once info_ and the worker's context are set.
Manager::Manager(fs::path dir, Library lib, Options opts)
    : dir_(std::move(dir)),
      clipsDir_(dir_ / "clips"),
      lib_(std::move(lib)),
      now_(opts.now ? std::move(opts.now) : base::wallClock()),
      run_(opts.runner ? std::move(opts.runner) : execRunner()) {}

// The order matters: leftovers go before a worker exists, the library is loaded before the object
// is built, and the threads start last, when everything they read is in place.
Result<std::unique_ptr<Manager>> Manager::Open(const fs::path& dir, const std::string& ffmpegFlag,
                                               const std::string& replayDirFlag, Options opts) {
  fs::path clips = dir / "clips";
  if (auto st = base::makeDirs(clips); !st) return st.error();
  removeCutRenders(clips);

  Library lib;
  auto text = base::readFile(dir / kLibraryFile);
  if (text) {
    auto decoded = decodeLibrary(*text);
    // A library that cannot be decoded stops the opening. Going on with an empty one would let the
    // next save overwrite the user's file.
    if (!decoded) return decoded.error().wrap("replay library is corrupt");
    lib = sanitize(std::move(*decoded), [&](const std::string& f) { return regularFile(clips / f); });
  } else if (!text.error().is(base::ErrNotExist)) {
    return text.error();
  }
  // The flag fills in only when no folder was saved, so a saved setting wins. It reaches the disk
  // with the next successful mutate().
  if (lib.settings.dir.empty() && !replayDirFlag.empty()) lib.settings.dir = replayDirFlag;

  std::unique_ptr<Manager> m(new Manager(dir, std::move(lib), std::move(opts)));
  m->info_.path = FindFFmpeg(ffmpegFlag);
  // No ffmpeg is not a failure to open: existing clips can still be listed and played, while
  // Render() refuses with this text.
  if (m->info_.path.empty()) {
    m->info_.error = "không tìm thấy ffmpeg (đặt ffmpeg cạnh ứng dụng hoặc dùng -ffmpeg)";
  } else {
    // Promises that a check will come. FFmpeg() waits while this is set, and detect() clears it by
    // replacing info_.
    m->info_.checking = true;
  }
  auto [ctx, stop] = base::Context().withCancel();
  m->workerCtx_ = ctx;
  m->stopWorker_ = stop;
  // Both threads hold a raw pointer to the object, which stays valid because the destructor calls
  // Close() and that joins them.
  m->worker_ = std::thread([p = m.get()] { p->work(); });
  m->playerWatch_ = std::thread([p = m.get()] { p->watchPlayer(); });
  return m;
}

Manager::~Manager() { Close(); }

// Cancelling the context wakes the worker and stops a running ffmpeg; the player thread watches
// closing_ instead. The joinable() tests let the destructor call this again after an explicit
// Close().
void Manager::Close() {
  if (stopWorker_) stopWorker_();
  {
    // Set under mu_ so that watchPlayer() cannot test the flag, miss the notification and then
    // sleep for good.
    std::lock_guard lk(mu_);
    closing_ = true;
  }
  playerChanged_.notify_all();
  if (worker_.joinable()) worker_.join();
  if (playerWatch_.joinable()) playerWatch_.join();
}

// Only raises a flag and returns; the worker runs the processes. Repeated calls do nothing, so
// ffmpeg is checked once at most.
void Manager::CheckFFmpeg() {
  {
    std::lock_guard lk(mu_);
    if (checkAsked_ || !info_.checking) return;
    checkAsked_ = true;
  }
  queued_.notify_one();
}

// Waits for the check, the worker's end or the caller's context. In the last two cases the answer
// can still have checking set, so callers must look at it before trusting the other fields.
FFmpegInfo Manager::FFmpeg(const base::Context& ctx) {
  CheckFFmpeg();
  std::unique_lock lk(mu_);
  ctx.wait(lk, checked_, [&] { return !info_.checking || workerEnded_; });
  return info_;
}

replay::Snapshot Manager::Snapshot() const {
  std::lock_guard lk(mu_);
  return snapshotLocked();
}

// Taken under mu_, which is also held at each publish, so a subscriber never joins in the middle
// of one.
base::Subscription<replay::Snapshot> Manager::Subscribe() {
  std::lock_guard lk(mu_);
  return subs_.subscribe();
}

// The caller must hold mu_. Clips are stored oldest first, because Render() appends, and listed
// newest first here.
replay::Snapshot Manager::snapshotLocked() const {
  replay::Snapshot s;
  s.version = version_;
  s.serverNow = now_();
  s.ffmpeg = info_;
  s.settings = lib_.settings;
  s.clips.reserve(lib_.clips.size());
  for (auto it = lib_.clips.rbegin(); it != lib_.clips.rend(); ++it) s.clips.push_back(viewOf(*it));
  s.player = lib_.player;
  if (lib_.player.mode == "clip") s.current = lib_.player.clip;
  return s;
}

// Runs without mu_ and after the save. Names come from the library file, so one that fails
// isClipFile is never joined to the folder. A failed removal is only logged, since the change
// itself already stands.
void Manager::removeFiles(const std::vector<std::string>& names) const {
  for (const auto& name : names) {
    if (!isClipFile(name)) continue;
    std::error_code ec;
    fs::remove(clipsDir_ / name, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
      base::log::printf("replay: could not remove {}: {}", name, ec.message());
    }
  }
}

// The step runs with mu_ held and must not call anything that locks it. Since it edits a copy, a
// refusal or a failed save leaves lib_, the version and the files as they were.
Result<replay::Snapshot> Manager::mutate(const Step& step) {
  std::unique_lock lk(mu_);
  Library copy = lib_;
  Change c = step(copy, now_());
  if (!c.status) {
    if (!c.status.error().is(errNoChange)) return c.status.error();
    // Nothing to save, though a step may still hand back a file that no
    // clip names any more (a render that finished after its clip went).
    auto snap = snapshotLocked();
    lk.unlock();
    removeFiles(c.freed);
    return snap;
  }
  // Saved before lib_ is replaced, so memory never runs ahead of the disk. Freed files go last of
  // all: a crash in between leaves a stray file, never a saved clip whose file was deleted.
  if (auto st = base::writeFileAtomic(dir_ / kLibraryFile, encodeLibrary(copy), 0600); !st) return st.error();
  lib_ = std::move(copy);
  version_++;
  auto snap = snapshotLocked();
  // Published while mu_ is still held, so subscribers get snapshots in version order.
  subs_.publish(snap);
  lk.unlock();
  // The change may have set, moved or cleared the play deadline, so watchPlayer() has to work it
  // out again.
  playerChanged_.notify_all();
  removeFiles(c.freed);
  return snap;
}

// Changes memory only, sparing a file write for each progress line; the next mutate() saves the
// value along with its own change. Progress never goes back: 40 after 42 is dropped, and so is
// news of a deleted clip.
void Manager::patch(const std::string& id, int64_t progress) {
  std::lock_guard lk(mu_);
  Clip* c = find(lib_, id);
  if (!c || progress <= c->progress) return;
  c->progress = progress;
  version_++;
  subs_.publish(snapshotLocked());
}

Result<replay::Snapshot> Manager::SetSettings(const Settings& in) {
  if (auto st = validateValues(in); !st) return st.error();
  Settings s = in;
  // An empty folder is accepted and means none is configured; Sources() then refuses. A given one
  // must be absolute and exist now.
  if (!s.dir.empty()) {
    s.dir = cleanPath(s.dir);
    if (s.dir.empty() || s.dir[0] != '/') return invalid("thư mục replay phải là đường dẫn tuyệt đối");
    std::error_code ec;
    if (!fs::is_directory(s.dir, ec)) return invalid("thư mục replay không tồn tại: " + s.dir);
  }
  return mutate([&](Library& l, int64_t) {
    l.settings = s;
    return changed();
  });
}

// Lists the video files of the configured folder, newest first. mu_ is held only to copy the
// folder's name, not during the disk reads.
Result<std::vector<Source>> Manager::Sources() const {
  std::string dir;
  {
    std::lock_guard lk(mu_);
    dir = lib_.settings.dir;
  }
  if (dir.empty()) return invalid("chưa cấu hình thư mục replay");
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return invalid("không đọc được thư mục replay: " + base::osError("open", dir, ec.value()).message());
  const int64_t now = now_();
  std::vector<Source> out;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return invalid("không đọc được thư mục replay: " + base::osError("readdirent", dir, ec.value()).message());
    std::string name = it->path().filename().string();
    // The extension starts at the last dot and is compared in lower case: "a.b.MP4" gives ".mp4".
    // Names without a dot are skipped.
    auto dot = name.rfind('.');
    if (dot == std::string::npos) continue;
    std::string ext = base::toLower(std::string_view(name).substr(dot));
    if (ext != ".mp4" && ext != ".mkv" && ext != ".mov" && ext != ".flv" && ext != ".ts") continue;
    struct stat st {};
    // A file that vanishes between listing and stat is left out rather than failing the whole
    // list.
    if (::stat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    Source s;
    s.name = name;
    s.size = int64_t(st.st_size);
    // Whole seconds and nanoseconds joined as milliseconds: 5 s and 250000000 ns give 5250.
    s.modified = int64_t(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    // A recording still being written keeps a fresh modification time, so two quiet seconds count
    // as finished. With now at 10000, a file modified at 8000 is stable and one at 8001 is not.
    s.stable = s.size > 0 && s.modified <= now - 2000;
    out.push_back(std::move(s));
  }
  // resolveSource() relies on this order to find the latest file. The name breaks ties, so equal
  // times still give a fixed order.
  std::sort(out.begin(), out.end(), [](const Source& a, const Source& b) {
    if (a.modified != b.modified) return a.modified > b.modified;
    return a.name > b.name;
  });
  return out;
}

// An empty name or "latest" picks the newest stable file. Any other name must match a listed one
// exactly, which also applies the extension filter.
Result<Manager::Resolved> Manager::resolveSource(const std::string& name, bool saved) const {
  auto list = Sources();
  if (!list) return list.error();
  std::string dir;
  {
    std::lock_guard lk(mu_);
    dir = lib_.settings.dir;
  }
  const Source* pick = nullptr;
  if (name.empty() || name == "latest") {
    for (const auto& s : *list) {
      if (s.stable) {
        pick = &s;
        break;
      }
    }
    if (!pick) return invalid("chưa có tệp replay nào hoàn chỉnh trong thư mục");
  } else {
    // The name is not empty here, so reading its first character is valid.
    if (name.find_first_of("/\\") != std::string::npos || name[0] == '.') return invalid("tên tệp không hợp lệ");
    for (const auto& s : *list) {
      if (s.name == name) pick = &s;
    }
    if (!pick) return Error::make(ErrNotFound, "tệp " + base::quote(name));
    // The saved flag waives the two-second wait but not the need for content: an empty file is
    // refused either way.
    if (!pick->stable && !(saved && pick->size > 0)) {
      return invalid(fmt::format("tệp {} đang được ghi, thử lại sau vài giây", base::quote(name)));
    }
  }
  std::error_code ec;
  // Links are resolved on both sides before within() compares text; otherwise a link inside the
  // folder could lead to a file outside it.
  fs::path realDir = fs::canonical(dir, ec);
  if (ec) return invalid("thư mục replay không hợp lệ");
  fs::path realFile = fs::canonical(fs::path(dir) / pick->name, ec);
  if (ec) return invalid("không mở được tệp");
  if (!within(realDir, realFile)) return invalid("tệp nằm ngoài thư mục replay");
  return Resolved{pick->name, realFile.string()};
}

// Everything that can be refused without the lock is checked first, so a bad request leaves no
// clip behind. It blocks until the ffmpeg check has ended.
Result<Manager::Ordered> Manager::Render(const RenderRequest& req) {
  auto label = cleanLabel(req.label);
  if (!label) return label.error();
  const FFmpegInfo info = FFmpeg(base::Context());
  Settings settings;
  {
    std::lock_guard lk(mu_);
    settings = lib_.settings;
  }
  if (!info.available) return invalid("không dựng được replay: " + info.error);
  // Zero stands for "use the setting" in seconds and speed. Mute is optional instead, because
  // false is a real choice there.
  int64_t seconds = req.seconds ? req.seconds : settings.seconds;
  double speed = req.speed != 0 ? req.speed : settings.speed;
  bool mute = req.mute.value_or(settings.mute);
  if (auto st = validateSeconds(seconds); !st) return st.error();
  if (auto st = validateSpeed(speed); !st) return st.error();
  auto src = resolveSource(req.source, req.saved);
  if (!src) return src.error();

  std::string id;
  auto snap = mutate([&](Library& l, int64_t now) {
    // mutate() holds mu_, so reading queue_ here is allowed. Clips cancelled while waiting still
    // count until the worker passes their ids.
    if (queue_.size() > kMaxWaiting) return refused(invalid("hàng đợi đang đầy, thử lại sau"));
    id = newClipID(l);
    Clip c;
    c.id = id;
    c.label = label->empty() ? "Replay " + localClock(now) : *label;
    c.source = src->name;
    c.seconds = seconds;
    c.speed = speed;
    c.mute = mute;
    c.status = "queued";
    c.createdAt = now;
    c.srcPath = src->path;
    l.clips.push_back(std::move(c));
    return changed();
  });
  if (!snap) return snap.error();
  bool full = false;
  {
    // The id is queued only after the clip is saved, because the worker drops ids without a queued
    // clip. mu_ was free in between and other orders may have filled the queue, so room is checked
    // again and the clip withdrawn if there is none.
    std::lock_guard lk(mu_);
    if (queue_.size() >= kQueueSlots) {
      full = true;
    } else {
      queue_.push_back(id);
    }
  }
  if (full) {
    (void)Delete(id);
    return invalid("hàng đợi đang đầy, thử lại sau");
  }
  queued_.notify_one();
  return Ordered{std::move(*snap), id};
}

// Copies the function out so the caller can run it with mu_ free. The entry stays until work()
// erases it; null means that no render is registered for the id.
std::function<void()> Manager::takeCancel(std::string_view id) {
  std::lock_guard lk(mu_);
  auto it = cancels_.find(id);
  return it == cancels_.end() ? nullptr : it->second;
}

Result<replay::Snapshot> Manager::Cancel(std::string_view id) {
  if (auto fn = takeCancel(id)) fn();
  return mutate([&](Library& l, int64_t now) {
    Clip* c = find(l, id);
    if (!c) return refused(clipNotFound(id));
    // A waiting clip has no process to stop, so it is marked at once. Its id stays in queue_, and
    // work() passes over ids whose clip is no longer queued.
    if (c->status == "queued") {
      c->status = "cancelled";
      c->finishedAt = now;
      return changed();
    }
    // The end of the render records "cancelled".
    if (c->status == "rendering") return noChange();
    return refused(invalid("clip không đang chờ hay đang dựng"));
  });
}

Result<replay::Snapshot> Manager::Rename(std::string_view id, std::string_view label) {
  auto clean = cleanLabel(label);
  if (!clean) return clean.error();
  return mutate([&](Library& l, int64_t) {
    Clip* c = find(l, id);
    if (!c) return refused(clipNotFound(id));
    c->label = *clean;
    return changed();
  });
}

// Stops a running render first. If that render still completes, finish() finds no clip and hands
// its file back for removal.
Result<replay::Snapshot> Manager::Delete(std::string_view id) {
  if (auto fn = takeCancel(id)) fn();
  return mutate([&](Library& l, int64_t now) {
    auto it = std::find_if(l.clips.begin(), l.clips.end(), [&](const Clip& c) { return c.id == id; });
    if (it == l.clips.end()) return refused(clipNotFound(id));
    if (onAir(l, id)) playerOff(l, now);
    std::vector<std::string> freed;
    // The name is copied before erase() destroys the clip; mutate() deletes the file once the
    // library without it is saved.
    if (!it->file.empty()) freed.push_back(it->file);
    l.clips.erase(it);
    return changed(std::move(freed));
  });
}

namespace {
// An errNoChange from a library function passes through as well, and mutate() then treats it as
// success without a save.
Change asChange(Status st) { return st ? changed() : refused(st.error()); }
}  // namespace

Result<replay::Snapshot> Manager::Play(std::string_view id, int64_t repeat) {
  // The qualifier is needed: inside the class, the plain name would find this method and not the
  // library function.
  return mutate([&](Library& l, int64_t now) { return asChange(replay::Play(l, id, repeat, now)); });
}

Result<replay::Snapshot> Manager::Cue() {
  return mutate([&](Library& l, int64_t now) { return asChange(replay::Cue(l, now)); });
}

Result<replay::Snapshot> Manager::Stop() {
  return mutate([&](Library& l, int64_t now) { return asChange(replay::Stop(l, now)); });
}

Result<replay::Snapshot> Manager::Report(std::string_view type, int64_t generation, std::string_view clip) {
  return mutate([&](Library& l, int64_t now) { return asChange(HandleReport(l, type, generation, clip, now)); });
}

// One pass runs either the ffmpeg check or one render, so renders never overlap. mu_ is held while
// choosing the work and released while ffmpeg runs.
void Manager::work() {
  // Whoever waits for the check must not outlive the one who would answer it.
  struct Ended {
    Manager* m;
    ~Ended() {
      {
        std::lock_guard lk(m->mu_);
        m->workerEnded_ = true;
      }
      m->checked_.notify_all();
    }
  } ended{this};
  for (;;) {
    std::string id;
    Job job;
    std::string ffmpeg, preferred;
    std::set<std::string> have;
    // The limit's context must live as long as the render's: a child only
    // hears its parent's end while every context between them is alive.
    base::Context limited, rctx;
    std::function<void()> cancel;
    {
      std::unique_lock lk(mu_);
      // The context is tested again because the wait can end with work ready and the context
      // cancelled; no new render may start then.
      if (!workerCtx_.wait(lk, queued_, [&] { return !queue_.empty() || (checkAsked_ && info_.checking); }) ||
          workerCtx_.done())
        return;
      if (info_.checking) {
        // detect() takes mu_ itself, so it must be free here.
        lk.unlock();
        detect();
        continue;
      }
      id = queue_.front();
      queue_.pop_front();
      const Clip* c = find(lib_, id);
      // The clip was deleted or cancelled while its id waited.
      if (!c || c->status != "queued") continue;
      limited = workerCtx_.withTimeout(kRenderLimit);
      std::tie(rctx, cancel) = limited.withCancel();
      // Registered under the same lock that took the id off the queue, so there is no gap in which
      // a taken clip has no cancel function.
      cancels_[id] = cancel;
      // What the render needs is copied, since the library may change while it runs without mu_.
      job = Job{id, c->seconds, c->speed, c->mute, c->srcPath};
      ffmpeg = info_.path;
      have = have_;
      preferred = working_;
    }
    (void)mutate([&](Library& l, int64_t) {
      Clip* c = find(l, id);
      if (!c || c->status != "queued") return noChange();
      c->status = "rendering";
      c->error.clear();
      return changed();
    });
    auto result = render(rctx, ffmpeg, have, preferred, job);
    finish(id, result);
    // The result is already recorded, so this only releases the context and cannot turn a finished
    // clip into a cancelled one.
    cancel();
    std::lock_guard lk(mu_);
    cancels_.erase(id);
  }
}

// Sleeps until the current play is due to end. With no deadline it waits for mutate() or Close()
// to notify it.
void Manager::watchPlayer() {
  // The library's clock may be one a test turns, so a wait is never longer
  // than a second before the deadline is looked at again.
  constexpr int64_t kLookAgainMs = 1000;
  std::unique_lock lk(mu_);
  while (!closing_) {
    auto due = playDeadline(lib_);
    if (!due) {
      playerChanged_.wait(lk);
      continue;
    }
    int64_t left = *due - now_();
    if (left > 0) {
      // A deadline 2300 ms away is waited for in steps of 1000, 1000 and 300.
      playerChanged_.wait_for(lk, std::chrono::milliseconds(std::min(left, kLookAgainMs)));
      continue;
    }
    // Copied before unlocking, because mutate() needs mu_ and the player may change before the
    // step runs.
    const Player shown = lib_.player;
    lk.unlock();
    // As if the page had reported the end: a repeat starts the next play.
    bool ended = false;
    auto st = mutate([&](Library& l, int64_t now) {
      auto d = playDeadline(l);
      // Checked again under the lock: a page may have reported the end, or another play begun, in
      // the meantime. The generation tells this play from a later one, even of the same clip.
      if (!d || *d > now || l.player.generation != shown.generation) return noChange();
      ended = true;
      return asChange(HandleReport(l, "video_ended", shown.generation, shown.clip, now));
    });
    if (st && ended) {
      base::log::printf("replay: no page reported the end of clip {}; the player ended it itself", shown.clip);
    } else if (!st) {
      base::log::printf("replay: could not end clip {} that no page reported ended: {}", shown.clip,
                        st.error().message());
    }
    lk.lock();
    // A library file that cannot be written is not tried again at once.
    if (!st) playerChanged_.wait_for(lk, std::chrono::milliseconds(kLookAgainMs));
  }
}

void Manager::finish(const std::string& id, const Result<Rendered>& r) {
  auto st = mutate([&](Library& l, int64_t now) {
    Clip* c = find(l, id);
    if (!c) {
      // The clip went while it was rendering. The file is freed without a save, as the library
      // itself did not change.
      if (r.ok()) return Change{{r->file}, Error::make(errNoChange)};
      return noChange();
    }
    c->finishedAt = now;
    if (!r.ok()) {
      const Error& e = r.error();
      // A user's cancel and the time limit both stop ffmpeg, but only the limit is shown as a
      // failure.
      if (e.is(base::ErrCanceled)) {
        c->status = "cancelled";
        c->error.clear();
      } else if (e.is(base::ErrDeadlineExceeded)) {
        c->status = "failed";
        c->error = "dựng quá lâu nên bị dừng";
      } else {
        c->status = "failed";
        c->error = e.message();
      }
      return changed();
    }
    c->status = "ready";
    c->file = r->file;
    c->encoder = r->encoder;
    c->progress = 100;
    c->error.clear();
    c->durationMs = r->lengthNs / 1000000;
    // Pruning happens in the same save that makes the clip ready, and the names it returns are
    // deleted after that save.
    return changed(pruneLocked(l));
  });
  if (!st) base::log::printf("replay: could not record the result of {}: {}", id, st.error().message());
}

// Runs on the worker with mu_ free while ffmpeg runs. A single time limit covers both calls.
void Manager::detect() {
  FFmpegInfo info;
  {
    std::lock_guard lk(mu_);
    info.path = info_.path;
  }
  std::set<std::string> have;
  auto ctx = workerCtx_.withTimeout(kDetectLimit);
  auto v = run_->Output(ctx, info.path, {"-hide_banner", "-version"});
  if (!v.status) {
    info.error = "không chạy được ffmpeg: " + v.status.error().message();
  } else {
    auto first = base::trimSpace(v.out);
    info.version = std::string(first.substr(0, first.find('\n')));
    auto e = run_->Output(ctx, info.path, {"-hide_banner", "-encoders"});
    if (!e.status) {
      info.error = "ffmpeg không liệt kê được bộ mã hoá: " + e.status.error().message();
    } else {
      have = parseEncoders(e.out);
      for (const auto& row : candidates(have, "")) info.encoders.push_back(row.name);
      // An ffmpeg that starts is not enough: at least one table row must be usable, or Render()
      // refuses.
      info.available = !info.encoders.empty();
      if (!info.available) info.error = std::string(ErrNoEncoder.text);
    }
  }
  // The banner named the program before it was asked; say when it cannot serve.
  if (!info.available && !workerCtx_.done()) {
    base::log::printf("replay: ffmpeg {} cannot render replays: {}", info.path, info.error);
  }
  {
    std::lock_guard lk(mu_);
    // Replaced together with have_ under one lock, so whoever sees available set also finds the
    // encoders. The new value has checking unset, which ends the wait in FFmpeg().
    info_ = std::move(info);
    have_ = std::move(have);
    version_++;
    subs_.publish(snapshotLocked());
  }
  checked_.notify_all();
}

// Tries the usable encoders in turn, each writing to the same temporary file, and moves the first
// good result to its final name. Clips therefore never name a half-written file.
Result<Manager::Rendered> Manager::render(const base::Context& ctx, const std::string& ffmpeg,
                                          const std::set<std::string>& have, const std::string& preferred,
                                          const Job& job) {
  if (job.srcPath.empty()) return invalid("không có đường dẫn nguồn");
  // Without an output ffmpeg ends with an error; only its report is wanted.
  auto probe = run_->Output(ctx, ffmpeg, {"-hide_banner", "-protocol_whitelist", "file", "-i", job.srcPath});
  renderPlan plan;
  plan.input = job.srcPath;
  plan.durationNs = base::satMul(job.seconds, 1000000000);
  plan.speed = job.speed;
  plan.mute = job.mute;
  plan.progress = true;
  plan.startNs = -1;
  // Takes the end of the source. For 30 s from a 60 s file it starts at 30 s; from a 12 s file it
  // takes all 12 s from 0. With no known duration the start stays negative, which asks for the
  // last stretch.
  if (auto d = parseDuration(probe.err); d && *d > 0) {
    plan.durationNs = std::min(plan.durationNs, *d);
    plan.startNs = std::max<int64_t>(*d - plan.durationNs, 0);
  }
  auto rows = candidates(have, preferred);
  if (rows.empty()) return Error::make(ErrNoEncoder);
  const fs::path out = clipsDir_ / ("render-" + job.id + ".tmp");
  const int64_t total = plan.outputLength();
  Error last;
  for (const auto& row : rows) {
    // Keeps a cancel or a timeout from moving on to the next encoder.
    if (auto st = ctx.err(); !st) return st.error();
    plan.output = out.string();
    auto run = run_->Stream(
        ctx,
        [&](std::string_view line) {
          if (auto p = progressPercent(line, total)) patch(job.id, *p);
        },
        ffmpeg, plan.args(row));
    Status st = run.status;
    // A clean exit with no data counts as this encoder's failure, so the next row gets its turn.
    if (st && fileSize(out) == 0) st = renderError("ffmpeg không tạo ra tệp");
    if (st) {
      for (;;) {
        std::string name = base::randomHex(8) + "." + row.container;
        // The rename refuses a name already in use, so an existing clip is never overwritten; a
        // clash only draws another name. Other errors end the render, since a new encoder would
        // not help.
        auto moved = base::renameNoReplace(out, clipsDir_ / name);
        if (moved) {
          std::lock_guard lk(mu_);
          // The next render starts with this encoder and skips the trials that failed before it.
          working_ = row.name;
          return Rendered{name, row.name, total};
        }
        if (moved.error().is(base::ErrExists)) continue;
        std::error_code ec;
        fs::remove(out, ec);
        return moved.error();
      }
    }
    std::error_code ec;
    fs::remove(out, ec);
    // Looked at before the error text: a stopped ffmpeg looks like a failed encoder, and after the
    // last row a cancel would be recorded as a failure.
    if (auto cst = ctx.err(); !cst) return cst.error();
    // A source that cannot be read fails with every encoder, so the remaining rows are not tried.
    if (isInputError(run.errTail)) return renderError("không đọc được tệp nguồn: " + lastLines(run.errTail, 2));
    last = renderError(fmt::format("{}: {}: {}", row.name, st.error().message(), lastLines(run.errTail, 3)));
    base::log::printf("replay: encoder {} failed, trying the next one: {}", row.name, last.message());
  }
  return renderError("mọi bộ mã hoá đều thất bại; lỗi cuối: " + last.message());
}

// Runs on the caller's thread. Callers share one run: while it lasts the others wait, and its
// result, good or bad, is reused for kSelfTestReuse.
Manager::SelfTestResult Manager::SelfTest(const base::Context& ctx) {
  const FFmpegInfo info = FFmpeg(ctx);
  SelfTestResult r;
  // Still checking means the wait was cut short, by the caller's context or by the worker's end;
  // the latter is reported as a cancel.
  if (info.checking) {
    r.status = ctx.done() ? ctx.err() : Status(Error::plain(base::ErrCanceled, "context canceled"));
    return r;
  }
  if (!info.available) {
    r.status = Error::plain(errRender, info.error);
    return r;
  }
  std::set<std::string> have;
  {
    std::lock_guard lk(mu_);
    have = have_;
  }
  constexpr int64_t reuseMs = std::chrono::duration_cast<std::chrono::milliseconds>(kSelfTestReuse).count();
  std::unique_lock tl(testMu_);
  for (;;) {
    const int64_t age = now_() - lastTestAt_;
    // A negative age means the clock was set back; the old result is then not reused, as it could
    // otherwise seem fresh for too long.
    if (lastTest_ && age >= 0 && age < reuseMs) return *lastTest_;
    if (!testRunning_) break;
    // After waking, the loop looks again: it takes the new result, or starts its own run if the
    // finished one was cut short and left none.
    if (!ctx.wait(tl, testDone_, [&] { return !testRunning_; })) {
      r.status = ctx.err();
      return r;
    }
  }
  testRunning_ = true;
  tl.unlock();
  r = runSelfTest(ctx, info, have);
  tl.lock();
  testRunning_ = false;
  // A run its caller cut short says nothing about ffmpeg: the next caller runs again.
  if (!ctx.done()) {
    lastTest_ = r;
    lastTestAt_ = now_();
  }
  tl.unlock();
  testDone_.notify_all();
  return r;
}

// Makes a two-second test source and renders its first second at half speed with each usable
// encoder. One encoder's failure is noted and the rest still run; only a failed setup or an ended
// context sets the overall status.
Manager::SelfTestResult Manager::runSelfTest(const base::Context& ctx, const FFmpegInfo& info,
                                             const std::set<std::string>& have) {
  SelfTestResult r;
  fs::path dir = clipsDir_ / ("selftest-" + base::randomHex(6));
  std::error_code ec;
  // create_directory gives false without an error when the folder already exists, so EEXIST is
  // supplied for that case.
  if (!fs::create_directory(dir, ec) || ec) {
    r.status = base::osError("mkdir", dir, ec ? ec.value() : EEXIST);
    return r;
  }
  // Removes the folder on every way out, early returns included.
  struct Remove {
    fs::path p;
    ~Remove() {
      std::error_code e;
      fs::remove_all(p, e);
    }
  } cleanup{dir};
  const std::string source = (dir / "source.mkv").string();
  auto made = run_->Output(ctx, info.path,
                           {"-hide_banner", "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                            "testsrc2=size=640x360:rate=25:duration=2", "-f", "lavfi", "-i",
                            "sine=frequency=440:duration=2", "-c:v", "mpeg4", "-c:a", "aac", "-shortest", source});
  if (!made.status) {
    r.status = renderError(
        fmt::format("không tạo được hình thử: {} {}", made.status.error().message(), lastLines(made.err, 2)));
    return r;
  }
  for (const auto& row : candidates(have, "")) {
    if (auto st = ctx.err(); !st) {
      r.status = st;
      return r;
    }
    renderPlan plan;
    plan.input = source;
    plan.output = (dir / ("out-" + row.name + ".tmp")).string();
    plan.startNs = 0;
    plan.durationNs = 1000000000;
    plan.speed = 0.5;
    auto run = run_->Stream(ctx, [](std::string_view) {}, info.path, plan.args(row));
    Status st = run.status;
    if (st && fileSize(plan.output) == 0) st = renderError("ffmpeg không tạo ra tệp");
    EncoderResult e;
    e.name = row.name;
    e.ok = st.ok();
    // ffmpeg's own last lines say more than its exit status, which serves only when standard error
    // was empty.
    if (!st) e.error = run.errTail.empty() ? st.error().message() : lastLines(run.errTail, 2);
    r.results.push_back(std::move(e));
    std::error_code rm;
    fs::remove(plan.output, rm);
  }
  return r;
}

}  // namespace quarro::replay
