/*
 * Decides what is on air from the library, a command or report, and a time in milliseconds.
 * Starting a mode freezes a playlist of sponsor ids into the player, and later starts, skips and
 * stops go through setPlayer, which raises the generation. Banner rotation is not stored step by
 * step: CurrentIndex derives it from index, startedAt and the settings, so a settings change must
 * be followed by reanchor. Videos move on by command or by a report that matches the current
 * generation.
 */
#include "sponsor/model.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/clock.h"
#include "base/text.h"

namespace quarro::sponsor {
using base::Result;
using base::Status;

// Tests whether a value is present, not what it is, so a sent false or 0 replaces the old value.
// The result may be out of range and still needs Validate.
Settings SettingsPatch::over(Settings s) const {
  if (position) s.position = *position;
  if (scalePct) s.scalePct = *scalePct;
  if (opacityPct) s.opacityPct = *opacityPct;
  if (transition) s.transition = *transition;
  if (bannerAuto) s.bannerAuto = *bannerAuto;
  if (bannerSeconds) s.bannerSeconds = *bannerSeconds;
  if (videoAuto) s.videoAuto = *videoAuto;
  if (videoSound) s.videoSound = *videoSound;
  return s;
}

Settings DefaultSettings() {
  return Settings{.position = "bottom-right",
                  .scalePct = 20,
                  .opacityPct = 100,
                  .transition = "fade",
                  .bannerAuto = true,
                  .bannerSeconds = 10,
                  .videoAuto = true,
                  .videoSound = true};
}

Library defaultLibrary() { return Library{.settings = DefaultSettings(), .sponsors = {}, .player = Player{}}; }

// Limits are inclusive and the first failure is returned. The lower limit of 2 for bannerSeconds
// also keeps the rotation period above zero.
Status Validate(const Settings& s) {
  static constexpr std::string_view positions[] = {"top-left", "top-right", "bottom-left", "bottom-right", "center"};
  static constexpr std::string_view transitions[] = {"fade", "slide", "none"};
  if (std::find(std::begin(positions), std::end(positions), s.position) == std::end(positions)) {
    return invalid(fmt::format("vị trí {} không hợp lệ", base::quote(s.position)));
  }
  if (s.scalePct < 5 || s.scalePct > 100) return invalid("kích thước phải từ 5 đến 100%");
  if (s.opacityPct < 10 || s.opacityPct > 100) return invalid("độ trong suốt phải từ 10 đến 100%");
  if (std::find(std::begin(transitions), std::end(transitions), s.transition) == std::end(transitions)) {
    return invalid(fmt::format("hiệu ứng {} không hợp lệ", base::quote(s.transition)));
  }
  if (s.bannerSeconds < 2 || s.bannerSeconds > 120) return invalid("thời gian banner phải từ 2 đến 120 giây");
  return {};
}

Result<std::string> cleanName(std::string_view name) {
  auto n = base::trimSpace(name);
  if (n.empty()) return invalid("tên nhà tài trợ không được để trống");
  // Counted after trimming and in characters, not bytes, since accented Vietnamese letters take
  // more than one byte in UTF-8.
  if (base::runeCount(n) > kMaxNameRunes) return invalid(fmt::format("tên quá dài (tối đa {} ký tự)", kMaxNameRunes));
  return std::string(n);
}

bool validID(std::string_view id) {
  if (id.size() < 2 || id.size() > 32 || id[0] != 's') return false;
  return base::isLowerHex(id.substr(1));
}

Library clone(const Library& l) { return l; }

// The pointer leads into the sponsors vector, so adding, erasing or replacing sponsors invalidates
// it.
Sponsor* find(Library& l, std::string_view id) {
  for (auto& s : l.sponsors) {
    if (s.id == id) return &s;
  }
  return nullptr;
}

// The cast is harmless because the other overload only reads the library.
const Sponsor* find(const Library& l, std::string_view id) { return find(const_cast<Library&>(l), id); }

// Looks at the whole playlist, so a sponsor still waiting for its turn counts as on air.
bool onAir(const Library& l, std::string_view id) {
  const auto& pl = l.player.playlist;
  return l.player.mode != "off" && std::find(pl.begin(), pl.end(), id) != pl.end();
}

// The playlist is taken by value because callers pass l.player.playlist itself, which this
// assignment replaces. The old generation is read before the new player is stored.
void setPlayer(Library& l, std::string mode, std::vector<std::string> playlist, int64_t index, int64_t now) {
  l.player = Player{.mode = std::move(mode),
                    .playlist = std::move(playlist),
                    .index = index,
                    .generation = base::satAdd(l.player.generation, 1),
                    .startedAt = now,
                    .audioBlocked = false};
}

std::vector<std::string> BannerPlaylist(const Library& l) {
  std::vector<std::string> withLogo, all;
  for (const auto& s : l.sponsors) {
    if (!s.enabled) continue;
    all.push_back(s.id);
    if (!s.logoFile.empty()) withLogo.push_back(s.id);
  }
  // Without any logo the banner shows the sponsors by name.
  return withLogo.empty() ? all : withLogo;
}

std::vector<std::string> VideoPlaylist(const Library& l) {
  std::vector<std::string> ids;
  for (const auto& s : l.sponsors) {
    if (s.enabled && !s.videoFile.empty()) ids.push_back(s.id);
  }
  return ids;
}

namespace {
// The % operator keeps the sign of a: -1 % 3 is -1, which becomes 2 here, a usable index.
int64_t mod(int64_t a, int64_t n) {
  int64_t r = a % n;
  return r < 0 ? r + n : r;
}
}  // namespace

int64_t CurrentIndex(const Player& p, const Settings& s, int64_t now) {
  int64_t n = int64_t(p.playlist.size());
  if (n == 0) return 0;
  int64_t period = base::satMul(s.bannerSeconds, 1000);
  if (p.mode == "banner" && s.bannerAuto && n > 1 && period > 0) {
    // A clock that reads earlier than the start counts as no time passed.
    int64_t steps = std::max<int64_t>(base::satSub(now, p.startedAt), 0) / period;
    // Both parts are reduced first so the sum cannot overflow. With 10 seconds, three sponsors,
    // index 1 and 25000 ms passed, steps is 2 and the result is (1 + 2) % 3 = 0.
    return mod(mod(p.index, n) + mod(steps, n), n);
  }
  return mod(p.index, n);
}

std::string Current(const Player& p, const Settings& s, int64_t now) {
  if (p.mode == "off" || p.playlist.empty()) return {};
  return p.playlist[size_t(CurrentIndex(p, s, now))];
}

Status Play(Library& l, std::string_view action, int64_t now) {
  if (action == "banner_start") {
    auto pl = BannerPlaylist(l);
    if (pl.empty()) return invalid("chưa có nhà tài trợ nào đang bật");
    setPlayer(l, "banner", std::move(pl), 0, now);
  } else if (action == "banner_next") {
    if (l.player.mode != "banner") return invalid("banner chưa chạy");
    int64_t n = int64_t(l.player.playlist.size());
    // Counts from the banner showing now, not the stored index: with index 0, three sponsors and
    // 12 of 10 seconds passed, the current one is 1 and the next is 2.
    int64_t next = n == 0 ? 0 : (CurrentIndex(l.player, l.settings, now) + 1) % n;
    setPlayer(l, "banner", l.player.playlist, next, now);
  } else if (action == "banner_stop") {
    if (l.player.mode == "banner") stopPlayer(l, now);
  } else if (action == "video_start") {
    auto pl = VideoPlaylist(l);
    if (pl.empty()) return invalid("chưa có nhà tài trợ nào đang bật và có video");
    setPlayer(l, "video", std::move(pl), 0, now);
  } else if (action == "video_next") {
    if (l.player.mode != "video") return invalid("video chưa chạy");
    advanceVideo(l, now);
  } else if (action == "video_stop") {
    if (l.player.mode == "video") stopPlayer(l, now);
  } else {
    return invalid(fmt::format("lệnh {} không hợp lệ", base::quote(action)));
  }
  return {};
}

// Does not wrap round: in a playlist of two, index 1 gives next 2, which stops the player.
void advanceVideo(Library& l, int64_t now) {
  int64_t next = l.player.index + 1;
  if (next >= 0 && next < int64_t(l.player.playlist.size())) {
    setPlayer(l, "video", l.player.playlist, next, now);
  } else {
    stopPlayer(l, now);
  }
}

Result<bool> HandleReport(Library& l, std::string_view type, int64_t generation, std::string_view sponsor,
                          int64_t now) {
  if (type != "video_ended" && type != "video_error" && type != "audio_blocked") {
    return invalid(fmt::format("loại báo cáo {} không hợp lệ", base::quote(type)));
  }
  const Player& p = l.player;
  // The generation filters out repeats: the first "video_ended" for generation 4 moves the player
  // to 5, so a second one still carrying 4 is ignored.
  bool applies = p.mode == "video" && p.generation == generation && p.index >= 0 &&
                 p.index < int64_t(p.playlist.size()) && p.playlist[size_t(p.index)] == sponsor;
  if (!applies) return false;
  if (type == "audio_blocked") {
    if (p.audioBlocked) return false;
    // Set directly rather than through setPlayer, so the generation stays and the same clip goes
    // on; the next setPlayer clears the flag.
    l.player.audioBlocked = true;
    return true;
  }
  if (l.settings.videoAuto) {
    advanceVideo(l, now);
  } else {
    stopPlayer(l, now);
  }
  return true;
}

// Makes the banner shown now the new starting point. With three sponsors and 25 seconds passed at
// 10 each, index 2 is showing; changing to 20 without this would jump back to 1. The banner then
// gets a full new period.
void reanchor(Library& l, const Settings& previous, int64_t now) {
  if (l.player.mode != "banner") return;
  l.player.index = CurrentIndex(l.player, previous, now);
  l.player.startedAt = now;
}

View viewOf(const Sponsor& s) {
  View v{.sponsor = s, .logoUrl = {}, .videoUrl = {}};
  if (!s.logoFile.empty()) v.logoUrl = std::string(kAssetURLPrefix) + s.logoFile;
  if (!s.videoFile.empty()) v.videoUrl = std::string(kAssetURLPrefix) + s.videoFile;
  return v;
}

}  // namespace quarro::sponsor
