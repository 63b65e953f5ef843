#pragma once
// The OBS link's status and what the control server uses of the link, apart
// from the link itself so the server's headers stay light.
#include <cstdint>
#include <string>

#include "base/queue.h"

namespace quarro::obslink {

// The link's status. JSON: {state, message, obsVersion (left out when
// empty), ready, updatedAt}.
struct Snapshot {
  // "connecting", "needs_restart", "no_obs", "auth" or "connected".
  std::string state;
  std::string message;
  // The obs-websocket version OBS reported; only while connected.
  std::string obsVersion;
  // Connected and the last apply of the scene plan succeeded.
  bool ready = false;
  // Unix milliseconds of the last change.
  int64_t updatedAt = 0;
  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

// What the control server uses of the link: its status, and the two
// requests that never wait. An interface so the server's tests can stand a
// double in for the link.
class StatusFeed {
 public:
  virtual ~StatusFeed() = default;
  virtual obslink::Snapshot Snapshot() = 0;
  virtual base::Subscription<obslink::Snapshot> Subscribe() = 0;
  // Reconnect now / apply the scene plan now.
  virtual void Reload() = 0;
  virtual void Sync() = 0;
};

}  // namespace quarro::obslink
