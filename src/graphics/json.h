#pragma once
// JSON of the graphics records. Heavy header: include from .cpp files only.
#include "base/json.h"
#include "graphics/graphics.h"

namespace quarro::graphics {

base::Json toJson(const State& s);
// False when a present key has the wrong type or the value is not an object
// (missing keys stay empty or 0, unknown keys are ignored).
bool fromJson(const base::Json& j, Panel& p);

}  // namespace quarro::graphics
