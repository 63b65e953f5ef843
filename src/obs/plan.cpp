/*
 * Compares a Plan with what OBS reports through the Client and sends the requests that close the
 * gap. Apply reads the canvas and scene list, creates the plan's scene if needed, then reads
 * inputs and scene items, corrects the sources one by one, and last nests the scene into others.
 * The lists read along the way are snapshots that later steps decide by; nothing is kept between
 * calls. Replies are checked for shape before use, and a wrong one ends the call with a decode
 * error instead of a guess.
 */
#include "obs/plan.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>

#include <fmt/format.h>

#include "base/json.h"
#include "base/text.h"

namespace quarro::obs {

using base::Error;
using base::Json;
using base::Status;

namespace {

constexpr int64_t kDefaultWidth = 1920, kDefaultHeight = 1080;

// A key that must hold text.
bool textAt(const Json& obj, std::string_view key, std::string& out) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

// False covers both an absent key and a value asInt cannot give as an integer; out is then left as
// it was.
bool intAt(const Json& obj, std::string_view key, int64_t& out) {
  auto it = obj.find(key);
  if (it == obj.end()) return false;
  auto v = base::asInt(*it);
  if (!v) return false;
  out = *v;
  return true;
}

// The list under key of a reply, each entry an object.
base::Result<const Json*> listAt(const Json& reply, std::string_view request, std::string_view key) {
  if (!reply.is_object()) return decodeError(request, "the reply is not an object");
  auto it = reply.find(key);
  if (it == reply.end() || !it->is_array()) return decodeError(request, fmt::format("{} is not a list", key));
  for (const auto& e : *it) {
    if (!e.is_object()) return decodeError(request, fmt::format("an entry of {} is not an object", key));
  }
  return &*it;
}

struct Canvas {
  int64_t width = kDefaultWidth, height = kDefaultHeight;
};

base::Result<Canvas> canvas(const base::Context& ctx, Client& c) {
  Json out;
  if (auto st = c.Call(ctx, "GetVideoSettings", nullptr, &out); !st) return st.error();
  int64_t w = 0, h = 0;
  if (!out.is_object() || !intAt(out, "baseWidth", w) || !intAt(out, "baseHeight", h)) {
    return decodeError("GetVideoSettings", "baseWidth and baseHeight are not whole numbers");
  }
  // A canvas without a positive size is answered with the default for both sides, so a width of 0
  // with a height of 720 gives 1920 by 1080. Values that are not integers are an error instead.
  if (w < 1 || h < 1) return Canvas{};
  return Canvas{w, h};
}

base::Result<std::vector<std::string>> sceneNames(const base::Context& ctx, Client& c) {
  Json out;
  if (auto st = c.Call(ctx, "GetSceneList", nullptr, &out); !st) return st.error();
  auto list = listAt(out, "GetSceneList", "scenes");
  if (!list) return list.error();
  std::vector<std::string> names;
  for (const auto& e : **list) {
    std::string name;
    if (!textAt(e, "sceneName", name)) return decodeError("GetSceneList", "a scene has no sceneName text");
    names.push_back(std::move(name));
  }
  return names;
}

// Input name to input kind.
base::Result<std::map<std::string, std::string, std::less<>>> inputKinds(const base::Context& ctx, Client& c) {
  Json out;
  if (auto st = c.Call(ctx, "GetInputList", nullptr, &out); !st) return st.error();
  auto list = listAt(out, "GetInputList", "inputs");
  if (!list) return list.error();
  std::map<std::string, std::string, std::less<>> kinds;
  for (const auto& e : **list) {
    std::string name, kind;
    if (!textAt(e, "inputName", name) || !textAt(e, "inputKind", kind)) {
      return decodeError("GetInputList", "an input has no inputName or inputKind text");
    }
    kinds.emplace(std::move(name), std::move(kind));
  }
  return kinds;
}

Status addItem(const base::Context& ctx, Client& c, std::string_view scene, std::string_view source) {
  Json req = {{"sceneName", scene}, {"sourceName", source}, {"sceneItemEnabled", true}};
  return c.Call(ctx, "CreateSceneItem", &req);
}

// Brings one source in line, in one of three ways: no input of that name is created, one of
// another kind is an error and stays untouched, and a browser source gets corrected settings and
// an item in the scene where these are missing. kinds and inScene are as read before the first
// source was handled.
Status applySource(const base::Context& ctx, Client& c, const Plan& plan, const Source& s, const Json& wanted,
                   const std::map<std::string, std::string, std::less<>>& kinds,
                   const std::set<std::string, std::less<>>& inScene) {
  auto kind = kinds.find(s.Name);
  if (kind == kinds.end()) {
    // CreateInput makes the input and its scene item together, so this path needs no addItem.
    Json req = {{"sceneName", plan.Scene},
                {"inputName", s.Name},
                {"inputKind", "browser_source"},
                {"inputSettings", wanted},
                {"sceneItemEnabled", true}};
    return c.Call(ctx, "CreateInput", &req);
  }
  if (kind->second != "browser_source") {
    return Error::plain(ErrPlan, fmt::format("obs: {} already exists in OBS as a {}, not a browser source",
                                             base::quote(s.Name), kind->second));
  }
  Json req = {{"inputName", s.Name}}, out;
  if (auto st = c.Call(ctx, "GetInputSettings", &req, &out); !st) return st;
  auto have = out.is_object() ? out.find("inputSettings") : out.end();
  if (have == out.end() || !have->is_object()) return decodeError("GetInputSettings", "inputSettings is not an object");
  if (differs(*have, wanted)) {
    // With overlay, OBS lays these keys over the present settings, so settings outside wanted,
    // such as custom CSS, survive.
    Json set = {{"inputName", s.Name}, {"inputSettings", wanted}, {"overlay", true}};
    if (auto st = c.Call(ctx, "SetInputSettings", &set); !st) return st;
  }
  // The input may live in other scenes alone; then the existing input gains an item here rather
  // than a second input being made.
  if (!inScene.contains(s.Name)) return addItem(ctx, c, plan.Scene, s.Name);
  return Status::Ok();
}

// Puts the plan's scene into target as its topmost item.
Status nest(const base::Context& ctx, Client& c, const std::string& scene, const std::string& target) {
  auto items = sceneItems(ctx, c, target);
  if (!items) return items.error();
  const SceneItem* found = nullptr;
  for (const auto& it : *items) {
    // No break: if the scene occurs more than once, the last entry wins. In bottom-first order
    // that is the highest one, so a copy already on top causes no move.
    if (it.sourceName == scene) found = &it;
  }
  if (!found) return addItem(ctx, c, target, scene);
  // Indexes count from 0 at the bottom, so among 4 items the top is 3. An item found at 1 is moved
  // to 3; one found at 3 needs no request.
  int64_t top = int64_t(items->size()) - 1;
  if (found->index == top) return Status::Ok();
  Json req = {{"sceneName", target}, {"sceneItemId", found->id}, {"sceneItemIndex", top}};
  return c.Call(ctx, "SetSceneItemIndex", &req);
}

// A value as plain text: numbers in their shortest decimal form.
std::string plainText(const Json& v) {
  // Text is returned without quotes, so the string "1920" and the number 1920 compare equal in
  // differs.
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  // Unsigned values are read as such because those above the int64_t maximum would not survive the
  // signed read.
  if (v.is_number_integer()) return v.is_number_unsigned() ? std::to_string(v.get<uint64_t>()) : std::to_string(v.get<int64_t>());
  if (v.is_number_float()) {
    char buf[64];
    // to_chars gives the shortest text that reads back to the same double: 1920.0 becomes "1920"
    // and 0.5 stays "0.5". That form fits well within 64 characters.
    auto r = std::to_chars(buf, buf + sizeof buf, v.get<double>());
    return std::string(buf, r.ptr);
  }
  return base::dumpJSON(v);
}

}  // namespace

// The page takes the size of the whole canvas, so a changed canvas makes the next Apply update the
// sources. The two fixed false values keep the page loaded while hidden and stop it from reloading
// when its scene becomes active.
Json wantedSettings(const Source& s, int64_t width, int64_t height) {
  return {{"url", s.URL},           {"width", width},     {"height", height}, {"reroute_audio", s.RerouteAudio},
          {"shutdown", false},      {"restart_when_active", false}};
}

// Keys found only in current are ignored. If current lacks reroute_audio, a wanted false matches
// the default and a wanted true differs. A missing url has no default here and counts as
// different.
bool differs(const Json& current, const Json& wanted) {
  static const Json defaults = {{"shutdown", false}, {"restart_when_active", false}, {"reroute_audio", false}};
  if (!wanted.is_object()) return false;
  for (const auto& [key, want] : wanted.items()) {
    const Json* have = nullptr;
    if (current.is_object()) {
      if (auto it = current.find(key); it != current.end()) have = &*it;
    }
    if (!have) {
      auto d = defaults.find(key);
      if (d == defaults.end()) return true;
      have = &*d;
    }
    if (plainText(*have) != plainText(want)) return true;
  }
  return false;
}

// One malformed item fails the whole list, since a dropped item would make the size, and with it
// the top index in nest, wrong.
base::Result<std::vector<SceneItem>> sceneItems(const base::Context& ctx, Client& c, std::string_view scene) {
  Json req = {{"sceneName", scene}}, out;
  if (auto st = c.Call(ctx, "GetSceneItemList", &req, &out); !st) return st.error();
  auto list = listAt(out, "GetSceneItemList", "sceneItems");
  if (!list) return list.error();
  std::vector<SceneItem> items;
  for (const auto& e : **list) {
    SceneItem it;
    if (!intAt(e, "sceneItemId", it.id) || !textAt(e, "sourceName", it.sourceName) ||
        !intAt(e, "sceneItemIndex", it.index)) {
      return decodeError("GetSceneItemList", "an item lacks sceneItemId, sourceName or sceneItemIndex");
    }
    items.push_back(std::move(it));
  }
  return items;
}

// False means OBS answered and the kind is not in its list; a failed call or malformed reply is an
// error, so the two can be told apart. Apply does not ask this itself.
base::Result<bool> HasBrowserSource(const base::Context& ctx, Client& c) {
  // Unversioned: a later browser source with a version suffix is the same kind.
  Json data = {{"unversioned", true}};
  Json out;
  if (auto st = c.Call(ctx, "GetInputKindList", &data, &out); !st) return st.error();
  auto kinds = out.is_object() ? out.find("inputKinds") : out.end();
  if (!out.is_object() || kinds == out.end() || !kinds->is_array()) {
    return decodeError("GetInputKindList", "inputKinds is not a list");
  }
  for (const auto& k : *kinds) {
    if (k.is_string() && k.get<std::string>() == BrowserSourceKind) return true;
  }
  return false;
}

Status Apply(const base::Context& ctx, Client& c, const Plan& plan) {
  // Refused before any request goes out, so OBS is untouched.
  if (plan.Scene.empty()) return Error::plain(ErrPlan, "obs: plan has no scene name");
  auto size = canvas(ctx, c);
  if (!size) return size.error();
  auto scenes = sceneNames(ctx, c);
  if (!scenes) return scenes.error();
  bool have = std::find(scenes->begin(), scenes->end(), plan.Scene) != scenes->end();
  if (!have) {
    Json req = {{"sceneName", plan.Scene}};
    if (auto st = c.Call(ctx, "CreateScene", &req); !st) return st;
  }
  auto kinds = inputKinds(ctx, c);
  if (!kinds) return kinds.error();
  // Must follow CreateScene, as the request names a scene that has to exist. For a scene just
  // made, it tells which sources still need an item.
  auto items = sceneItems(ctx, c, plan.Scene);
  if (!items) return items.error();
  std::set<std::string, std::less<>> inScene;
  for (auto& it : *items) inScene.insert(it.sourceName);
  for (const auto& s : plan.Sources) {
    Json wanted = wantedSettings(s, size->width, size->height);
    if (auto st = applySource(ctx, c, plan, s, wanted, *kinds, inScene); !st) return st;
  }

  std::vector<std::string> targets = plan.IncludeIn;
  if (plan.IncludeAll) targets.insert(targets.end(), scenes->begin(), scenes->end());
  // Starting with the plan's own scene keeps it from being nested into itself, and a scene named
  // twice is handled once. With IncludeIn A and B, IncludeAll, and OBS holding A, C and the plan's
  // scene, the targets are A, B, A, C and the plan's scene; A and C are nested into.
  std::set<std::string, std::less<>> seen{plan.Scene};
  for (const auto& t : targets) {
    if (!seen.insert(t).second) continue;
    // Only scenes that were there when the apply began: a name given in
    // IncludeIn that OBS does not have is not made up.
    if (std::find(scenes->begin(), scenes->end(), t) == scenes->end()) continue;
    if (auto st = nest(ctx, c, plan.Scene, t); !st) return st;
  }
  return Status::Ok();
}

Status Refresh(const base::Context& ctx, Client& c, const Plan& plan) {
  Status first;
  for (const auto& s : plan.Sources) {
    Json req = {{"inputName", s.Name}, {"propertyName", "refreshnocache"}};
    // Later failures are dropped, but the loop goes on, so one missing input does not keep the
    // other pages from reloading.
    if (auto st = c.Call(ctx, "PressInputPropertiesButton", &req); !st && first.ok()) first = st;
  }
  return first;
}

}  // namespace quarro::obs
