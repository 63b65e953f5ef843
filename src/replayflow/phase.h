#pragma once
// Where a press of the one-touch replay stands, and what the flow knows of
// OBS's replay buffer, each with the one word the console and the docks
// read in the flow's JSON. Header-only and standard library only, so the
// docks mirror the flow's status without linking the flow.
#include <string_view>
#include <utility>

namespace quarro::replayflow {

enum class Phase { Idle, Saving, Rendering, Playing, Failed };

// Unknown: no ready link to OBS, so nothing is known of the buffer.
// NotEnabled: OBS's profile has no buffer and the flow could not turn it
// on; Restart: the flow turned it on, and OBS runs it only once restarted.
enum class Buffer { Unknown, Running, Stopped, NotEnabled, Restart };

inline constexpr std::pair<Phase, std::string_view> kPhaseWords[] = {
    {Phase::Idle, "idle"},       {Phase::Saving, "saving"}, {Phase::Rendering, "rendering"},
    {Phase::Playing, "playing"}, {Phase::Failed, "failed"},
};
inline constexpr std::pair<Buffer, std::string_view> kBufferWords[] = {
    {Buffer::Unknown, "unknown"},        {Buffer::Running, "running"}, {Buffer::Stopped, "stopped"},
    {Buffer::NotEnabled, "not_enabled"}, {Buffer::Restart, "restart"},
};

constexpr std::string_view text(Phase p) {
  for (const auto& [v, t] : kPhaseWords)
    if (v == p) return t;
  return {};
}

constexpr std::string_view text(Buffer b) {
  for (const auto& [v, t] : kBufferWords)
    if (v == b) return t;
  return {};
}

}  // namespace quarro::replayflow
