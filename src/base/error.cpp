/*
 * Builds error values that own a copy of the kind's text, so an error does not depend on the
 * storage behind the Kind it was made from.
 */
#include "base/error.h"

namespace quarro::base {

Error Error::make(Kind kind, std::string_view detail) {
  Error e;
  e.kind_ = std::string(kind.text);
  e.message_ = std::string(kind.text);
  if (!detail.empty()) {
    e.message_ += ": ";
    e.message_ += detail;
  }
  return e;
}

Error Error::plain(Kind kind, std::string message) {
  Error e;
  e.kind_ = std::string(kind.text);
  e.message_ = std::move(message);
  return e;
}

Error Error::wrap(std::string_view context) const {
  Error e = *this;
  // "io: disk full" wrapped with "save" reads "save: io: disk full".
  e.message_ = std::string(context) + ": " + message_;
  return e;
}

Error Error::withMessage(std::string message) const {
  Error e = *this;
  e.message_ = std::move(message);
  return e;
}

}  // namespace quarro::base
