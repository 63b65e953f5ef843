// A system-wide key press: the button it is bound to on the match page,
// pressed through the whole route table as a loopback client would press it.
#include "appsettings/settings.h"
#include "dock/build.h"
#include "dock/hotkeys.h"
#include "server/server.h"

namespace quarro::server {

bool Server::PressHotkey(const std::string& key) {
  if (!app_.Settings || !self_ || !store_) return false;
  auto s = app_.Settings->Get();
  // A key that outlived the setting does nothing.
  if (!s.hotkeysOn) return false;
  auto info = currentSport();
  auto saved = s.KeysFor(info.id);
  const dock::HotkeyRow* row = nullptr;
  auto rows = dock::HotkeyRows(saved ? &*saved : nullptr, info);
  for (auto& candidate : rows) {
    if (candidate.key == key) {
      row = &candidate;
      break;
    }
  }
  if (!row) return false;
  dock::Input in = gatherDockInput(dockSources());
  in.Page = "match";
  auto view = dock::Build(row->def.Dock, in);
  if (!view.ok()) return false;
  const dock::Node* n = dock::FindNode(view->root, row->def.Node);
  // A button that asks first (a card, a substitution, a goal with a squad)
  // needs the operator's answer, which a key cannot give.
  if (!n || n->t != "button" || n->off || !n->act || !n->confirm.empty() || n->prompt) return false;
  Request r = Request::make(n->act->method, n->act->path, n->act->body);
  r.headers.set("Content-Type", "application/json");
  Response w;
  serveInProcess(r, w);
  int status = w.status() == 0 ? 200 : w.status();
  return status >= 200 && status < 300;
}

}  // namespace quarro::server
