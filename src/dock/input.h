#pragma once
// Everything a dock description may show, copied from each manager's
// snapshot one after the other, and handed to Build by value: a build never
// reaches back into a manager.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "graphics/graphics.h"
#include "replayflow/phase.h"
#include "sponsor/model.h"
#include "sport/state.h"
#include "store/store.h"

namespace quarro::dock {

// What the docks read of the features that are built on their own (the
// replay library and flow, the OBS link, the broadcast look), in the shape
// of those features' snapshots.
struct ReplaySnapshot {
  struct Settings {
    std::string dir;
    int64_t seconds = 0;
    double speed = 0;
    bool mute = false;
    int64_t keep = 0;
    int64_t repeat = 0;
  } settings;
  struct Player {
    std::string mode;  // "off", "cue" or "clip"
  } player;
};

struct LinkSnapshot {
  std::string state;
  std::string message;
  bool ready = false;
};

struct FlowStatus {
  replayflow::Phase phase = replayflow::Phase::Idle;
  std::string message;
  replayflow::Buffer buffer = replayflow::Buffer::Unknown;
  std::string bufferMessage;
};

struct LookView {
  std::string skin;
  // The skin's colours of the two sides: colour and ink of side A, then of
  // side B; empty for a skin that leaves the teams' colours.
  std::array<std::string, 4> sides{};
  bool hideServe = false;
  bool hideShootout = false;
  bool teamBar = false;
  bool hideScorers = false;
  bool scorerOff = false;
  bool serveClock = false;
  struct Ticker {
    bool enabled = false;
    size_t items = 0;
  } ticker;
  // The whole look settings record as JSON, in its own key order, without
  // `version` and `logoData`: the scrolling-text switch sends it back whole.
  std::string settings;
};

struct Input {
  store::Snapshot Match;
  sport::Info Info;  // zero when the sport is unknown
  sponsor::Snapshot Sponsor;
  ReplaySnapshot Replay;
  graphics::State Graphics;
  LinkSnapshot Link;
  bool HasLink = false;
  FlowStatus Flow;
  bool HasFlow = false;
  std::string Page;  // "setup" shows the score dock's setup page
  bool Swap = false;
  std::string Layout;
  std::map<std::string, std::string> Keys;  // hotkey id to key; empty with hotkeys off
  LookView Look;
  bool HasLook = false;
};

}  // namespace quarro::dock
