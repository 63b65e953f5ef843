// A system-wide key press: the button it is bound to on the match page,
// pressed through the whole route table as a loopback client would press it.
#include "appsettings/settings.h"
#include "dock/build.h"
#include "server/server.h"

namespace quarro::server {

bool Server::PressHotkey(const std::string& key) {
  if (!deps_.App.Settings || !self_ || !deps_.Store) return false;
  auto s = deps_.App.Settings->Get();
  // A key that outlived the setting does nothing.
  if (!s.hotkeysOn) return false;
  auto info = currentSport();
  auto saved = s.KeysFor(info.id);
  auto act = dock::KeyAction(key, saved ? &*saved : nullptr, info, gatherDockInput(dockSources()));
  if (!act) return false;
  Request r = Request::make(act->method, act->path, act->body);
  r.headers.set("Content-Type", "application/json");
  Response w;
  self_(r).handler(r, w);
  int status = w.status() == 0 ? 200 : w.status();
  return status >= 200 && status < 300;
}

}  // namespace quarro::server
