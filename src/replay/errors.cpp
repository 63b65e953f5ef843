/*
 * Builds the replay errors that carry a detail, quoting the clip id in the text.
 */
#include "replay/errors.h"

#include "base/text.h"

namespace quarro::replay {

base::Error invalid(std::string message) { return base::Error::make(ErrInvalid, message); }

base::Error clipNotFound(std::string_view id) { return base::Error::make(ErrNotFound, "clip " + base::quote(id)); }

}  // namespace quarro::replay
