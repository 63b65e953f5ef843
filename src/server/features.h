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
// The JSON-text methods below (Look::ViewJSON) are
// placeholders: each goes when its feature's package lands with its typed
// interface, and the server switches to that.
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

// The broadcast look.
class Look {
 public:
  // The keys of the look in force that the server reads.
  struct Flags {
    bool serveClock = false;
    bool serveClockManual = false;
    bool summaryAuto = false;
    bool hideShootout = false;
  };
  virtual ~Look() = default;
  virtual Flags Get() = 0;
  // Makes the look follow the match's sport.
  virtual void UseSport(std::string_view sport) = 0;
  // The look in force as JSON and its subscription (4 slots) of the same
  // text, for the event streams' "theme" topic. A look that offers no
  // stream answers "null" and no queue.
  virtual std::string ViewJSON() { return "null"; }
  virtual base::Subscription<std::string> SubscribeJSON() { return {}; }
};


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
