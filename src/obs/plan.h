#pragma once
// The scene and browser sources the program wants in OBS, and the steps that
// make OBS match them. Apply creates or corrects what is missing or
// different and leaves everything else alone; an OBS that already matches
// receives only reads.
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/context.h"
#include "base/error.h"
#include "obs/client.h"

namespace quarro::obs {

// OBS matches scene and source names byte for byte, so these are the one
// copy of them: the plan and the self-test both read them from here. The
// size checks catch a source file read in another character set.
inline constexpr std::string_view PlanScene = "ZUMRA Live";
inline constexpr std::string_view PlanScoreboard = "ZUMRA Bảng điểm";
inline constexpr std::string_view PlanGraphics = "ZUMRA Đồ họa";
inline constexpr std::string_view PlanSponsor = "ZUMRA Tài trợ";
inline constexpr std::string_view PlanReplay = "ZUMRA Replay";
static_assert(PlanScoreboard.size() == 20 && PlanGraphics.size() == 17 && PlanSponsor.size() == 16);
// In the order the plan creates and refreshes them.
inline constexpr std::string_view PlanSources[] = {PlanScoreboard, PlanGraphics, PlanSponsor, PlanReplay};

inline constexpr base::Kind ErrPlan{"obs: plan"};

// Every page on air needs OBS's browser source, and some builds of OBS come
// without it (Debian's own package among them): then none of the plan's
// sources can be made, and the operator must be told which OBS to install.
inline constexpr std::string_view BrowserSourceKind = "browser_source";
// What the operator can do about it, for the link's status and the self-test.
inline constexpr std::string_view BrowserSourceHelp =
    "Hãy cài bản OBS có sẵn Browser Source: trên Linux là bản Flatpak hoặc PPA của chính OBS, "
    "trên Windows hãy cài lại OBS từ trang của OBS.";
// Whether this OBS can make browser sources (GetInputKindList).
base::Result<bool> HasBrowserSource(const base::Context& ctx, Client& c);

struct Source {
  std::string Name;  // the input's name in OBS
  std::string URL;
  bool RerouteAudio = false;  // the page's audio goes through OBS's mixer
};

struct Plan {
  std::string Scene;
  std::vector<Source> Sources;
  // Scenes the plan's scene is nested into, as their topmost item.
  std::vector<std::string> IncludeIn;
  // Every other scene as well.
  bool IncludeAll = false;
};

// Makes OBS match the plan. The first failure ends it with that error; what
// was done before it stays done, and the next apply starts from the top.
base::Status Apply(const base::Context& ctx, Client& c, const Plan& plan);
// Presses each source's "refreshnocache" button so its page reloads without
// the cache; a failure does not stop the others. The first failure.
base::Status Refresh(const base::Context& ctx, Client& c, const Plan& plan);

struct SceneItem {
  int64_t id = 0;
  std::string sourceName;
  int64_t index = 0;  // 0 is the bottom
};
// The items of one scene, in OBS's order (bottom first).
base::Result<std::vector<SceneItem>> sceneItems(const base::Context& ctx, Client& c, std::string_view scene);

// The settings a source of the plan must have on a canvas of that size.
nlohmann::ordered_json wantedSettings(const Source& s, int64_t width, int64_t height);
// Whether OBS's settings of an input differ from the wanted ones in any
// wanted key. OBS reports only keys that were set, so a few keys fall back
// to the browser source's defaults; values compare as plain text, numbers
// in their shortest decimal form (1920 equals 1920.0).
bool differs(const nlohmann::ordered_json& current, const nlohmann::ordered_json& wanted);

}  // namespace quarro::obs
