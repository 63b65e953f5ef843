/*
 * Turns the state of the server's managers into one dock::Input and renders a dock description
 * from it. gatherDockInput copies what the description needs, renderDock builds and encodes it,
 * and startDockWatchers makes each publication of a manager bump the hub so that waiting polls
 * render again. The watchers carry no data: a woken poll has to gather afresh. The store and page
 * pointers must be set, while the others are tested before use.
 */
#include "server/dock_input.h"

#include <memory>

#include "appsettings/settings.h"
#include "dock/build.h"
#include "dock/hotkeys.h"
#include "graphics/graphics.h"
#include "replay/manager.h"
#include "replayflow/flow.h"
#include "server/dock_hub.h"
#include "sponsor/manager.h"
#include "sport/rules.h"
#include "store/store.h"
#include "theme/json.h"
#include "theme/manager.h"

namespace quarro::server {

namespace {

// The values are only a signal: each push bumps the hub and is dropped at
// once, so the queue never fills and no thread waits on it.
template <class T>
void watch(DockHub& hub, base::Subscription<T> sub) {
  if (!sub.queue) return;
  // The callback is stored in the queue itself, so a strong pointer here would make the queue keep
  // itself alive. The hub is captured by reference and must outlive the subscription.
  std::weak_ptr<base::Queue<T>> weak = sub.queue;
  sub.queue->setNotify([&hub, weak] {
    if (auto q = weak.lock()) {
      while (q->tryPop()) {
      }
    }
    hub.bump();
  });
  // This closure holds the strong reference that keeps the queue alive until the hub stops. It
  // cancels the subscription first, then clears the callback, which drops the reference to the
  // hub.
  hub.addWatcher([q = sub.queue, cancel = std::move(sub.cancel)] {
    if (cancel) cancel();
    q->setNotify({});
  });
}

}  // namespace

// The parts are read at slightly different moments, so the input is not one atomic picture. A
// change in between publishes again and wakes the polls for another round.
dock::Input gatherDockInput(const DockSources& src) {
  dock::Input in;
  in.Match = src.store->Snapshot();
  in.Page = src.page->page();
  in.Swap = src.page->swap();
  // Has to come before the settings, because the saved keys are looked up by Info.id. A sport
  // without rules leaves Info at its defaults.
  if (auto* rules = sport::Get(in.Match.state.config.sport)) in.Info = rules->Info();
  if (src.settings) {
    auto s = src.settings->Get();
    in.Layout = s.dockLayout;
    // With hotkeys off, Keys stays empty. With them on but nothing saved for this sport,
    // ResolveKeys gets a null pointer and works from Info alone.
    if (s.hotkeysOn) {
      auto saved = s.KeysFor(in.Info.id);
      in.Keys = dock::ResolveKeys(saved ? &*saved : nullptr, in.Info);
    }
  }
  if (src.sponsors) in.Sponsor = src.sponsors->Snapshot();
  if (src.replays) {
    const replay::Snapshot r = src.replays->Snapshot();
    const auto& s = r.settings;
    in.Replay.settings = {
        .dir = s.dir, .seconds = s.seconds, .speed = s.speed, .mute = s.mute, .keep = s.keep, .repeat = s.repeat};
    in.Replay.player.mode = r.player.mode;
  }
  if (src.graphics) in.Graphics = src.graphics->Snapshot();
  if (src.flow) {
    const replayflow::Status f = src.flow->Status();
    in.Flow = {.phase = f.phase, .message = f.message, .buffer = f.buffer, .bufferMessage = f.bufferMessage};
    in.HasFlow = true;
  }
  // Without a look the score dock still paints the sides as the default
  // skin does.
  auto sidesOf = [](std::string_view skin) {
    std::array<std::string, 4> out{};
    // An empty skin name stands for the first entry of Skins(). A name that FindSkin does not know
    // gives four empty strings, not an error.
    const theme::Skin* k = theme::FindSkin(skin.empty() ? theme::Skins().front().id : skin);
    if (k)
      for (size_t i = 0; i < out.size(); i++) out[i] = std::string(k->sides[i]);
    return out;
  };
  if (src.look) {
    const theme::Settings s = src.look->Get().settings;
    in.Look = {.skin = s.skin,
               .sides = sidesOf(s.skin),
               .hideServe = s.hideServe,
               .hideShootout = s.hideShootout,
               .teamBar = s.teamBar,
               .hideScorers = s.hideScorers,
               .scorerOff = s.scorerOff,
               .serveClock = s.serveClock,
               .ticker = {.enabled = s.ticker.enabled, .items = s.ticker.items.size()},
               .settings = base::dumpJSON(theme::toJson(s))};
    in.HasLook = true;
  } else {
    in.Look.sides = sidesOf("");
  }
  if (src.obs) {
    auto st = src.obs->Snapshot();
    in.Link = {.state = st.state, .message = st.message, .ready = st.ready};
    in.HasLink = true;
  }
  return in;
}

// Any page other than "match" or "setup", including an empty one, falls back to the stored page.
// The override changes only this local input, never the stored page. The version is computed from
// the encoded text, so it follows what the client receives.
base::Result<RenderedDock> renderDock(const DockSources& src, std::string_view kind, std::string_view page) {
  dock::Input in = gatherDockInput(src);
  if (page == "match" || page == "setup") in.Page = std::string(page);
  auto view = dock::Build(kind, in);
  if (!view.ok()) return view.error();
  RenderedDock out;
  out.text = dock::Encode(*view);
  out.version = dock::Version(out.text);
  return out;
}

// Each call subscribes to everything again, so it should run once per hub, which
// DockHub::startOnce can ensure. Settings and page are not subscribed to here: a change there
// wakes the polls only if other code calls bump.
void startDockWatchers(DockHub& hub, const DockSources& src) {
  watch(hub, src.store->Subscribe());
  if (src.sponsors) watch(hub, src.sponsors->Subscribe());
  if (src.replays) watch(hub, src.replays->Subscribe());
  if (src.graphics) watch(hub, src.graphics->Subscribe());
  if (src.obs) watch(hub, src.obs->Subscribe());
  if (src.flow) watch(hub, src.flow->Subscribe());
  if (src.look) watch(hub, src.look->Subscribe());
}

}  // namespace quarro::server
