#pragma once
// Where OBS keeps its files and whether it runs, behind one seam so the
// Windows build supplies its own (APPDATA\obs-studio, tasklist).
// Linux: XDG_CONFIG_HOME (else ~/.config) + obs-studio, /proc, `obs --version`.
#include <filesystem>
#include <string_view>
#include <vector>

namespace quarro::obs::platform {

// OBS's settings folder; empty when the user's folders cannot be found.
std::filesystem::path settingsDir();
// Process ids of running OBS instances (the program itself, not its helpers
// such as obs-ffmpeg-mux).
std::vector<int> obsProcessIds();
// Whether an OBS that uses this settings folder runs.
bool obsRunning();
// The major version of the installed OBS; 0 when none is found. Asked once.
int installedMajorVersion();
// The major version in a `obs --version` line ("OBS Studio - 29.0.2 (linux)"); 0 when none.
int parseVersionMajor(std::string_view line);

}  // namespace quarro::obs::platform
