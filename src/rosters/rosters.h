#pragma once
// Team profiles remembered by team name, so a team typed again later comes
// back with its look and players. Kept in rosters.json in the data folder.
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "sport/state.h"

namespace quarro::rosters {

// At most this many teams are kept; the least recently saved goes first.
inline constexpr size_t MaxTeams = 300;

// What is remembered of one team. `shortName` is the JSON key "short".
struct Entry {
  std::string logo;
  std::string color;
  std::string color2;
  std::string shortName;
  std::string coach;
  std::string formation;
  std::vector<sport::Player> squad;

  bool Empty() const;
  friend bool operator==(const Entry&, const Entry&) = default;
};

// The team key: white space runs made one blank, trimmed, lower-cased
// (Vietnamese letters included), so names differing only so share an entry.
std::string key(std::string_view name);

class Store {
 public:
  // Opens rosters.json in the data folder (made owner-only when missing). A
  // missing file is an empty store; a file that does not decode is moved to
  // rosters.json.damaged, so the next save cannot overwrite what it held.
  static base::Result<std::unique_ptr<Store>> Open(const std::filesystem::path& dataDir);

  std::optional<Entry> Get(std::string_view name) const;
  // Remembers the entry (an empty entry forgets the team) and rewrites the
  // file. A name of only white space does nothing. A failed write is returned;
  // the change in memory stays and the next save writes it.
  base::Status Put(std::string_view name, const Entry& entry);

  // Team keys from the least to the most recently saved.
  std::vector<std::string> order() const;
  size_t size() const;

 private:
  Store(std::filesystem::path path, std::map<std::string, Entry> teams, std::vector<std::string> order);
  base::Status write() const;

  mutable std::mutex mu_;
  std::filesystem::path path_;
  std::map<std::string, Entry> teams_;
  std::vector<std::string> order_;
};

}  // namespace quarro::rosters
