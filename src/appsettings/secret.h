#pragma once
// Protection of a secret at rest (the OBS password in settings.json) for the
// current user on this machine. Windows would use the user's data protection
// (DPAPI); Linux seals it with AES-256-GCM under a random per-user key kept
// owner-only outside the data folder, so a copied data folder carries no
// readable password.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace quarro::appsettings::secret {

inline constexpr base::Kind ErrSecret{"secret"};

// Seals a text; the result is printable ASCII. Creates the per-user key on
// first use. Error messages never contain the text.
base::Result<std::string> protect(std::string_view clear);
// Opens a text sealed by protect for this user. A missing key, a foreign or
// altered text give ErrSecret.
base::Result<std::string> unprotect(std::string_view sealed);

// Linux: $XDG_DATA_HOME/quarro-live/secret.key, else
// ~/.local/share/quarro-live/secret.key; empty when neither is known.
std::filesystem::path keyPath();

}  // namespace quarro::appsettings::secret
