#pragma once
// A direct writer of the compact JSON of a State: the same bytes as
// dumpJSON(toJson(st)), without building the document first. The store
// writes one state per command and the streams one per change.
#include <string>

#include "sport/state.h"

namespace quarro::sport {

void appendState(std::string& out, const State& st);
// A JSON string literal, escaped exactly as dumpJSON escapes it.
void appendString(std::string& out, std::string_view s);

}  // namespace quarro::sport
