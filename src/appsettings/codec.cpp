/*
 * Turns settings into JSON text and back, and builds the JSON object for the client view. Decoding
 * starts from the defaults and lays the parsed values over them; one value of the wrong type
 * rejects the whole text. A sealed password travels beside the settings in both directions, since
 * nothing here seals or unseals it.
 */
#include "appsettings/codec.h"

namespace quarro::appsettings {
namespace {

using base::Json;

// Null counts as no map and leaves out as it was. On false, entries read before the bad one are
// already in out, so the caller must discard it.
bool readKeyMap(const Json& v, KeyMap& out) {
  if (v.is_null()) return true;
  if (!v.is_object()) return false;
  for (const auto& [action, key] : v.items()) {
    if (key.is_null()) {
      // An action with a null key stays in the map with an empty string: {"a": null, "b": "F2"}
      // gives a = "" and b = "F2".
      out[action] = "";
      continue;
    }
    if (!key.is_string()) return false;
    out[action] = key.get<std::string>();
  }
  return true;
}

// Unlike the hotkey maps, a null here is refused. A plain password lands in obs, a sealed one in
// sealed.
bool readOBS(const Json& v, OBS& obs, std::string& sealed) {
  if (!v.is_object()) return false;
  return base::readString(v, "mode", obs.mode) && base::readString(v, "host", obs.host) &&
         base::readInt(v, "port", obs.port) && base::readString(v, "password", obs.password) &&
         base::readString(v, "passwordSealed", sealed);
}

bool readHotkeysBySport(const Json& v, std::map<std::string, KeyMap>& out) {
  if (v.is_null()) return true;
  if (!v.is_object()) return false;
  for (const auto& [sport, keys] : v.items()) {
    // A fresh map for each sport keeps keys from leaking between sports; a sport whose value is
    // null still gets an entry, an empty one.
    KeyMap m;
    if (!readKeyMap(keys, m)) return false;
    out[sport] = std::move(m);
  }
  return true;
}

Json keyMapJSON(const KeyMap& m) {
  Json j = Json::object();
  for (const auto& [action, key] : m) j[action] = key;
  return j;
}

// The keys after `obs`, shared by the file and the client view, in their order.
template <class S>
void putSwitches(Json& j, const S& s) {
  j["defaultSport"] = s.defaultSport;
  j["startWithWindows"] = s.startWithWindows;
  j["phoneControl"] = s.phoneControl;
  j["closeToTray"] = s.closeToTray;
  j["dockLayout"] = s.dockLayout;
  j["hotkeysOn"] = s.hotkeysOn;
  j["hotkeysGlobal"] = s.hotkeysGlobal;
}

}  // namespace

base::Result<Decoded> decodeSettings(std::string_view text) {
  auto parsed = base::parseJSON(text);
  if (!parsed) return parsed.error();
  const Json& j = *parsed;
  if (!j.is_object()) return base::Error::make(base::ErrJSON, "settings: not an object");
  Decoded d{Defaults(), {}};
  Settings& s = d.settings;
  bool ok = true;
  if (auto it = j.find("obs"); it != j.end()) ok = readOBS(*it, s.obs, d.sealedPassword);
  ok = ok && base::readString(j, "defaultSport", s.defaultSport) &&
       base::readBool(j, "startWithWindows", s.startWithWindows) &&
       base::readBool(j, "phoneControl", s.phoneControl) && base::readBool(j, "closeToTray", s.closeToTray) &&
       base::readString(j, "dockLayout", s.dockLayout) && base::readBool(j, "hotkeysOn", s.hotkeysOn) &&
       base::readBool(j, "hotkeysGlobal", s.hotkeysGlobal);
  if (ok) {
    if (auto it = j.find("hotkeysBySport"); it != j.end()) ok = readHotkeysBySport(*it, s.hotkeysBySport);
  }
  if (ok) {
    if (auto it = j.find("hotkeys"); it != j.end()) ok = readKeyMap(*it, s.hotkeys);
  }
  // Returning the error drops d, so half-read settings never reach the caller.
  if (!ok) return base::Error::make(base::ErrJSON, "settings: a value has the wrong type");
  return d;
}

std::string encodeSettings(const Settings& s, std::string_view sealedPassword) {
  Json obs = Json::object();
  obs["mode"] = s.obs.mode;
  obs["host"] = s.obs.host;
  obs["port"] = s.obs.port;
  // The plain obs.password is never written, so a caller that passes no sealed text saves a file
  // without a password.
  if (!sealedPassword.empty()) obs["passwordSealed"] = std::string(sealedPassword);
  Json j = Json::object();
  j["obs"] = std::move(obs);
  putSwitches(j, s);
  if (!s.hotkeysBySport.empty()) {
    Json by = Json::object();
    for (const auto& [sport, keys] : s.hotkeysBySport) by[sport] = keyMapJSON(keys);
    j["hotkeysBySport"] = std::move(by);
  }
  if (!s.hotkeys.empty()) j["hotkeys"] = keyMapJSON(s.hotkeys);
  return base::escapeHTMLInJSON(base::dumpJSONIndent(j, 2));
}

Json viewJSON(const View& v) {
  Json obs = Json::object();
  obs["mode"] = v.obs.mode;
  obs["host"] = v.obs.host;
  obs["port"] = v.obs.port;
  // Clients learn whether a password is set, not its text.
  obs["hasPassword"] = v.obs.hasPassword;
  Json j = Json::object();
  j["obs"] = std::move(obs);
  putSwitches(j, v);
  return j;
}

}  // namespace quarro::appsettings
