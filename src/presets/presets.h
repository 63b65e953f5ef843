#pragma once
// Each sport's last match configuration, so switching back to a sport starts
// from what it had. Kept in presets.json in the data folder.
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "sport/state.h"

namespace quarro::sport {
class Rules;
}

namespace quarro::presets {

inline constexpr base::Kind ErrNoSport{"presets: no sport"};

class Store {
 public:
  // Opens presets.json in the data folder (made owner-only when missing). A
  // missing file is an empty store; a file that does not decode is moved to
  // presets.json.damaged, so the next save cannot overwrite what it held.
  static base::Result<std::unique_ptr<Store>> Open(const std::filesystem::path& dataDir);

  // The remembered configuration of a sport, as it was saved (unchecked).
  std::optional<sport::Config> Config(std::string_view sportId) const;
  // Remembers the configuration under its own sport and rewrites the file; on
  // a failed write the store keeps what it had. Called under the match
  // store's lock, so it calls nothing else.
  base::Status Save(const sport::Config& config);

 private:
  Store(std::filesystem::path path, std::map<std::string, sport::Config> sports);

  mutable std::mutex mu_;
  std::filesystem::path path_;
  std::map<std::string, sport::Config> sports_;
};

// The configuration a chosen sport starts with: the one remembered in
// presets (none: nothing is remembered), else the sport's defaults.
sport::Config StartingConfig(const Store* presets, const sport::Rules& rules, std::string_view sportId);

}  // namespace quarro::presets
