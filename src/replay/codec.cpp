/*
 * Turns the replay records into JSON and back. The toJSON overloads build trees and nest one
 * another, while encodeLibrary writes the library as text through FileWriter, and decodeLibrary
 * reads such text back. The decoders check types only, not ranges or meaning, and stop at the
 * first field that does not fit. A clip field is named in toJSON, encodeLibrary and decodeClip
 * alike, so a new one has to be added to all three or it is lost when the library is written and
 * read again.
 */
#include "replay/codec.h"

namespace quarro::replay {
using base::Error;
using base::Json;
using base::Result;
using base::Status;

namespace {

Error badType(std::string_view what) { return Error::make(base::ErrJSON, std::string(what) + ": wrong type"); }

// null passes as an object without keys: find on it gives end(), so each field keeps its value.
bool okObject(const Json& j) { return j.is_object() || j.is_null(); }

// False means a wrong type only; a missing key or null is fine and leaves out untouched. Whole
// numbers are accepted, so 1 reads as 1.0.
bool readDouble(const Json& obj, std::string_view key, double& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  if (!it->is_number()) return false;
  out = it->get<double>();
  return true;
}

Json names(const std::vector<std::string>& v) {
  Json a = Json::array();
  for (const auto& s : v) a.push_back(s);
  return a;
}

// Starts from a fresh Clip, so a key missing from the JSON leaves that member as Clip initialises
// it.
Result<Clip> decodeClip(const Json& j) {
  Clip c;
  if (!okObject(j) || !base::readString(j, "id", c.id) || !base::readString(j, "label", c.label) ||
      !base::readString(j, "source", c.source) || !base::readInt(j, "seconds", c.seconds) ||
      !readDouble(j, "speed", c.speed) || !base::readBool(j, "mute", c.mute) ||
      !base::readString(j, "status", c.status) || !base::readString(j, "error", c.error) ||
      !base::readInt(j, "progress", c.progress) || !base::readString(j, "file", c.file) ||
      !base::readString(j, "encoder", c.encoder) || !base::readInt(j, "durationMs", c.durationMs) ||
      !base::readInt(j, "createdAt", c.createdAt) || !base::readInt(j, "finishedAt", c.finishedAt)) {
    return badType("clip");
  }
  return c;
}

// Fields ahead of a wrong one are already written when this fails; decodeLibrary then drops the
// whole library, so the half-filled player is not seen.
Status decodePlayer(const Json& j, Player& p) {
  if (!okObject(j) || !base::readString(j, "mode", p.mode) || !base::readString(j, "clip", p.clip) ||
      !base::readInt(j, "generation", p.generation) || !base::readInt(j, "startedAt", p.startedAt) ||
      !base::readInt(j, "plays", p.plays) || !base::readInt(j, "repeat", p.repeat) ||
      !base::readBool(j, "audioBlocked", p.audioBlocked)) {
    return badType("player");
  }
  return {};
}

}  // namespace

Json toJSON(const Settings& s) {
  return Json{{"dir", s.dir},   {"seconds", s.seconds}, {"speed", s.speed}, {"mute", s.mute},
              {"keep", s.keep}, {"repeat", s.repeat},   {"look", s.look}};
}

Json toJSON(const Clip& c) {
  return Json{{"id", c.id},
              {"label", c.label},
              {"source", c.source},
              {"seconds", c.seconds},
              {"speed", c.speed},
              {"mute", c.mute},
              {"status", c.status},
              {"error", c.error},
              {"progress", c.progress},
              {"file", c.file},
              {"encoder", c.encoder},
              {"durationMs", c.durationMs},
              {"createdAt", c.createdAt},
              {"finishedAt", c.finishedAt}};
}

// The url is added to the clip's own keys here only; it is neither written to the library file nor
// read back.
Json toJSON(const ClipView& v) {
  Json j = toJSON(v.clip);
  j["url"] = v.url;
  return j;
}

Json toJSON(const Player& p) {
  return Json{{"mode", p.mode},           {"clip", p.clip},   {"generation", p.generation},
              {"startedAt", p.startedAt}, {"plays", p.plays}, {"repeat", p.repeat},
              {"audioBlocked", p.audioBlocked}};
}

Json toJSON(const Library& l) {
  Json clips = Json::array();
  for (const auto& c : l.clips) clips.push_back(toJSON(c));
  return Json{{"settings", toJSON(l.settings)}, {"clips", std::move(clips)}, {"player", toJSON(l.player)}};
}

Json toJSON(const FFmpegInfo& f) {
  Json j{{"available", f.available}, {"path", f.path}, {"version", f.version}, {"encoders", names(f.encoders)}};
  // The error and checking keys are present only when there is something to tell, so a reader has
  // to treat them as optional.
  if (!f.error.empty()) j["error"] = f.error;
  if (f.checking) j["checking"] = true;
  return j;
}

Json toJSON(const Snapshot& s) {
  Json clips = Json::array();
  for (const auto& c : s.clips) clips.push_back(toJSON(c));
  return Json{{"version", s.version},       {"serverNow", s.serverNow}, {"ffmpeg", toJSON(s.ffmpeg)},
              {"settings", toJSON(s.settings)}, {"clips", std::move(clips)}, {"player", toJSON(s.player)},
              {"current", s.current}};
}

Json toJSON(const Source& s) {
  return Json{{"name", s.name}, {"size", s.size}, {"modified", s.modified}, {"stable", s.stable}};
}

Json toJSON(const EncoderResult& r) {
  Json j{{"name", r.name}, {"ok", r.ok}};
  if (!r.error.empty()) j["error"] = r.error;
  return j;
}

namespace {

// The library file written straight to text, in the layout of the indented
// dump (one space a level): every change writes it whole, and building a
// JSON tree of a long list of clips first would cost most of a rename.
class FileWriter {
 public:
  // The text so far. Callers take it once every open has had its matching close.
  std::string out;
  // Starts an object or array. first_ is set so that its first entry gets no comma in front.
  void open(char c) {
    out += c;
    depth_++;
    first_ = true;
  }
  void close(char c) {
    depth_--;
    // first_ still set means nothing was written inside, so an empty list stays "[]" on one line.
    if (!first_) newline();
    out += c;
    // The container just closed is itself an entry of its parent, so what follows there needs a
    // comma.
    first_ = false;
  }
  // Writes the separator, the name and the colon; the value must follow directly, without a call
  // to item().
  void key(std::string_view k) {
    item();
    text(k);
    out += ": ";
  }
  // Begins an entry: a comma unless it is the first, then a new indented line. Array elements need
  // this call themselves, object members get it through key().
  void item() {
    if (!first_) out += ',';
    newline();
    first_ = false;
  }
  // Printable ASCII without quotes or backslashes is copied as it stands. Everything else goes
  // through the JSON library, which escapes it, keeps valid UTF-8 readable and replaces broken
  // bytes instead of throwing.
  void text(std::string_view v) {
    bool plain = true;
    for (unsigned char c : v) {
      if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') {
        plain = false;
        break;
      }
    }
    if (!plain) {
      out += Json(std::string(v)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      return;
    }
    out += '"';
    out += v;
    out += '"';
  }
  void field(std::string_view k, std::string_view v) {
    key(k);
    text(v);
  }
  void field(std::string_view k, const std::string& v) { field(k, std::string_view(v)); }
  // Needed because a string literal would otherwise choose the bool overload: pointer to bool is a
  // built-in conversion and wins over one to string_view.
  void field(std::string_view k, const char* v) { field(k, std::string_view(v)); }
  void field(std::string_view k, int64_t v) {
    key(k);
    out += std::to_string(v);
  }
  void field(std::string_view k, bool v) {
    key(k);
    out += v ? "true" : "false";
  }
  void field(std::string_view k, double v) {
    key(k);
    // The JSON library's number format reads back to the same double and keeps a fraction, so 1.0
    // is written as "1.0".
    out += Json(v).dump();
  }

 private:
  void newline() {
    out += '\n';
    // One space a level: a key of the outer object is indented by 1, a key inside "settings" by 2.
    out.append(size_t(depth_), ' ');
  }
  int depth_ = 0;
  bool first_ = true;
};

}  // namespace

std::string encodeLibrary(const Library& l) {
  FileWriter w;
  // A starting capacity to save reallocations, not a limit: 10 clips reserve 512 + 4000 = 4512
  // bytes.
  w.out.reserve(512 + l.clips.size() * 400);
  w.open('{');
  w.key("settings");
  w.open('{');
  const Settings& s = l.settings;
  w.field("dir", s.dir);
  w.field("seconds", s.seconds);
  w.field("speed", s.speed);
  w.field("mute", s.mute);
  w.field("keep", s.keep);
  w.field("repeat", s.repeat);
  w.field("look", s.look);
  w.close('}');
  w.key("clips");
  w.open('[');
  for (const auto& c : l.clips) {
    // An array element has no key to write its comma and line break, so item() comes before
    // open().
    w.item();
    w.open('{');
    w.field("id", c.id);
    w.field("label", c.label);
    w.field("source", c.source);
    w.field("seconds", c.seconds);
    w.field("speed", c.speed);
    w.field("mute", c.mute);
    w.field("status", c.status);
    w.field("error", c.error);
    w.field("progress", c.progress);
    w.field("file", c.file);
    w.field("encoder", c.encoder);
    w.field("durationMs", c.durationMs);
    w.field("createdAt", c.createdAt);
    w.field("finishedAt", c.finishedAt);
    w.close('}');
  }
  w.close(']');
  w.key("player");
  w.open('{');
  const Player& p = l.player;
  w.field("mode", p.mode);
  w.field("clip", p.clip);
  w.field("generation", p.generation);
  w.field("startedAt", p.startedAt);
  w.field("plays", p.plays);
  w.field("repeat", p.repeat);
  w.field("audioBlocked", p.audioBlocked);
  w.close('}');
  w.close('}');
  return w.out;
}

// Writes straight into s, so after an error the fields ahead of the wrong one may already have
// changed. A caller that needs the old values has to decode into a copy.
Status decodeSettings(const Json& j, Settings& s) {
  if (!okObject(j) || !base::readString(j, "dir", s.dir) || !base::readInt(j, "seconds", s.seconds) ||
      !readDouble(j, "speed", s.speed) || !base::readBool(j, "mute", s.mute) || !base::readInt(j, "keep", s.keep) ||
      !base::readInt(j, "repeat", s.repeat) || !base::readString(j, "look", s.look)) {
    return badType("settings");
  }
  return {};
}

Status decodeRenderRequest(const Json& j, RenderRequest& r) {
  if (!okObject(j) || !base::readString(j, "source", r.source) || !base::readInt(j, "seconds", r.seconds) ||
      !readDouble(j, "speed", r.speed) || !base::readString(j, "label", r.label)) {
    return badType("render");
  }
  // Assigned only when the key holds a boolean, so a request that leaves it out or sends null
  // keeps r.mute as it was.
  if (auto it = j.find("mute"); it != j.end() && !it->is_null()) {
    if (!it->is_boolean()) return badType("render");
    r.mute = it->get<bool>();
  }
  return {};
}

Status decodeReport(const Json& j, Report& r) {
  if (!okObject(j) || !base::readString(j, "type", r.type) || !base::readInt(j, "generation", r.generation) ||
      !base::readString(j, "clip", r.clip)) {
    return badType("report");
  }
  return {};
}

// Any wrong type, even in a single clip, refuses the whole library, so no clip is silently
// dropped.
Result<Library> decodeLibrary(std::string_view text) {
  auto j = base::parseJSON(text);
  if (!j) return j.error();
  if (!okObject(*j)) return badType("library");
  // Keys missing from the file count as empty values, not as defaults.
  Library l;
  // Positional values: they have to follow the order in which Settings declares its members, as
  // the next line does for Player.
  l.settings = Settings{"", 0, 0, false, 0, 0, ""};
  l.player = Player{"", "", 0, 0, 0, 0, false};
  if (auto it = j->find("settings"); it != j->end()) {
    if (auto st = decodeSettings(*it, l.settings); !st) return st.error();
  }
  // null is tested here since it is no array; for "settings" and "player" the decoders accept it
  // themselves.
  if (auto it = j->find("clips"); it != j->end() && !it->is_null()) {
    if (!it->is_array()) return badType("clips");
    for (const auto& e : *it) {
      auto c = decodeClip(e);
      if (!c) return c.error();
      l.clips.push_back(std::move(*c));
    }
  }
  if (auto it = j->find("player"); it != j->end()) {
    if (auto st = decodePlayer(*it, l.player); !st) return st.error();
  }
  return l;
}

}  // namespace quarro::replay
