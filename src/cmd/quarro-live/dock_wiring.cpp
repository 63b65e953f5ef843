/*
 * Connects the dock installer and the system-wide hotkeys to the server. The installer is built in
 * one place and used either directly by the one-shot mode or through InstallerPort, which
 * translates its results into the server's types. SystemKeys sends key presses to the server and,
 * on each refresh, registers the server's current hotkeys and passes on those that failed.
 */
#include "cmd/quarro-live/dock_wiring.h"

#include <cstdio>

#include "base/log.h"
#include "obs/platform.h"

namespace quarro::cli {

dockinstall::Installer makeInstaller() {
  dockinstall::Installer in;
  in.Dir = dockinstall::DefaultDir();
  in.Pkg = dockinstall::Embedded();
  in.OBSRunning = [] { return obs::platform::obsRunning(); };
  return in;
}

int runInstallDock() {
  const dockinstall::Installer in = makeInstaller();
  auto st = in.Install();
  if (st) return 0;
  std::fputs(dockinstall::FailureLine(st.error(), in).c_str(), stderr);
  return 1;
}

server::DockInstaller::Status InstallerPort::GetStatus() {
  auto s = in_.GetStatus();
  return {.state = s.state,
          .message = s.message,
          .installed = s.installed,
          .bundled = s.bundled,
          .path = s.path,
          .obsOpen = s.obsOpen};
}

base::Status InstallerPort::InstallOrElevate(const base::Context& ctx, std::chrono::milliseconds limit) {
  // The wait function borrows ctx by reference, so it may be used only during this call.
  return in_.InstallOrElevate([&ctx](std::chrono::milliseconds d) { return ctx.waitFor(d); }, limit);
}

SystemKeys::SystemKeys(server::Server& srv, dock::GlobalKeys& failed) : srv_(srv), failed_(failed) {
  registry_ = globalkeys::Registry::Start([this](const std::string& key) { (void)srv_.PressHotkey(key); });
  // The refresh callback uses registry_, so the registry has to be created first.
  refresh_ = std::make_unique<globalkeys::Refresher>([this] {
    auto failed = registry_->Set(srv_.GlobalHotkeys());
    std::string held, kept;
    std::string_view why;
    for (auto& k : failed) {
      auto by = globalkeys::ReservedBy(k);
      // A key with a known reserver goes into kept, others into held; why holds the last reserver
      // found.
      std::string& list = by.empty() ? held : kept;
      list += (list.empty() ? "" : " ") + k;
      if (!by.empty()) why = by;
    }
    if (!held.empty()) base::log::printf("system-wide hotkeys another program already uses: [{}]", held);
    if (!kept.empty()) base::log::printf("system-wide hotkeys the desktop keeps for itself: [{}] ({})", kept, why);
    failed_.SetFailed(std::move(failed));
  });
}

void SystemKeys::Close() {
  // The refresher goes first because its callback uses the registry. The destructor calls Close
  // again after an explicit call.
  if (refresh_) refresh_->Close();
  if (registry_) registry_->Close();
}

}  // namespace quarro::cli
