/*
 * Renders what OBS holds as text through ordinary client requests, and builds the plan the tests
 * apply. A failure to list scenes or items becomes part of the text, so trees compare as plain
 * strings.
 */
#include "obs/obs_tree.h"

#include <chrono>

#include "base/json.h"
#include "base/text.h"
#include "obs/plan.h"

namespace quarro::obs::testkit {

std::string sceneTree(Client& c) {
  // A lambda, so each request gets its own ten seconds instead of sharing one deadline.
  auto ctx = [] { return base::Context::background().withTimeout(std::chrono::seconds(10)); };
  std::string out;
  base::Json list;
  if (!c.Call(ctx(), "GetSceneList", nullptr, &list)) return "GetSceneList failed\n";
  for (auto& s : list["scenes"]) {
    std::string name = s["sceneName"];
    out += "scene " + base::quote(name) + ":";
    auto items = sceneItems(ctx(), c, name);
    if (!items) {
      out += " " + items.error().message();
    } else {
      for (auto& it : *items) out += " [" + std::to_string(it.index) + "] " + base::quote(it.sourceName);
    }
    out += "\n";
  }
  for (auto name : PlanSources) {
    base::Json req = {{"inputName", name}}, got;
    // An input whose settings cannot be read is left out, so a tree can be taken before any apply.
    if (c.Call(ctx(), "GetInputSettings", &req, &got)) {
      out += "input " + base::quote(name) + " " + got.value("inputKind", "") + " " +
             base::dumpJSON(got["inputSettings"]) + "\n";
    }
  }
  return out;
}

Plan programPlan(const std::string& replayQuery) {
  Plan p;
  p.Scene = std::string(PlanScene);
  const std::string pages[] = {"overlay.html", "graphics-overlay.html", "sponsor-overlay.html",
                               "replay-overlay.html" + replayQuery};
  // The last field is true for i = 2 and 3, the sponsor and replay pages, whose inputs the tests
  // expect to have reroute_audio on.
  for (int i = 0; i < 4; i++) {
    p.Sources.push_back({std::string(PlanSources[i]), "http://127.0.0.1:8787/" + pages[i], i >= 2});
  }
  p.IncludeAll = true;
  return p;
}

size_t occurrences(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  // Steps by one character, so overlapping hits count: "aa" stands twice in "aaa".
  for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) n++;
  return n;
}

}  // namespace quarro::obs::testkit
