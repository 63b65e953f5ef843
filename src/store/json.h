#pragma once
// JSON of the store's records. Heavy header: include from .cpp files only.
#include <string>

#include "base/json.h"
#include "store/store.h"

namespace quarro::store {

base::Json toJson(const Snapshot& s);
std::string encodeSnapshot(const Snapshot& s);
// The text a published snapshot carries, else its encoding now.
inline std::string snapshotText(const Snapshot& s) { return s.text ? *s.text : encodeSnapshot(s); }

}  // namespace quarro::store
