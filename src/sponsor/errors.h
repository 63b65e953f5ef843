#pragma once
// The sponsor package's error kinds. Messages read "kind: detail" so callers
// (the routes, the look's uploads) test the kind and show the text.
#include <string>

#include "base/error.h"

namespace quarro::sponsor {

// Refused input; the detail is a Vietnamese message for the operator.
inline constexpr base::Kind ErrInvalid{"invalid"};
// An id that no sponsor has.
inline constexpr base::Kind ErrNotFound{"not found"};
// An upload over its kind's limit.
inline constexpr base::Kind ErrTooLarge{"too large"};
// A step that changed nothing; the manager turns it into a plain snapshot,
// so it never reaches a caller.
inline constexpr base::Kind errNoChange{"no change"};

// "invalid: " followed by the operator's message.
base::Error invalid(std::string message);
// "not found: sponsor %q".
base::Error notFound(std::string_view id);

}  // namespace quarro::sponsor
