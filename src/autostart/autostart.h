#pragma once
// Start at login. Windows keeps a per-user Run value named "ZUMRA Live"; the
// Linux layer writes an XDG autostart entry for the same purpose.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace quarro::autostart {

inline constexpr base::Kind ErrUnsupported{"autostart: not supported on this system"};
inline constexpr base::Kind ErrInvalid{"autostart"};

// Writes the entry when on (the program path, no arguments), removes it when
// off (a missing entry is success).
base::Status Set(bool on, std::string_view programPath);

// Where the entry lives: $XDG_CONFIG_HOME/autostart (else ~/.config/autostart).
std::filesystem::path entryPath();
// The Exec value for a program path: the path in double quotes with the
// Desktop Entry escapes; an error for a path no entry can carry.
base::Result<std::string> execValue(std::string_view programPath);

}  // namespace quarro::autostart
