/*
 * Pairs each of the package's refusal kinds with the detail text that callers show.
 */
#include "sponsor/errors.h"

#include "base/text.h"

namespace quarro::sponsor {

base::Error invalid(std::string message) { return base::Error::make(ErrInvalid, message); }

base::Error notFound(std::string_view id) { return base::Error::make(ErrNotFound, "sponsor " + base::quote(id)); }

}  // namespace quarro::sponsor
