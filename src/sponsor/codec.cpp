#include "sponsor/codec.h"

namespace quarro::sponsor {
using base::Error;
using base::Json;
using base::Result;

namespace {

Json idList(const std::vector<std::string>& ids) {
  Json a = Json::array();
  for (const auto& id : ids) a.push_back(id);
  return a;
}

Error badType(std::string_view what) { return Error::make(base::ErrJSON, std::string(what) + ": wrong type"); }

bool readIDs(const Json& obj, std::string_view key, std::vector<std::string>& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  if (!it->is_array()) return false;
  out.clear();
  for (const auto& v : *it) {
    if (!v.is_string()) return false;
    out.push_back(v.get<std::string>());
  }
  return true;
}

template <class T, class Read>
bool readOptional(const Json& obj, std::string_view key, std::optional<T>& out, Read read) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  T v{};
  if (!read(obj, key, v)) return false;
  out = std::move(v);
  return true;
}

bool okObject(const Json& j) { return j.is_object() || j.is_null(); }

Result<Sponsor> decodeSponsor(const Json& j) {
  Sponsor s;
  if (!okObject(j) || !base::readString(j, "id", s.id) || !base::readString(j, "name", s.name) ||
      !base::readBool(j, "enabled", s.enabled) || !base::readString(j, "logoFile", s.logoFile) ||
      !base::readString(j, "videoFile", s.videoFile)) {
    return badType("sponsor");
  }
  return s;
}

Result<Player> decodePlayer(const Json& j) {
  Player p;
  p.mode.clear();
  if (!okObject(j) || !base::readString(j, "mode", p.mode) || !readIDs(j, "playlist", p.playlist) ||
      !base::readInt(j, "index", p.index) || !base::readInt(j, "generation", p.generation) ||
      !base::readInt(j, "startedAt", p.startedAt) || !base::readBool(j, "audioBlocked", p.audioBlocked)) {
    return badType("player");
  }
  return p;
}

}  // namespace

Json toJSON(const Settings& s) {
  return Json{{"position", s.position},     {"scalePct", s.scalePct},           {"opacityPct", s.opacityPct},
              {"transition", s.transition}, {"bannerAuto", s.bannerAuto},       {"bannerSeconds", s.bannerSeconds},
              {"videoAuto", s.videoAuto},   {"videoSound", s.videoSound}};
}

Json toJSON(const Sponsor& s) {
  return Json{{"id", s.id},
              {"name", s.name},
              {"enabled", s.enabled},
              {"logoFile", s.logoFile},
              {"videoFile", s.videoFile}};
}

Json toJSON(const View& v) {
  Json j = toJSON(v.sponsor);
  j["logoUrl"] = v.logoUrl;
  j["videoUrl"] = v.videoUrl;
  return j;
}

Json toJSON(const Player& p) {
  return Json{{"mode", p.mode},
              {"playlist", idList(p.playlist)},
              {"index", p.index},
              {"generation", p.generation},
              {"startedAt", p.startedAt},
              {"audioBlocked", p.audioBlocked}};
}

Json toJSON(const Library& l) {
  Json sponsors = Json::array();
  for (const auto& s : l.sponsors) sponsors.push_back(toJSON(s));
  return Json{{"settings", toJSON(l.settings)}, {"sponsors", std::move(sponsors)}, {"player", toJSON(l.player)}};
}

Json toJSON(const Snapshot& s) {
  Json sponsors = Json::array();
  for (const auto& v : s.sponsors) sponsors.push_back(toJSON(v));
  return Json{{"version", s.version},
              {"serverNow", s.serverNow},
              {"settings", toJSON(s.settings)},
              {"sponsors", std::move(sponsors)},
              {"player", toJSON(s.player)},
              {"bannerPlaylist", idList(s.bannerPlaylist)},
              {"videoPlaylist", idList(s.videoPlaylist)},
              {"current", s.current}};
}

std::string encodeLibrary(const Library& l) { return base::dumpJSONIndent(toJSON(l), 1); }

Result<Settings> decodeSettings(const Json& j) {
  Settings s;
  if (!okObject(j) || !base::readString(j, "position", s.position) || !base::readInt(j, "scalePct", s.scalePct) ||
      !base::readInt(j, "opacityPct", s.opacityPct) || !base::readString(j, "transition", s.transition) ||
      !base::readBool(j, "bannerAuto", s.bannerAuto) || !base::readInt(j, "bannerSeconds", s.bannerSeconds) ||
      !base::readBool(j, "videoAuto", s.videoAuto) || !base::readBool(j, "videoSound", s.videoSound)) {
    return badType("settings");
  }
  return s;
}

Result<SettingsPatch> decodeSettingsPatch(const Json& j) {
  SettingsPatch p;
  if (!okObject(j) || !readOptional(j, "position", p.position, base::readString) ||
      !readOptional(j, "scalePct", p.scalePct, base::readInt) ||
      !readOptional(j, "opacityPct", p.opacityPct, base::readInt) ||
      !readOptional(j, "transition", p.transition, base::readString) ||
      !readOptional(j, "bannerAuto", p.bannerAuto, base::readBool) ||
      !readOptional(j, "bannerSeconds", p.bannerSeconds, base::readInt) ||
      !readOptional(j, "videoAuto", p.videoAuto, base::readBool) ||
      !readOptional(j, "videoSound", p.videoSound, base::readBool)) {
    return badType("settings");
  }
  return p;
}

Result<Report> decodeReport(const Json& j) {
  Report r;
  if (!okObject(j) || !base::readString(j, "type", r.type) || !base::readInt(j, "generation", r.generation) ||
      !base::readString(j, "sponsor", r.sponsor)) {
    return badType("report");
  }
  return r;
}

Result<Library> decodeLibrary(std::string_view text) {
  auto j = base::parseJSON(text);
  if (!j) return j.error();
  if (!okObject(*j)) return badType("library");
  Library l;
  if (auto it = j->find("settings"); it != j->end()) {
    auto s = decodeSettings(*it);
    if (!s) return s.error();
    l.settings = *s;
  }
  if (auto it = j->find("sponsors"); it != j->end() && !it->is_null()) {
    if (!it->is_array()) return badType("sponsors");
    for (const auto& e : *it) {
      auto s = decodeSponsor(e);
      if (!s) return s.error();
      l.sponsors.push_back(std::move(*s));
    }
  }
  l.player.mode.clear();
  if (auto it = j->find("player"); it != j->end()) {
    auto p = decodePlayer(*it);
    if (!p) return p.error();
    l.player = std::move(*p);
  }
  return l;
}

}  // namespace quarro::sponsor
