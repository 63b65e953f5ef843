#pragma once
// Start at login. Windows keeps a per-user Run value named "ZUMRA Live"; the
// Linux layer writes an XDG autostart entry for the same purpose.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace quarro::autostart {

inline constexpr base::Kind ErrUnsupported{"autostart: not supported on this system"};
inline constexpr base::Kind ErrInvalid{"autostart"};

// Writes the entry when on, removes it when off (a missing entry is
// success). The entry starts programPath with args, so a program started
// with its own port or data folder is started at login as the same one.
base::Status Set(bool on, std::string_view programPath, const std::vector<std::string>& args = {});

// Where the entry lives: $XDG_CONFIG_HOME/autostart (else ~/.config/autostart).
std::filesystem::path entryPath();
// The Exec value for a program path and its arguments: each one in double
// quotes with the Desktop Entry escapes, so no blank, quote or shell
// character in a folder name splits or changes a word; an error for a word
// no entry can carry (a control character, an empty or non-UTF-8 path).
base::Result<std::string> execValue(std::string_view programPath, const std::vector<std::string>& args = {});

}  // namespace quarro::autostart
