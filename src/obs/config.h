#pragma once
// OBS's own files: where its WebSocket server listens and with which
// password, and, while OBS is closed, switching that server and the replay
// buffer on. Every edit keeps a one-time ".zumra-backup" of the file and
// replaces the file whole; a file that is not valid is never rewritten.
//
// OBS releases before 30 keep the server's settings in global.ini, section
// [OBSWebSocket]; later ones in plugin_config/obs-websocket/config.json. The
// path handed around names the file, and its name says which form it holds.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "obs/client.h"

namespace quarro::obs {

inline constexpr base::Kind ErrNoConfig{"obs: no obs-websocket config found (OBS not installed or never started)"};
inline constexpr base::Kind ErrInvalidConfig{"obs invalid config"};

struct Settings {
  bool Enabled = false;
  int Port = 4455;
  bool AuthRequired = false;
  std::string Password;
  std::filesystem::path Path;
  // Host 127.0.0.1, this port and password, no event bits.
  obs::Config Config() const;
};

// The candidate server settings files (one path; none when the user's
// folders are unknown), in the form the installed OBS reads.
std::vector<std::filesystem::path> ConfigPaths();
// Which of the two files an OBS settings folder uses: global.ini when it
// already has the [OBSWebSocket] section, or when there is no config.json
// and the installed OBS (major version, 0 unknown) is older than 30.
std::filesystem::path chooseServerConfig(const std::filesystem::path& obsDir, int obsMajor);

base::Result<Settings> Discover();
base::Result<Settings> ReadSettings(const std::filesystem::path& path);
// Leaves the server on, with authentication, a password and port 4455
// unless one is set. Returns whether the file changed.
struct Change {
  bool changed = false;
  std::optional<base::Error> err;
};
Change EnableServer(const std::filesystem::path& path);

// The -prepare-obs mode: the server step, then the replay buffer on with at
// least that many seconds in OBS's current profile. changed when either
// step changed a file; err is the first error.
using PrepareResult = Change;
PrepareResult Prepare(int replaySeconds);
// The line the mode prints: what changed, or why it could not.
std::string PrepareLine(const PrepareResult& r);

// The profile step alone, on an OBS settings folder.
Change enableReplayBufferFiles(const std::filesystem::path& obsDir, int seconds);
// The current profile's folder name from global.ini's text ("Untitled" when empty).
std::string profileDirName(std::string_view globalIni);

// The connection test: dials OBS at cfg (none: obs-websocket's own settings
// on this machine), for at most 10 s or until ctx ends, and hangs up. The
// obs-websocket version, or why it failed.
base::Result<std::string> TestConnection(const base::Context& ctx, const std::optional<obs::Config>& cfg);

}  // namespace quarro::obs
