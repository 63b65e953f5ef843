#pragma once
// The managers of features that the server holds but that are built on their
// own: only what the server itself calls of each. A feature that is not
// there is a null pointer, and its routes answer 404.
//
// The rule for these ports, and for every feature added to the server:
// - The server uses a feature's manager through a typed interface declared in
//   that feature's own package (src/<feature>/), or through the manager class
//   itself. Its route file takes that type, never the Server.
// - An interface (a class of pure virtual methods) only where there is a
//   platform split or a test double to put behind it; otherwise the concrete
//   manager.
// - No JSON text across the seam: snapshots and statuses cross as the
//   feature's own records, and the route or stream that sends them encodes
//   them (once per change, shared by every subscriber).
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/queue.h"
#include "obslink/status.h"
#include "server/http.h"

namespace quarro::server {

// The status of the one link to OBS ("unavailable" without a link; JSON
// leaves obsVersion out when empty), and the link as the server uses it.
using OBSStatus = obslink::Snapshot;
using OBSLink = obslink::StatusFeed;

// What stands for the link while OBS control is off.
OBSStatus unavailableOBS();

// The installer of the OBS plug-in.
class DockInstaller {
 public:
  struct Status {
    std::string state;  // "current", "outdated", "missing", "unavailable"
    std::string message;
    std::string installed;
    std::string bundled;
    std::string path;
    bool obsOpen = false;
  };
  virtual ~DockInstaller() = default;
  virtual Status GetStatus() = 0;
  // Installs, or starts an elevated install and waits for it within limit
  // (or until ctx fires).
  virtual base::Status InstallOrElevate(const base::Context& ctx, std::chrono::milliseconds limit) = 0;
};

}  // namespace quarro::server
