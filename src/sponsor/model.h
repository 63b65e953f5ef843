#pragma once
// The sponsor library and the rules of what is on air. The rules are pure:
// they take the time as an argument and change only the Library they are
// given, so the manager runs them on a copy and the overlay page can apply
// the same rotation rule on its own clock.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "sponsor/errors.h"

namespace quarro::sponsor {

inline constexpr size_t kMaxNameRunes = 80;
inline constexpr size_t kMaxSponsors = 100;
inline constexpr std::string_view kAssetURLPrefix = "/assets/sponsors/";

struct Settings {
  std::string position;
  int64_t scalePct = 0;
  int64_t opacityPct = 0;
  std::string transition;
  bool bannerAuto = false;
  int64_t bannerSeconds = 0;
  bool videoAuto = false;
  bool videoSound = false;
  bool operator==(const Settings&) const = default;
};

// Some of the settings, as a client sends them; absent keys keep the values
// the library holds at the moment the change is applied.
struct SettingsPatch {
  std::optional<std::string> position;
  std::optional<int64_t> scalePct;
  std::optional<int64_t> opacityPct;
  std::optional<std::string> transition;
  std::optional<bool> bannerAuto;
  std::optional<int64_t> bannerSeconds;
  std::optional<bool> videoAuto;
  std::optional<bool> videoSound;
  Settings over(Settings s) const;
};

struct Sponsor {
  std::string id;
  std::string name;
  bool enabled = false;
  std::string logoFile;
  std::string videoFile;
  bool operator==(const Sponsor&) const = default;
};

struct Player {
  std::string mode = "off";  // "off", "banner" or "video"
  std::vector<std::string> playlist;
  int64_t index = 0;
  int64_t generation = 0;
  int64_t startedAt = 0;
  bool audioBlocked = false;
  bool operator==(const Player&) const = default;
};

struct Library {
  Settings settings;
  std::vector<Sponsor> sponsors;
  Player player;
  bool operator==(const Library&) const = default;
};

// A sponsor as clients see it, with the addresses of its files.
struct View {
  Sponsor sponsor;
  std::string logoUrl;
  std::string videoUrl;
};

struct Snapshot {
  int64_t version = 0;
  int64_t serverNow = 0;
  Settings settings;
  std::vector<View> sponsors;
  Player player;
  std::vector<std::string> bannerPlaylist;
  std::vector<std::string> videoPlaylist;
  std::string current;
};

// What the overlay page tells about the clip it plays.
struct Report {
  std::string type;  // "video_ended", "video_error" or "audio_blocked"
  int64_t generation = 0;
  std::string sponsor;
};

Settings DefaultSettings();
// The library of a first start: default settings, no sponsors, player off.
Library defaultLibrary();

base::Status Validate(const Settings& s);
base::Result<std::string> cleanName(std::string_view name);
bool validID(std::string_view id);

Library clone(const Library& l);
Sponsor* find(Library& l, std::string_view id);
const Sponsor* find(const Library& l, std::string_view id);
bool onAir(const Library& l, std::string_view id);
void setPlayer(Library& l, std::string mode, std::vector<std::string> playlist, int64_t index, int64_t now);
inline void stopPlayer(Library& l, int64_t now) { setPlayer(l, "off", {}, 0, now); }

std::vector<std::string> BannerPlaylist(const Library& l);
std::vector<std::string> VideoPlaylist(const Library& l);
int64_t CurrentIndex(const Player& p, const Settings& s, int64_t now);
std::string Current(const Player& p, const Settings& s, int64_t now);

base::Status Play(Library& l, std::string_view action, int64_t now);
void advanceVideo(Library& l, int64_t now);
// Returns whether the report changed the player; a late report about a clip
// that is no longer on air changes nothing and is no failure.
base::Result<bool> HandleReport(Library& l, std::string_view type, int64_t generation, std::string_view sponsor,
                                int64_t now);
void reanchor(Library& l, const Settings& previous, int64_t now);

View viewOf(const Sponsor& s);

}  // namespace quarro::sponsor
