/*
 * Encodes a store snapshot in two ways, as a JSON document and directly as text. Both add the same
 * members in the same order and leave out an empty syncError, so a change to one needs the same
 * change in the other.
 */
#include "store/json.h"

#include "sport/json.h"
#include "sport/writer.h"

namespace quarro::store {

base::Json toJson(const Snapshot& s) {
  base::Json j{{"version", s.version}, {"serverNow", s.serverNow}, {"sportName", s.sportName}};
  if (!s.syncError.empty()) j["syncError"] = s.syncError;
  j["state"] = sport::toJson(s.state);
  j["canUndo"] = s.canUndo;
  return j;
}

std::string encodeSnapshot(const Snapshot& s) {
  std::string out;
  out.reserve(2048);
  out += "{\"version\":";
  out += std::to_string(s.version);
  out += ",\"serverNow\":";
  out += std::to_string(s.serverNow);
  out += ",\"sportName\":";
  sport::appendString(out, s.sportName);
  if (!s.syncError.empty()) {
    out += ",\"syncError\":";
    sport::appendString(out, s.syncError);
  }
  out += ",\"state\":";
  sport::appendState(out, s.state);
  // The closing brace of the whole object is part of both literals.
  out += s.canUndo ? ",\"canUndo\":true}" : ",\"canUndo\":false}";
  return out;
}

}  // namespace quarro::store
