/*
 * Plays the OBS side of obs-websocket from in-memory scenes, items and inputs. The script passes
 * each request to handle, which logs its type and then either lets an override answer or reads and
 * changes the maps itself. Tests set up and inspect the same maps through the other methods, and
 * one mutex guards both sides.
 */
#include "obs/obs_model.h"

#include <algorithm>

namespace quarro::obs::testkit {

ObsModel::ObsModel() {}

ObsScript ObsModel::script(std::string password) {
  ObsScript s;
  s.password = std::move(password);
  // The lambda keeps a bare pointer to the model, so the model must outlive the script and
  // whatever runs it.
  s.handle = [this](const Json& req) { return handle(req); };
  return s;
}

void ObsModel::addScene(const std::string& name) {
  std::lock_guard lk(mu_);
  // Goes to the end, so adding A then B lists A, B; CreateScene puts its scene at the front
  // instead.
  scenes_.push_back(name);
  items_[name];
}

void ObsModel::addInput(const std::string& scene, const std::string& name, const std::string& kind, Json settings) {
  std::lock_guard lk(mu_);
  inputs_[name] = Input{kind, std::move(settings)};
  items_[scene].push_back({nextItem_++, name});
}

std::vector<std::string> ObsModel::requests() {
  std::lock_guard lk(mu_);
  return requests_;
}

void ObsModel::clearRequests() {
  std::lock_guard lk(mu_);
  requests_.clear();
}

std::vector<ObsModel::Item> ObsModel::items(const std::string& scene) {
  std::lock_guard lk(mu_);
  // An unknown scene gives an empty list, not a failure; operator[] adds an entry to items_ but
  // not to scenes_, which decides what exists.
  return items_[scene];
}

std::optional<ObsModel::Input> ObsModel::input(const std::string& name) {
  std::lock_guard lk(mu_);
  auto it = inputs_.find(name);
  if (it == inputs_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> ObsModel::sceneOrder() {
  std::lock_guard lk(mu_);
  return scenes_;
}

Json ObsModel::handle(const Json& req) {
  std::string type = req.value("requestType", "");
  Json data = req.value("requestData", Json::object());
  std::function<Json(const Json&)> over;
  {
    std::lock_guard lk(mu_);
    // Logged before the outcome is known, so overridden and refused requests count too.
    requests_.push_back(type);
    if (auto it = override.find(type); it != override.end()) over = it->second;
  }
  // Called with the lock released: the mutex is not recursive, and an override may call the
  // model's own locking methods.
  if (over) return over(req);
  std::lock_guard lk(mu_);
  auto hasScene = [&](const std::string& n) { return std::find(scenes_.begin(), scenes_.end(), n) != scenes_.end(); };
  if (type == "GetInputKindList") return okReply(req, {{"inputKinds", kinds}});
  if (type == "GetVideoSettings") return okReply(req, {{"baseWidth", width}, {"baseHeight", height}});
  if (type == "GetSceneList") {
    Json list = Json::array();
    for (auto& n : scenes_) list.push_back({{"sceneName", n}, {"sceneIndex", 0}});
    return okReply(req, {{"currentProgramSceneName", nullptr}, {"scenes", list}});
  }
  if (type == "CreateScene") {
    std::string n = data.value("sceneName", "");
    // Scenes and inputs share one set of names, so either kind of clash is refused.
    if (hasScene(n) || inputs_.count(n)) return failReply(req, 601, "already exists");
    scenes_.insert(scenes_.begin(), n);
    items_[n];
    return okReply(req, {{"sceneUuid", "x"}});
  }
  if (type == "GetInputList") {
    Json list = Json::array();
    for (auto& [n, in] : inputs_) list.push_back({{"inputName", n}, {"inputKind", in.kind}});
    return okReply(req, {{"inputs", list}});
  }
  if (type == "GetSceneItemList") {
    std::string n = data.value("sceneName", "");
    if (!hasScene(n)) return failReply(req, 600, "no scene");
    Json list = Json::array();
    int64_t i = 0;
    // Items are stored bottom first, so the counter gives the bottom one index 0. The hasScene
    // check keeps inputs_[...] from creating an input under a nested scene's name; such an item
    // reports a null kind.
    for (auto& it : items_[n]) list.push_back({{"sceneItemId", it.id}, {"sourceName", it.source}, {"sceneItemIndex", i++},
                                               {"inputKind", hasScene(it.source) ? Json() : Json(inputs_[it.source].kind)},
                                               {"isGroup", nullptr}});
    return okReply(req, {{"sceneItems", list}});
  }
  if (type == "GetInputSettings") {
    auto it = inputs_.find(data.value("inputName", ""));
    if (it == inputs_.end()) return failReply(req, 600, "no input");
    return okReply(req, {{"inputSettings", it->second.settings}, {"inputKind", it->second.kind}});
  }
  if (type == "SetInputSettings") {
    auto it = inputs_.find(data.value("inputName", ""));
    if (it == inputs_.end()) return failReply(req, 600, "no input");
    // Without overlay the old settings go first; with it, sending {url: b} onto {url: a, css: x}
    // leaves {url: b, css: x}.
    if (!data.value("overlay", true)) it->second.settings = Json::object();
    for (auto& [k, v] : data["inputSettings"].items()) it->second.settings[k] = v;
    return okReply(req);
  }
  if (type == "CreateSceneItem") {
    std::string scene = data.value("sceneName", ""), src = data.value("sourceName", "");
    if (!hasScene(scene) || (!inputs_.count(src) && !hasScene(src))) return failReply(req, 600, "missing");
    items_[scene].push_back({nextItem_++, src});
    // nextItem_ has already moved on, so the id just given is one less.
    return okReply(req, {{"sceneItemId", nextItem_ - 1}});
  }
  if (type == "CreateInput") {
    std::string scene = data.value("sceneName", ""), n = data.value("inputName", "");
    if (inputs_.count(n) || hasScene(n)) return failReply(req, 601, "exists");
    inputs_[n] = Input{data.value("inputKind", ""), data.value("inputSettings", Json::object())};
    items_[scene].push_back({nextItem_++, n});
    return okReply(req, {{"sceneItemId", nextItem_ - 1}});
  }
  if (type == "SetSceneItemIndex") {
    auto& list = items_[data.value("sceneName", "")];
    int64_t id = data.value("sceneItemId", int64_t(0)), to = data.value("sceneItemIndex", int64_t(0));
    auto it = std::find_if(list.begin(), list.end(), [&](auto& e) { return e.id == id; });
    if (it == list.end()) return failReply(req, 600, "no item");
    Item moved = *it;
    list.erase(it);
    // The index counts after the removal: moving the first of [1, 2, 3] to 2 gives [2, 3], then
    // [2, 3, 1]. A larger index ends up on top.
    list.insert(list.begin() + std::min<int64_t>(to, int64_t(list.size())), moved);
    return okReply(req);
  }
  if (type == "PressInputPropertiesButton") {
    if (!inputs_.count(data.value("inputName", ""))) return failReply(req, 600, "no input");
    return okReply(req);
  }
  return failReply(req, 204, "unknown request");
}

}  // namespace quarro::obs::testkit
