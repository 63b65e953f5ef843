#pragma once
// What the dock descriptions are built from: every manager the server holds,
// read one after the other, and the watchers that wake the dock polls when
// one of them publishes.
#include <string>
#include <string_view>

#include "base/error.h"
#include "dock/input.h"
#include "server/features.h"

namespace quarro::store {
class Store;
}
namespace quarro::sponsor {
class Manager;
}
namespace quarro::graphics {
class Manager;
}
namespace quarro::appsettings {
class Store;
}
namespace quarro::theme {
class Manager;
}
namespace quarro::replay {
class Manager;
}
namespace quarro::replayflow {
class Flow;
}

namespace quarro::server {

class DockHub;
class ScoreDockPage;

// Each may be absent except the store and the page; an absent manager's
// part of the input stays zero and no watcher is started for it.
struct DockSources {
  store::Store* store = nullptr;
  const ScoreDockPage* page = nullptr;
  const appsettings::Store* settings = nullptr;
  sponsor::Manager* sponsors = nullptr;
  graphics::Manager* graphics = nullptr;
  OBSLink* obs = nullptr;
  theme::Manager* look = nullptr;
  replay::Manager* replays = nullptr;
  replayflow::Flow* flow = nullptr;
};

// Each manager's snapshot taken in turn, so no two of their locks are ever
// held together and none while the description is built.
dock::Input gatherDockInput(const DockSources& src);

struct RenderedDock {
  std::string version;
  std::string text;  // the description's compact JSON
};
// page "match" or "setup" shows that page instead of the stored one.
base::Result<RenderedDock> renderDock(const DockSources& src, std::string_view kind, std::string_view page);

// One watcher per manager present, each only bumping the hub on every
// publication; all of them end at the hub's stop.
void startDockWatchers(DockHub& hub, const DockSources& src);

}  // namespace quarro::server
