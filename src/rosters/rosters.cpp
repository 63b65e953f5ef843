/*
 * Keeps team profiles in memory under a folded name and mirrors them to one JSON file. Open
 * decodes the file into a map of entries plus a list of keys in save order, and both move into the
 * Store. Put changes the two together under the mutex and then rewrites the whole file, while Get
 * and the other readers take the same mutex and return copies.
 */
#include "rosters/rosters.h"

#include <algorithm>

#include "base/datafile.h"
#include "base/files.h"
#include "base/json.h"
#include "base/log.h"
#include "base/text.h"
#include "sport/json.h"

namespace quarro::rosters {
namespace fs = std::filesystem;
namespace {

using base::Json;

base::Error wrongType(std::string_view what) {
  return base::Error::make(base::ErrJSON, "rosters: wrong type for " + std::string(what));
}

// A missing or null squad leaves the entry without players. One bad member fails the whole team,
// and through decode the whole file, so a half-read squad is never kept.
base::Status readEntry(const Json& j, Entry& e) {
  if (!j.is_object()) return wrongType("a team");
  if (!base::readString(j, "logo", e.logo) || !base::readString(j, "color", e.color) ||
      !base::readString(j, "color2", e.color2) || !base::readString(j, "short", e.shortName) ||
      !base::readString(j, "coach", e.coach) || !base::readString(j, "formation", e.formation))
    return wrongType("a team's field");
  auto squad = j.find("squad");
  if (squad == j.end() || squad->is_null()) return {};
  if (!squad->is_array()) return wrongType("squad");
  for (const auto& p : *squad) {
    sport::Player player;
    if (!p.is_object() || !sport::fromJson(p, player)) return wrongType("a squad member");
    e.squad.push_back(std::move(player));
  }
  return {};
}

struct Content {
  std::map<std::string, Entry> teams;
  std::vector<std::string> order;
};

base::Result<Content> decode(std::string_view text) {
  auto parsed = base::parseJSON(text);
  if (!parsed) return parsed.error();
  const Json& j = *parsed;
  if (!j.is_object()) return wrongType("the file");
  Content c;
  if (auto it = j.find("order"); it != j.end() && !it->is_null()) {
    if (!it->is_array()) return wrongType("order");
    for (const auto& k : *it) {
      if (!k.is_string()) return wrongType("order");
      c.order.push_back(k.get<std::string>());
    }
  }
  auto teams = j.find("teams");
  if (teams == j.end() || teams->is_null()) return Content{};  // no teams: an empty store, order and all
  if (!teams->is_object()) return wrongType("teams");
  for (const auto& [k, v] : teams->items()) {
    Entry e;
    if (auto st = readEntry(v, e); !st) return st.error();
    c.teams[k] = std::move(e);
  }
  return c;
}

// Empty fields are left out, so a team with only a color is stored as an object with that one key.
Json entryJSON(const Entry& e) {
  Json j = Json::object();
  auto put = [&](const char* k, const std::string& v) {
    if (!v.empty()) j[k] = v;
  };
  put("logo", e.logo);
  put("color", e.color);
  put("color2", e.color2);
  put("short", e.shortName);
  put("coach", e.coach);
  put("formation", e.formation);
  if (!e.squad.empty()) {
    Json squad = Json::array();
    for (const auto& p : e.squad) squad.push_back(sport::toJson(p));
    j["squad"] = std::move(squad);
  }
  return j;
}

}  // namespace

// Players alone make an entry worth keeping. Put takes an entry for which this is true as a
// request to forget the team.
bool Entry::Empty() const {
  return logo.empty() && color.empty() && color2.empty() && shortName.empty() && coach.empty() &&
         formation.empty() && squad.empty();
}

std::string key(std::string_view name) { return base::foldName(name); }

Store::Store(fs::path path, std::map<std::string, Entry> teams, std::vector<std::string> order)
    : path_(std::move(path)), teams_(std::move(teams)), order_(std::move(order)) {}

base::Result<std::unique_ptr<Store>> Store::Open(const fs::path& dataDir) {
  if (auto st = base::makeDirs(dataDir); !st) return st.error();
  fs::path path = dataDir / "rosters.json";
  auto content = base::loadOrStartEmpty<Content>(path, "rosters", "no teams", decode);
  if (!content) return content.error();
  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<Store>(new Store(path, std::move(content->teams), std::move(content->order)));
}

std::optional<Entry> Store::Get(std::string_view name) const {
  std::string k = key(name);
  std::lock_guard lock(mu_);
  auto it = teams_.find(k);
  if (it == teams_.end()) return std::nullopt;
  // The copy is made while the lock is held, so a later Put cannot change what the caller got.
  return it->second;
}

base::Status Store::Put(std::string_view name, const Entry& entry) {
  std::string k = key(name);
  if (k.empty()) return {};
  std::lock_guard lock(mu_);
  if (entry.Empty()) {
    // The key stays in the order: it ages out like any other.
    teams_.erase(k);
  } else {
    teams_[k] = entry;
    // Taking the key out before appending it makes a repeated save a move to the back: a, b, c
    // with a saved again becomes b, c, a.
    if (auto it = std::find(order_.begin(), order_.end(), k); it != order_.end()) order_.erase(it);
    order_.push_back(k);
    // A forgotten team's key may be at the front; erasing it frees nothing, so the loop goes on.
    // With 301 teams and such a key first, the first pass drops only the key and the second drops
    // the oldest team.
    while (teams_.size() > MaxTeams && !order_.empty()) {
      teams_.erase(order_.front());
      order_.erase(order_.begin());
    }
  }
  return write();
}

// Takes no lock itself: the caller must hold mu_, which is not recursive. Put holds it through the
// write, so saves reach the file in the order they changed the memory.
base::Status Store::write() const {
  Json j = Json::object();
  if (order_.empty()) {
    // decode reads null as an empty order.
    j["order"] = nullptr;
  } else {
    j["order"] = order_;
  }
  Json teams = Json::object();
  for (const auto& [k, e] : teams_) teams[k] = entryJSON(e);
  j["teams"] = std::move(teams);
  return base::writeFileAtomic(path_, base::dumpJSONIndent(j, 2), 0600);
}

std::vector<std::string> Store::order() const {
  std::lock_guard lock(mu_);
  return order_;
}

size_t Store::size() const {
  std::lock_guard lock(mu_);
  return teams_.size();
}

}  // namespace quarro::rosters
