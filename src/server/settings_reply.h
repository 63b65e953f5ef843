#pragma once
// The settings routes' pieces: the reply and the checks of a save. For
// route files and their tests only (includes the JSON library).
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "appsettings/settings.h"
#include "base/json.h"
#include "dock/hotkeys.h"
#include "server/features.h"
#include "sport/state.h"

namespace quarro::server {

struct SettingsReplyParts {
  appsettings::Settings settings;
  sport::Info sport;    // of the current match (empty when unknown)
  std::string sportId;  // the match's sport as the match names it
  DockInstaller* dock = nullptr;
  OBSLink* obs = nullptr;
  std::string version, dataDir, port;
  std::vector<std::string> globalFailed;
  bool loopbackOnly = false;
};

// {settings, dock, obs, app, sports, hotkeys, hotkeysSport, globalFailed,
// globalReserved}: the last, those of the failed keys that the desktop keeps
// for itself (no other program to close, only another key to choose).
base::Json settingsReplyJSON(const SettingsReplyParts& p);
base::Json dockStatusJSON(DockInstaller* dock);
base::Json hotkeyRowsJSON(const std::vector<dock::HotkeyRow>& rows);

bool settingsEqual(const appsettings::Settings& a, const appsettings::Settings& b);
// The error's text without a leading "invalid: ".
std::string trimInvalid(const base::Error& e);

}  // namespace quarro::server
