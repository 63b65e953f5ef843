/*
 * Writes a State as one flat JSON object and reads a Panel from one. Reading takes the panel's own
 * keys alone, so a caller cannot set visibility, generation or times this way.
 */
#include "graphics/json.h"

namespace quarro::graphics {

base::Json toJson(const State& s) {
  base::Json j = base::Json::object();
  j["kind"] = s.panel.kind;
  j["title"] = s.panel.title;
  j["subtitle"] = s.panel.subtitle;
  j["tournamentId"] = s.panel.tournamentId;
  j["matchId"] = s.panel.matchId;
  j["autoHideSec"] = s.panel.autoHideSec;
  j["team"] = s.panel.team;
  j["scoreboard"] = s.scoreboard;
  j["timeout"] = s.timeout;
  j["visible"] = s.visible;
  j["generation"] = s.generation;
  j["shownAt"] = s.shownAt;
  j["hideAt"] = s.hideAt;
  j["now"] = s.now;
  return j;
}

bool fromJson(const base::Json& j, Panel& p) {
  if (!j.is_object()) return false;
  // Filled aside and moved at the end: a good title followed by a team of the wrong type leaves p
  // as it was.
  Panel out;
  bool ok = base::readString(j, "kind", out.kind) && base::readString(j, "title", out.title) &&
            base::readString(j, "subtitle", out.subtitle) && base::readString(j, "tournamentId", out.tournamentId) &&
            base::readString(j, "matchId", out.matchId) && base::readInt(j, "autoHideSec", out.autoHideSec) &&
            base::readInt(j, "team", out.team);
  if (!ok) return false;
  p = std::move(out);
  return true;
}

}  // namespace quarro::graphics
