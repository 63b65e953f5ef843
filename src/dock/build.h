#pragma once
// The two dock descriptions, built from scratch from an Input every time one
// is needed: a long-poll reply, a hotkey press. Nothing is cached, so what a
// client sees is always what the managers held when the input was gathered.
#include <optional>
#include <string_view>

#include "base/error.h"
#include "dock/hotkeys.h"
#include "dock/input.h"
#include "dock/wire.h"

namespace quarro::dock {

// "unknown dock %q": the only way a build fails.
inline constexpr base::Kind ErrUnknownDock{"unknown dock"};

// kind "score" or "broadcast"; the key bindings of that dock's buttons are
// written onto them and listed in `keys`.
base::Result<View> Build(std::string_view kind, const Input& in);

// Depth first in document order; the first node with that id.
const Node* FindNode(const Node& root, std::string_view id);
Node* FindNode(Node& root, std::string_view id);

// The request of the match page's button that key is bound to, built from in
// on the match page; none for an unbound key and for a button that is off or
// asks a question first (a card, a substitution, a goal with a squad), whose
// answer a key cannot give.
std::optional<Action> KeyAction(std::string_view key, const Overrides* overrides, const sport::Info& info, Input in);

// The trees themselves, each a column "root".
Node scoreDock(const Input& in);  // the match page, or the setup page on Page "setup"
Node matchPage(const Input& in);
Node setupDock(const Input& in);
Node broadcastDock(const Input& in);

}  // namespace quarro::dock
