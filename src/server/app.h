#pragma once
// What the application hands the server: the settings store, the plug-in
// installer and the hooks of a settings save, none of which the server owns.
#include <functional>
#include <string>

#include "appsettings/settings.h"
#include "base/error.h"
#include "server/features.h"
#include "server/http.h"

namespace quarro::server {

struct AppDeps {
  appsettings::Store* Settings = nullptr;  // none in a server built without it
  DockInstaller* Dock = nullptr;
  std::string Version;
  std::string DataDir;
  // Listening on a loopback address: no phone or other machine can reach the
  // program, so no link for one is offered.
  bool LoopbackOnly = false;
  // Called after a settings save that changed something.
  std::function<void(const appsettings::Settings& before, const appsettings::Settings& after)> Apply;
  // The OBS connection test (none: the built-in one): the obs-websocket version or an error.
  std::function<base::Result<std::string>(const base::Context& ctx, const appsettings::OBS& obs, bool discover)> Test;
};

}  // namespace quarro::server
