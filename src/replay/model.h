#pragma once
// The replay library's records and the rules that change them. The rules
// are pure: they take the time as an argument and change only the Library
// they are given, so the manager runs them on a copy.
//
// What other features read (the broadcast dock and the console among them):
// Snapshot is the whole state, published after every change (progress steps
// included) to each Manager::Subscribe queue of 8; Player.mode is "off"
// while nothing is on air, "cue" while a replay is being cut and "clip"
// while Player.clip plays; clips are newest first with their url.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "replay/errors.h"

namespace quarro::replay {

inline constexpr size_t kMaxLabelRunes = 80;
inline constexpr std::string_view kClipURLPrefix = "/assets/replays/";
// The looks the replay overlay draws, in the order the console lists them.
inline constexpr std::string_view kLooks[] = {"classic", "worldcup", "vleague", "navy",  "circle",
                                              "fire",    "neon",     "glass",   "logo3d", "flash",
                                              "glitch",  "zoom",     "cinema"};

struct Settings {
  std::string dir;  // where OBS saves its replay buffer files; empty: not set
  int64_t seconds = 10;
  double speed = 0.5;
  bool mute = false;
  int64_t keep = 30;
  int64_t repeat = 1;
  std::string look = "classic";
  bool operator==(const Settings&) const = default;
};

struct Clip {
  std::string id;
  std::string label;
  std::string source;
  int64_t seconds = 0;
  double speed = 0;
  bool mute = false;
  std::string status;  // "queued", "rendering", "ready", "failed", "cancelled"
  std::string error;
  int64_t progress = 0;
  std::string file;
  std::string encoder;
  int64_t durationMs = 0;
  int64_t createdAt = 0;
  int64_t finishedAt = 0;
  // The resolved source file; in memory only, so no clip has one after a restart.
  std::string srcPath;
  bool operator==(const Clip&) const = default;
};

struct ClipView {
  Clip clip;
  std::string url;  // kClipURLPrefix + file, "" without a file
};

struct Player {
  std::string mode = "off";  // "off", "cue" or "clip"
  std::string clip;
  int64_t generation = 0;
  int64_t startedAt = 0;
  int64_t plays = 0;
  int64_t repeat = 0;
  bool audioBlocked = false;
  bool operator==(const Player&) const = default;
};

struct Library {
  Settings settings;
  std::vector<Clip> clips;  // oldest first
  Player player;
  bool operator==(const Library&) const = default;
};

struct FFmpegInfo {
  // The program was found and is being asked what it offers; in JSON only
  // while true, and available stays false until the answer is in.
  bool checking = false;
  bool available = false;
  std::string path;
  std::string version;
  std::vector<std::string> encoders;
  std::string error;  // left out of JSON when empty
  bool operator==(const FFmpegInfo&) const = default;
};

struct Snapshot {
  int64_t version = 0;
  int64_t serverNow = 0;
  FFmpegInfo ffmpeg;
  Settings settings;
  std::vector<ClipView> clips;  // newest first
  Player player;
  std::string current;  // player.clip while mode is "clip"
};

// One file of the replay folder.
struct Source {
  std::string name;
  int64_t size = 0;
  int64_t modified = 0;
  bool stable = false;  // not empty and unchanged for 2 s
  bool operator==(const Source&) const = default;
};

struct RenderRequest {
  std::string source;  // "" or "latest": the newest stable file
  int64_t seconds = 0;  // 0: the settings' value
  double speed = 0;     // 0: the settings' value
  std::optional<bool> mute;
  std::string label;
  // Never read from a request body: the named file is one that OBS reported
  // saved (it reports a replay only once its file is written), so it is
  // taken at once rather than after the 2 s that a folder's file must rest.
  bool saved = false;
};

struct Report {
  std::string type;  // "video_ended", "video_error" or "audio_blocked"
  int64_t generation = 0;
  std::string clip;
};

struct EncoderResult {
  std::string name;
  bool ok = false;
  std::string error;  // left out of JSON when empty
};

Settings DefaultSettings();
bool knownLook(std::string_view look);
// The limits, in order: look, seconds, speed, keep, repeat.
base::Status validateValues(const Settings& s);
base::Status validateSeconds(int64_t seconds);
base::Status validateSpeed(double speed);
base::Result<std::string> cleanLabel(std::string_view label);
// "c" and 1 to 31 lower-case hexadecimal digits.
bool validID(std::string_view id);
// 16 lower-case hexadecimal digits and ".mp4" or ".webm": the only names
// ever removed from or served out of the clips folder.
bool isClipFile(std::string_view name);

Clip* find(Library& l, std::string_view id);
const Clip* find(const Library& l, std::string_view id);
bool onAir(const Library& l, std::string_view id);

// Repairs a loaded library; hasFile tells whether a clip file exists in the
// clips folder.
Library sanitize(Library l, const std::function<bool(const std::string&)>& hasFile);

// The player rules. Each returns errNoChange when nothing is to be saved.
void playerOff(Library& l, int64_t now);
base::Status Play(Library& l, std::string_view id, int64_t repeat, int64_t now);
base::Status Cue(Library& l, int64_t now);
base::Status Stop(Library& l, int64_t now);
base::Status HandleReport(Library& l, std::string_view type, int64_t generation, std::string_view clip, int64_t now);
// How long past a play's own length the player waits for a page to report
// its end: a page that started late still ends its clip itself.
inline constexpr int64_t kUnreportedEndMs = 3000;
// When the play on air ends by itself because no page reported its end (no
// replay page loaded: OBS closed, the scene not shown, no browser source):
// its start, the clip's length at its speed, and kUnreportedEndMs. nullopt
// while no clip is on air.
std::optional<int64_t> playDeadline(const Library& l);
// Drops the oldest ready clips past keep (never the one on air) and returns
// their files.
std::vector<std::string> pruneLocked(Library& l);

ClipView viewOf(const Clip& c);

}  // namespace quarro::replay
