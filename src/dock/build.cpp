/*
 * Turns an Input into a finished dock: Build picks the tree for the kind, then bindKeys labels its
 * buttons and lists the bindings. KeyAction runs the other way, from a key to its hotkey row, a
 * newly built tree and the request on the button. Both reach buttons by node id, so renaming a
 * button means changing the hotkey table too.
 */
#include "dock/build.h"

#include "base/text.h"
#include "dock/hotkeys.h"

namespace quarro::dock {

namespace {

// One body for const and mutable trees. The pointer leads into the tree and is good only while
// that tree stays alive and unmoved.
template <class N>
N* find(N& n, std::string_view id) {
  if (n.id == id) return &n;
  for (auto& child : n.c)
    if (auto* hit = find(child, id)) return hit;
  return nullptr;
}

// Writes each key in force onto the button it presses, in table order; a
// key whose button this tree lacks (another page, a row the sport leaves
// out) binds nothing.
std::vector<KeyBind> bindKeys(Node& root, std::string_view kind, const std::map<std::string, std::string>& keys) {
  std::vector<KeyBind> out;
  for (const auto& def : HotkeyTable()) {
    if (def.Dock != kind) continue;
    auto it = keys.find(std::string(def.id));
    if (it == keys.end() || it->second.empty()) continue;
    Node* n = FindNode(root, def.Node);
    if (!n || n->t != "button") continue;
    n->key = KeyLabel(it->second);
    out.push_back({it->second, std::string(def.Node)});
  }
  return out;
}

}  // namespace

const Node* FindNode(const Node& root, std::string_view id) { return find(root, id); }
Node* FindNode(Node& root, std::string_view id) { return find(root, id); }

std::optional<Action> KeyAction(std::string_view key, const Overrides* overrides, const sport::Info& info, Input in) {
  const HotkeyRow* row = nullptr;
  auto rows = HotkeyRows(overrides, info);
  for (auto& candidate : rows) {
    if (candidate.key == key) {
      row = &candidate;
      break;
    }
  }
  if (!row) return std::nullopt;
  // `in` is a copy, so forcing the match page lets keys work while a client shows setup, without
  // touching the caller's input.
  in.Page = "match";
  auto view = Build(row->def.Dock, in);
  if (!view.ok()) return std::nullopt;
  const Node* n = FindNode(view->root, row->def.Node);
  if (!n || n->t != "button" || n->off || !n->act || !n->confirm.empty() || n->prompt) return std::nullopt;
  return *n->act;
}

base::Result<View> Build(std::string_view kind, const Input& in) {
  View v;
  v.dock = std::string(kind);
  v.layout = in.Layout;
  if (kind == "score") {
    v.title = "ZUMRA Tỷ số";
    v.root = scoreDock(in);
  } else if (kind == "broadcast") {
    v.title = "ZUMRA Overlay";
    v.root = broadcastDock(in);
  } else {
    return base::Error::plain(ErrUnknownDock, "unknown dock " + base::quote(kind));
  }
  // Must follow the tree, since labels are written into its nodes.
  v.keys = bindKeys(v.root, kind, in.Keys);
  return v;
}

}  // namespace quarro::dock
