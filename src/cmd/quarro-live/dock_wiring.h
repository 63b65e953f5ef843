#pragma once
// The program's side of the OBS dock: the plug-in installer behind the
// server's installer port and the -install-dock mode, and the system-wide
// keys with their re-registration.
#include <memory>

#include "dock/global_keys.h"
#include "dockinstall/dockinstall.h"
#include "globalkeys/globalkeys.h"
#include "globalkeys/refresh.h"
#include "server/features.h"
#include "server/server.h"

namespace quarro::cli {

// OBS's per-user plug-in folder, the package built in, the OBS process probe;
// no elevation on this system.
dockinstall::Installer makeInstaller();

// -install-dock: one install; 0 on success, else 1 with the reason on
// standard error.
int runInstallDock();

class InstallerPort final : public server::DockInstaller {
 public:
  explicit InstallerPort(const dockinstall::Installer& in) : in_(in) {}
  Status GetStatus() override;
  base::Status InstallOrElevate(const base::Context& ctx, std::chrono::milliseconds limit) override;

 private:
  const dockinstall::Installer& in_;
};

// The hotkey thread pressing the server's buttons, and the one worker that
// registers the keys in force whenever asked.
class SystemKeys {
 public:
  // Each registration's failures go into failed, which the settings show.
  SystemKeys(server::Server& srv, dock::GlobalKeys& failed);
  ~SystemKeys() { Close(); }
  void Refresh() { refresh_->Request(); }
  void Close();

 private:
  server::Server& srv_;
  dock::GlobalKeys& failed_;
  std::unique_ptr<globalkeys::Registry> registry_;
  std::unique_ptr<globalkeys::Refresher> refresh_;
};

}  // namespace quarro::cli
