#pragma once
// The few facts about the operating system the program asks for, behind one
// seam so the Windows build supplies its own. Linux: XDG folders, /proc.
#include <filesystem>
#include <string>

#include "base/error.h"

namespace quarro::platform {

// The roaming application data folder (Windows APPDATA): XDG_CONFIG_HOME,
// else ~/.config. Empty when neither can be determined.
std::filesystem::path roamingDataDir();
// The local application data folder (Windows LOCALAPPDATA): XDG_CACHE_HOME,
// else ~/.cache. Empty when neither can be determined.
std::filesystem::path localDataDir();
// The per-login runtime folder for lock files: XDG_RUNTIME_DIR, else the
// system's temporary folder.
std::filesystem::path runtimeDir();
std::filesystem::path tempDir();
// The system this build is for, in lower case ("linux", "windows"): where a
// text names the system only because of the platform, each one gets its own.
const char* name();
// The running program's own file.
base::Result<std::filesystem::path> executablePath();
// Lifts this process's limit of open files to the most the system allows it
// (a desktop's default, 1024, is used up by as many half-open connections
// from other machines). The limit in force afterwards.
long raiseOpenFileLimit();

}  // namespace quarro::platform
