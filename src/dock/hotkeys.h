#pragma once
// The table of hotkey actions: what each key does, on which dock button, and
// which sport feature it needs; and the key in force for each action of a
// sport, given that sport's saved keys.
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sport/state.h"

namespace quarro::dock {

struct HotkeyDef {
  std::string_view id;
  std::string_view label;
  std::string_view group;
  std::string_view defaultKey;  // JSON "default"; empty: no key
  // Never sent to clients.
  std::string_view Dock;   // "score" or "broadcast"
  std::string_view Node;   // the id of the button the key presses
  std::string_view Needs;  // the sport feature the row needs; empty: every sport
};

struct HotkeyRow {
  HotkeyDef def;
  std::string key;  // the key in force; empty when the action has no key
};

// Action id to key text, as the settings keep them per sport.
using Overrides = std::map<std::string, std::string>;

// The table, in the order of the console's lists and the key bindings.
std::span<const HotkeyDef> HotkeyTable();
// Whether the sport offers the row.
bool Offers(const sport::Info& info, const HotkeyDef& def);
// The rows the sport offers, in table order, each with its key in force: the
// saved key when the action has one (even an empty one, which unbinds it),
// else the default.
std::vector<HotkeyRow> HotkeyRows(const Overrides* overrides, const sport::Info& info);
// The non-empty keys of HotkeyRows by action id.
std::map<std::string, std::string> ResolveKeys(const Overrides* overrides, const sport::Info& info);
// The first problem of a change of a sport's keys (action id to a key, an
// empty key unbinding it, none going back to the default) over the saved
// ones, or "": an action the sport does not offer, a key that cannot be
// used, or one key on two actions. The problems are the operator's texts.
std::string CheckKeys(const std::optional<Overrides>& saved,
                      const std::vector<std::pair<std::string, std::optional<std::string>>>& change, bool reset,
                      const sport::Info& info);
// The key as a button shows it: "Space" as "␣", also behind modifiers.
std::string KeyLabel(std::string_view key);

}  // namespace quarro::dock
