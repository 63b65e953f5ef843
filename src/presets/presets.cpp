/*
 * Keeps one configuration per sport in memory and mirrors the whole map to a JSON file. Open
 * decodes the file into the map, Config hands out copies, and Save writes a changed map before
 * adopting it. One mutex guards the map, also during the file write. StartingConfig picks between
 * a remembered configuration and the sport's defaults.
 */
#include "presets/presets.h"

#include "base/datafile.h"
#include "base/files.h"
#include "base/json.h"
#include "base/log.h"
#include "sport/json.h"
#include "sport/rules.h"

namespace quarro::presets {
namespace fs = std::filesystem;
namespace {

using base::Json;
using Sports = std::map<std::string, sport::Config>;

base::Error wrongType(std::string_view what) {
  return base::Error::make(base::ErrJSON, "presets: wrong type for " + std::string(what));
}

base::Result<Sports> decode(std::string_view text) {
  auto parsed = base::parseJSON(text);
  if (!parsed) return parsed.error();
  const Json& j = *parsed;
  if (!j.is_object()) return wrongType("the file");
  Sports out;
  auto sports = j.find("sports");
  // A missing or null "sports" is an empty store, not a damaged file.
  if (sports == j.end() || sports->is_null()) return out;
  if (!sports->is_object()) return wrongType("sports");
  for (const auto& [id, v] : sports->items()) {
    sport::Config c;
    if (!v.is_object()) return wrongType("the configuration of " + id);
    // One entry that does not decode refuses the whole file.
    if (auto st = sport::fromJson(v, c); !st) return st.error();
    out[id] = std::move(c);
  }
  return out;
}

std::string encode(const Sports& sports) {
  Json m = Json::object();
  for (const auto& [id, c] : sports) m[id] = sport::toJson(c);
  Json j = Json::object();
  j["sports"] = std::move(m);
  return base::dumpJSONIndent(j, 2);
}

}  // namespace

Store::Store(fs::path path, Sports sports) : path_(std::move(path)), sports_(std::move(sports)) {}

base::Result<std::unique_ptr<Store>> Store::Open(const fs::path& dataDir) {
  if (auto st = base::makeDirs(dataDir); !st) return st.error();
  fs::path path = dataDir / "presets.json";
  auto sports = base::loadOrStartEmpty<Sports>(path, "presets", "none", decode);
  if (!sports) return sports.error();
  return std::unique_ptr<Store>(new Store(path, std::move(*sports)));
}

std::optional<sport::Config> Store::Config(std::string_view sportId) const {
  std::lock_guard lock(mu_);
  auto it = sports_.find(std::string(sportId));
  if (it == sports_.end()) return std::nullopt;
  // The copy is made while the lock is held, so a later Save cannot change what the caller got.
  return it->second;
}

base::Status Store::Save(const sport::Config& config) {
  if (config.sport.empty()) return base::Error::make(ErrNoSport);
  std::lock_guard lock(mu_);
  // The change goes into a copy that replaces sports_ only after the write succeeded, so memory
  // never runs ahead of the file.
  Sports next = sports_;
  next[config.sport] = config;
  if (auto st = base::writeFileAtomic(path_, encode(next), 0600); !st) return st;
  sports_ = std::move(next);
  return {};
}

sport::Config StartingConfig(const Store* presets, const sport::Rules& rules, std::string_view sportId) {
  sport::Config cfg;
  if (auto remembered = presets ? presets->Config(sportId) : std::nullopt) {
    cfg = *remembered;
  } else {
    cfg = rules.Info().defaults;
  }
  // Set in both cases, as neither the stored value nor the defaults are checked to name this
  // sport.
  cfg.sport = std::string(sportId);
  return cfg;
}

}  // namespace quarro::presets
