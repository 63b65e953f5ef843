/*
 * Checks settings and names, repairs a library after loading, moves the player between off, cue
 * and clip, and picks the clips to drop. A player rule that refuses does so before its first
 * write, so the library stays as it was. A new play, cue or stop raises the player's generation,
 * by which HandleReport tells a current report from a late one. File checks come in through
 * hasFile, and files to remove go back to the caller as names.
 */
#include "replay/model.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "base/clock.h"
#include "base/text.h"

namespace quarro::replay {

Settings DefaultSettings() { return Settings{}; }

bool knownLook(std::string_view look) {
  for (auto l : kLooks) {
    if (l == look) return true;
  }
  return false;
}

base::Status validateSeconds(int64_t seconds) {
  if (seconds < 2 || seconds > 60) return invalid("độ dài clip phải từ 2 đến 60 giây");
  return {};
}

base::Status validateSpeed(double speed) {
  // Written so that NaN fails too.
  if (!(speed >= 0.25 && speed <= 1)) return invalid("tốc độ phải từ 0.25 đến 1");
  return {};
}

base::Status validateValues(const Settings& s) {
  if (!s.look.empty() && !knownLook(s.look)) return invalid("kiểu replay không hợp lệ");
  if (auto st = validateSeconds(s.seconds); !st) return st;
  if (auto st = validateSpeed(s.speed); !st) return st;
  if (s.keep < 1 || s.keep > 200) return invalid("số clip giữ lại phải từ 1 đến 200");
  if (s.repeat < 1 || s.repeat > 3) return invalid("số lần phát phải từ 1 đến 3");
  return {};
}

base::Result<std::string> cleanLabel(std::string_view label) {
  std::string_view t = base::trimSpace(label);
  if (base::runeCount(t) > kMaxLabelRunes) return invalid(fmt::format("nhãn quá dài (tối đa {} ký tự)", kMaxLabelRunes));
  return std::string(t);
}

bool validID(std::string_view id) {
  if (id.size() < 2 || id.size() > 32 || id[0] != 'c') return false;
  return base::isLowerHex(id.substr(1));
}

bool isClipFile(std::string_view name) {
  auto dot = name.find('.');
  // A name without a dot gives npos and fails here. A second dot ends up in ext, so
  // 0123456789abcdef.mp4.tmp is refused too.
  if (dot != 16 || !base::isLowerHex(name.substr(0, 16))) return false;
  auto ext = name.substr(17);
  return ext == "mp4" || ext == "webm";
}

Clip* find(Library& l, std::string_view id) {
  for (auto& c : l.clips) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

const Clip* find(const Library& l, std::string_view id) { return find(const_cast<Library&>(l), id); }

bool onAir(const Library& l, std::string_view id) { return l.player.mode == "clip" && l.player.clip == id; }

Library sanitize(Library l, const std::function<bool(const std::string&)>& hasFile) {
  if (!validateValues(l.settings)) {
    // validateValues does not look at dir, so one bad number resets the other settings but keeps
    // the folder.
    std::string dir = l.settings.dir;
    l.settings = DefaultSettings();
    l.settings.dir = dir;
  }
  std::vector<Clip> kept;
  std::set<std::string> ids;
  for (auto& c : l.clips) {
    // The first clip with an id wins; later ones are dropped, since find would not reach them.
    if (!validID(c.id) || !ids.insert(c.id).second) continue;
    c.srcPath.clear();
    if (!isClipFile(c.file)) c.file.clear();
    if (c.status == "ready" && (c.file.empty() || !hasFile(c.file))) {
      c.status = "failed";
      c.error = "mất tệp clip";
      c.file.clear();
    } else if (c.status == "queued" || c.status == "rendering") {
      c.status = "failed";
      c.error = "bị gián đoạn do ứng dụng dừng";
      c.progress = 0;
    }
    kept.push_back(std::move(c));
  }
  l.clips = std::move(kept);
  // Looked up only once the list is back in l.clips; a pointer taken earlier would point at a
  // moved-from clip.
  const Clip* shown = l.player.mode == "clip" ? find(l, l.player.clip) : nullptr;
  if (!shown || shown->status != "ready") {
    // The count goes on from the loaded value instead of restarting at 0, so a page still holding
    // an old generation does not match a new play.
    int64_t gen = base::satAdd(l.player.generation, 1);
    l.player = Player{};
    l.player.generation = gen;
  }
  return l;
}

void playerOff(Library& l, int64_t now) {
  int64_t gen = base::satAdd(l.player.generation, 1);
  l.player = Player{};
  l.player.generation = gen;
  l.player.startedAt = now;
}

base::Status Play(Library& l, std::string_view id, int64_t repeat, int64_t now) {
  const Clip* c = find(l, id);
  if (!c) return clipNotFound(id);
  if (c->status != "ready") return invalid(fmt::format("clip chưa sẵn sàng ({})", c->status));
  if (repeat == 0) repeat = l.settings.repeat;
  if (repeat < 1 || repeat > 3) return invalid("số lần phát phải từ 1 đến 3");
  Player p;
  p.mode = "clip";
  p.clip = std::string(id);
  p.generation = base::satAdd(l.player.generation, 1);
  p.startedAt = now;
  p.repeat = repeat;
  l.player = p;
  return {};
}

base::Status Cue(Library& l, int64_t now) {
  if (l.player.mode == "clip") return invalid("đang phát một replay");
  // Gives the cue a new generation and clears what the last play left. A cue on top of a cue is
  // allowed and starts afresh.
  playerOff(l, now);
  l.player.mode = "cue";
  return {};
}

base::Status Stop(Library& l, int64_t now) {
  if (l.player.mode == "off") return base::Error::make(errNoChange);
  playerOff(l, now);
  return {};
}

base::Status HandleReport(Library& l, std::string_view type, int64_t generation, std::string_view clip, int64_t now) {
  if (type != "video_ended" && type != "video_error" && type != "audio_blocked") {
    return invalid(fmt::format("loại báo cáo {} không hợp lệ", base::quote(type)));
  }
  Player& p = l.player;
  // Two pages may report the same end: the first report raises the generation or turns the player
  // off, so the second matches nothing.
  if (p.mode != "clip" || p.generation != generation || p.clip != clip) return base::Error::make(errNoChange);
  if (type == "video_error") {
    playerOff(l, now);
  } else if (type == "audio_blocked") {
    if (p.audioBlocked) return base::Error::make(errNoChange);
    p.audioBlocked = true;
  } else if (base::satAdd(p.plays, 1) < p.repeat) {
    // plays counts finished plays. With repeat 3, the first and second end give 1 and 2, both
    // below 3, and start another play; the third gives 3 and the player goes off.
    p.plays++;
    p.generation = base::satAdd(p.generation, 1);
    p.startedAt = now;
    p.audioBlocked = false;
  } else {
    playerOff(l, now);
  }
  return {};
}

std::optional<int64_t> playDeadline(const Library& l) {
  if (l.player.mode != "clip") return std::nullopt;
  const Clip* c = find(l, l.player.clip);
  if (!c) return std::nullopt;
  // A clip's length is its stretch at its speed; a clip from an older file
  // may lack the measured one.
  int64_t length = c->durationMs;
  // 10 s at speed 0.5 play for 20000 ms, so the deadline falls at startedAt + 23000.
  if (length <= 0 && c->speed > 0) length = int64_t(double(c->seconds) * 1000 / c->speed);
  return base::satAdd(base::satAdd(l.player.startedAt, std::max<int64_t>(length, 0)), kUnreportedEndMs);
}

std::vector<std::string> pruneLocked(Library& l) {
  int64_t ready = 0;
  for (const auto& c : l.clips) ready += c.status == "ready";
  int64_t excess = ready - l.settings.keep;
  std::vector<std::string> freed;
  std::vector<Clip> kept;
  for (auto& c : l.clips) {
    // With keep 30 and 32 ready clips, excess is 2; if the oldest is on air, the second and third
    // oldest go instead. Clips that are not ready neither count nor go.
    if (excess >= 1 && c.status == "ready" && !onAir(l, c.id)) {
      if (!c.file.empty()) freed.push_back(c.file);
      excess--;
      continue;
    }
    kept.push_back(std::move(c));
  }
  l.clips = std::move(kept);
  return freed;
}

ClipView viewOf(const Clip& c) {
  ClipView v{c, {}};
  if (!c.file.empty()) v.url = std::string(kClipURLPrefix) + c.file;
  return v;
}

}  // namespace quarro::replay
