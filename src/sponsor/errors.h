#pragma once
// The sponsor package's error kinds. Messages read "kind: detail" so callers
// (the routes, the look's uploads) test the kind and show the text.
#include <string>

#include "base/error.h"

namespace quarro::sponsor {

// Refused input (the detail is a Vietnamese message for the operator), an id
// that no sponsor has, an upload over its kind's limit.
using base::ErrInvalid;
using base::ErrNotFound;
using base::ErrTooLarge;
// A step that changed nothing; the manager turns it into a plain snapshot,
// so it never reaches a caller.
inline constexpr base::Kind errNoChange{"no change"};

// "invalid: " followed by the operator's message.
base::Error invalid(std::string message);
// "not found: sponsor %q".
base::Error notFound(std::string_view id);

}  // namespace quarro::sponsor
