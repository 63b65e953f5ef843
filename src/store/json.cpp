#include "store/json.h"

#include "sport/json.h"

namespace quarro::store {

base::Json toJson(const Snapshot& s) {
  base::Json j{{"version", s.version}, {"serverNow", s.serverNow}, {"sportName", s.sportName}};
  if (!s.syncError.empty()) j["syncError"] = s.syncError;
  j["state"] = sport::toJson(s.state);
  j["canUndo"] = s.canUndo;
  return j;
}

std::string encodeSnapshot(const Snapshot& s) { return base::dumpJSON(toJson(s)); }

}  // namespace quarro::store
