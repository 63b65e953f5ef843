/*
 * Loads the tournaments found in a folder at start, then answers reads from an in-memory map and
 * sends changes through one path. A setter wraps a Tournament operation in a lambda; mutate takes
 * mu_, mutateLocked runs the lambda on a clone, saveLocked stamps and writes that clone, and only
 * then is the map entry replaced. Create and Delete go around mutate but keep the same order: disk
 * first, map second. Methods ending in Locked expect the caller to hold mu_, which is not
 * recursive. The observer hooks at the end turn events of a live match into changes of the same
 * kind.
 */
#include "tournament/manager.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <thread>

#include "base/files.h"
#include "base/log.h"
#include "base/random.h"
#include "base/text.h"
#include "sport/rules.h"
#include "tournament/json.h"

namespace quarro::tournament {
namespace fs = std::filesystem;

namespace {
constexpr std::string_view kFileSuffix = ".json";
// Tries before giving up on finding a free id; with 2^40 ids a second try
// is already rare, so running out means the random source is broken.
constexpr int kIDTries = 100;
}  // namespace

// Neither '.' nor '/' passes, so fileOf with a checked id names a file directly inside dir_. An
// empty id is refused, which lets unusedIDLocked return one to mean that none was free.
bool validID(std::string_view id) {
  if (id.empty() || id.size() > 32) return false;
  return std::all_of(id.begin(), id.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

std::string newID() { return base::randomHex(5); }

Manager::Manager(fs::path dir, base::ClockFn now, IDSource ids)
    : dir_(std::move(dir)), now_(std::move(now)), ids_(std::move(ids)) {}

base::Result<std::unique_ptr<Manager>> Manager::Open(const fs::path& dir, base::ClockFn now, IDSource ids) {
  if (auto st = base::makeDirs(dir); !st) return st.error();

  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (base::endsWith(name, kFileSuffix)) names.push_back(std::move(name));
  }
  // An error from opening or stepping through the folder ends Open, since a partial listing would
  // look like missing tournaments.
  if (ec) return base::Error::plain(base::ErrIO, "open " + dir.string() + ": " + ec.message());
  // Directory order is unspecified; sorting fixes the order in which skipped files are logged and
  // which read error is returned.
  std::sort(names.begin(), names.end());

  // Decoding dominates start-up with many tournaments: files are read and
  // decoded on a few threads, then taken (and skipped ones logged) in name
  // order, so the outcome is the same as one file after another.
  struct Loaded {
    // After the join exactly one of the two members is set: readErr for a file that could not be
    // read, t for one that was, where t may still hold a decoding error.
    std::optional<base::Error> readErr;
    std::optional<base::Result<Tournament>> t;
  };
  std::vector<Loaded> loaded(names.size());
  // At most one thread per 8 files, plus one, capped at 8 and at the hardware count: 20 files give
  // at most 20 / 8 + 1 = 3 workers. The inner max covers a hardware count of 0, which means
  // unknown, so there is at least one worker even for an empty folder.
  size_t workers = std::min<size_t>({std::max(1u, std::thread::hardware_concurrency()), 8, names.size() / 8 + 1});
  auto work = [&](size_t first) {
    // Each worker strides through its own indices; with 3 workers, worker 1 takes 1, 4, 7 and so
    // on. No two threads write the same element and loaded is never resized, so no lock is needed.
    for (size_t i = first; i < names.size(); i += workers) {
      auto data = base::readFile(dir / names[i]);
      if (!data) {
        loaded[i].readErr = data.error();
        continue;
      }
      loaded[i].t.emplace(decodeFile(*data));
    }
  };
  std::vector<std::thread> pool;
  for (size_t k = 1; k < workers; ++k) pool.emplace_back(work, k);
  // The calling thread does share 0 itself, which is why the pool starts at 1. The joins must come
  // before loaded is read.
  work(0);
  for (auto& th : pool) th.join();

  std::unique_ptr<Manager> m(new Manager(dir, std::move(now), std::move(ids)));
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    if (loaded[i].readErr) return *loaded[i].readErr;
    auto& t = *loaded[i].t;
    // Only a file that parsed and is named by its own valid id is taken; any
    // other is left on disk untouched for the operator to look at.
    if (!t || !validID(t->id) || name != t->id + std::string(kFileSuffix)) {
      std::string why = !t                 ? t.error().message()
                        : !validID(t->id) ? "its id " + base::quote(t->id) + " is not 1 to 32 lower-case letters and digits"
                                          : "it holds tournament " + base::quote(t->id) + ", another name";
      base::log::printf("tournament: skipping unreadable or mismatched {}: {}", name, why);
      continue;
    }
    // Copied out first because the same emplace call moves away the Tournament that holds it.
    std::string id = t->id;
    m->byID_.emplace(std::move(id), std::move(t.value()));
  }
  return m;
}

fs::path Manager::fileOf(std::string_view id) const { return dir_ / (std::string(id) + std::string(kFileSuffix)); }

// The pointer leads into the map's own entry, so it may be used only while mu_ stays held. Map
// entries do not move on insertion, but Delete destroys them.
base::Result<Tournament*> Manager::getLocked(std::string_view id) {
  auto it = byID_.find(id);
  if (it == byID_.end()) return notFound("tournament " + base::quote(id));
  return &it->second;
}

base::Result<const Tournament*> Manager::getLocked(std::string_view id) const {
  auto it = byID_.find(id);
  if (it == byID_.end()) return notFound("tournament " + base::quote(id));
  return &it->second;
}

base::Status Manager::saveLocked(Tournament& t) {
  // Strictly later than every earlier save, so the list's newest-first order
  // follows the order of changes even within one millisecond or when the
  // wall clock steps back.
  const int64_t stamp = std::max(now_(), base::satAdd(lastSave_, 1));
  const int64_t before = t.updatedAt;
  // Set before encoding so that the file carries the new time. A failed write puts the old value
  // back and leaves lastSave_ alone, so the failed attempt uses up no stamp.
  t.updatedAt = stamp;
  if (auto st = base::writeFileAtomic(fileOf(t.id), encodeFile(t), 0600); !st) {
    t.updatedAt = before;
    return st;
  }
  lastSave_ = stamp;
  return {};
}

// If the lookup, the change or the write fails, the clone is dropped and the stored tournament
// stays as it was. A change must leave the tournament's id alone: saveLocked picks the file from
// it, while the result goes back to the entry found under the id argument.
base::Result<Tournament> Manager::mutateLocked(std::string_view id, const Change& change) {
  auto stored = getLocked(id);
  if (!stored) return stored.error();
  Tournament copy = (*stored)->Clone();
  if (auto st = change(copy); !st) return st.error();
  if (auto st = saveLocked(copy); !st) return st.error();
  **stored = copy;
  return copy;
}

base::Result<Tournament> Manager::mutate(std::string_view id, const Change& change) {
  std::lock_guard lk(mu_);
  return mutateLocked(id, change);
}

// For hooks that return nothing: a tournament or match that no longer exists is ignored, and any
// other failure is only logged, so the caller does not learn of it.
void Manager::mutateQuiet(const sport::Link& link, const Change& change) {
  auto r = mutate(link.tournament, change);
  if (r || r.error().is(ErrNotFound)) return;
  base::log::printf("tournament: {}/{}: {}", link.tournament, link.match, r.error().message());
}

// Returns an empty string once the tries run out. An id stays free only while mu_ is held, so
// Create keeps the lock from here until the map entry exists.
std::string Manager::unusedIDLocked() const {
  for (int i = 0; i < kIDTries; ++i) {
    std::string id = ids_();
    if (!validID(id) || byID_.count(id)) continue;
    // A file that was skipped at start (damaged, mismatched) still owns its
    // name: writing over it would destroy what the operator may recover.
    // When the folder cannot even be looked at, the write reports why.
    std::error_code ec;
    // Does not follow links, so a dangling link also counts as a taken name.
    fs::file_status st = fs::symlink_status(fileOf(id), ec);
    if (!ec && st.type() != fs::file_type::not_found) continue;
    return id;
  }
  return {};
}

base::Result<Tournament> Manager::Create(const Spec& spec) {
  // Building touches no shared state and runs before the lock, so a rejected spec never holds up
  // other callers.
  auto made = New(spec);
  if (!made) return made.error();
  Tournament t = std::move(made.value());

  std::lock_guard lk(mu_);
  t.id = unusedIDLocked();
  if (t.id.empty()) return base::Error::plain(base::ErrIO, "tournament: no free id");
  t.createdAt = now_();
  // The map entry follows the write, so a failed save leaves no tournament that exists only in
  // memory.
  if (auto st = saveLocked(t); !st) return st.error();
  byID_.emplace(t.id, t);
  return t;
}

base::Result<Tournament> Manager::Get(std::string_view id) const {
  std::lock_guard lk(mu_);
  auto t = getLocked(id);
  if (!t) return t.error();
  // The copy lets the caller go on reading after the lock is released.
  return (*t)->Clone();
}

std::vector<Summary> Manager::List() const {
  std::vector<Summary> out;
  {
    std::lock_guard lk(mu_);
    out.reserve(byID_.size());
    for (const auto& [id, t] : byID_) {
      Summary s{.id = t.id,
                .name = t.name,
                .sport = t.sport,
                .format = t.format,
                .entrants = int64_t(t.entrants.size()),
                .matches = int64_t(t.matches.size()),
                .done = 0,
                .champion = t.Champion(),
                .updatedAt = t.updatedAt};
      // A bye counts among matches but not here: a three-entrant knockout lists 3 matches, one of
      // them a bye.
      s.done = std::count_if(t.matches.begin(), t.matches.end(), [](const Match& m) { return m.status == StatusDone; });
      out.push_back(std::move(s));
    }
  }
  // Works on the summaries alone, so the lock is already released. The id breaks ties and makes
  // the order total.
  std::sort(out.begin(), out.end(), [](const Summary& x, const Summary& y) {
    if (x.updatedAt != y.updatedAt) return x.updatedAt > y.updatedAt;
    return x.id < y.id;
  });
  return out;
}

base::Status Manager::Delete(std::string_view id) {
  std::lock_guard lk(mu_);
  if (auto t = getLocked(id); !t) return t.error();
  if (!validID(id)) return invalid("id không hợp lệ");
  const fs::path path = fileOf(id);
  // A file that is already gone counts as removed. On any other failure the map entry stays, so
  // the tournament remains visible and Delete can be tried again.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return base::osError("remove", path, errno);
  // The lookup above succeeded under this same lock, so find cannot yield end(), which erase does
  // not accept.
  byID_.erase(byID_.find(id));
  return {};
}

base::Result<Tournament> Manager::SetResult(std::string_view id, std::string_view matchId, int64_t scoreA,
                                            int64_t scoreB, const std::vector<sport::GameResult>& games,
                                            std::string_view winner) {
  // Capturing by reference works here and in the setters below because mutate runs the change
  // before it returns and does not keep it.
  return mutate(id, [&](Tournament& t) { return t.SetResult(matchId, scoreA, scoreB, games, winner); });
}

base::Result<Tournament> Manager::ClearResult(std::string_view id, std::string_view matchId) {
  return mutate(id, [&](Tournament& t) { return t.ClearResult(matchId); });
}

base::Result<Tournament> Manager::SetSchedule(std::string_view id, std::string_view matchId, std::string_view court,
                                              int64_t startAt) {
  return mutate(id, [&](Tournament& t) { return t.SetSchedule(matchId, court, startAt); });
}

base::Result<Tournament> Manager::UpdateEntrant(std::string_view id, std::string_view entrantId,
                                                std::string_view name, const std::vector<std::string>& players) {
  return mutate(id, [&](Tournament& t) { return t.UpdateEntrant(entrantId, name, players); });
}

base::Result<Tournament> Manager::AddMatch(std::string_view id, std::string_view a, std::string_view b,
                                           std::string_view court, int64_t startAt) {
  // Turns the Result carrying the new match's id into the Status a Change returns; the caller gets
  // the whole tournament instead of that id.
  return mutate(id, [&](Tournament& t) -> base::Status {
    auto added = t.AddMatch(a, b, court, startAt);
    if (!added) return added.error();
    return {};
  });
}

base::Result<Tournament> Manager::DeleteMatch(std::string_view id, std::string_view matchId) {
  return mutate(id, [&](Tournament& t) { return t.DeleteMatch(matchId); });
}

base::Result<std::vector<StandingRow>> Manager::Standings(std::string_view id) const {
  // The table is computed on Get's copy, outside the lock.
  auto t = Get(id);
  if (!t) return t.error();
  return t->Standings();
}

base::Result<Setup> Manager::MatchSetup(std::string_view id, std::string_view matchId) const {
  std::lock_guard lk(mu_);
  auto stored = getLocked(id);
  if (!stored) return stored.error();
  const Tournament& t = **stored;
  const Match* m = t.match(matchId);
  if (!m) return notFound("match " + base::quote(matchId));
  // A live match passes too, so one already on the scoreboard can be set up again. Pending, bye
  // and done matches are refused.
  if (m->status != StatusReady && m->status != StatusLive)
    return invalid("trận " + base::quote(m->id) + " ở trạng thái " + base::quote(m->status) +
                   ", không thể đưa lên bảng điểm");
  Setup s;
  const std::string* slots[2] = {&m->a, &m->b};
  for (int side = 0; side < 2; ++side) {
    // An empty slot and an id with no entrant both end as null and give the same refusal. Names
    // and players are copied into s, so nothing in it points into the map once the lock is gone.
    const Entrant* e = slots[side]->empty() ? nullptr : t.entrant(*slots[side]);
    if (!e) return invalid("trận chưa đủ hai đội");
    s.teams[size_t(side)].name = e->name;
    s.teams[size_t(side)].players = e->players;
  }
  s.config = t.config;
  s.link = sport::Link{.tournament = t.id, .match = m->id};
  return s;
}

base::Status Manager::Finished(const sport::Link& link, const sport::State& st) {
  const sport::Rules* rules = sport::Get(st.config.sport);
  // Picks which pair becomes the result: with scoreIsResult the running score, otherwise the wins.
  // Where it is off, a state with wins 2-1 and score 21-15 is recorded as 2-1. An unknown sport
  // also falls back to wins.
  const sport::Pair scores = rules && rules->Info().scoreIsResult ? st.score : st.wins;
  const std::string_view winner = st.winner == 0 ? "A" : st.winner == 1 ? "B" : "draw";
  auto r = mutate(link.tournament, [&](Tournament& t) {
    return t.SetResult(link.match, scores[0], scores[1], st.games, winner);
  });
  // Unlike Started and Released, this hook reports every failure, including a tournament deleted
  // meanwhile.
  if (!r) return r.error();
  return {};
}

base::Status Manager::Reopened(const sport::Link& link) {
  std::lock_guard lk(mu_);
  // A tournament deleted meanwhile, or a result already cleared by hand,
  // leaves nothing to reopen: refusing would make every undo and reset of
  // the live match impossible.
  auto stored = getLocked(link.tournament);
  if (!stored) return {};
  const Match* m = (*stored)->match(link.match);
  if (!m || m->status != StatusDone) return {};
  // Calls mutateLocked because mu_ is already held and mutate would lock it a second time. Holding
  // it since the status check also means that no other change can slip in between.
  auto r = mutateLocked(link.tournament, [&](Tournament& t) -> base::Status {
    if (auto st = t.ClearResult(link.match); !st) return st;
    // Looked up again because m points into the stored tournament, while the change must land in
    // the clone.
    Match* cleared = t.match(link.match);
    if (cleared && cleared->status == StatusReady) cleared->status = std::string(StatusLive);
    return {};
  });
  if (!r) return r.error();
  return {};
}

void Manager::Started(const sport::Link& link) {
  mutateQuiet(link, [&](Tournament& t) -> base::Status {
    Match* m = t.match(link.match);
    // Only a ready match goes live; a done or pending one keeps its status. Returning success
    // without a change still saves the tournament and gives it a new updatedAt.
    if (m && m->status == StatusReady) m->status = std::string(StatusLive);
    return {};
  });
}

void Manager::Released(const sport::Link& link) {
  mutateQuiet(link, [&](Tournament& t) -> base::Status {
    Match* m = t.match(link.match);
    // A finished match keeps its result when it leaves the scoreboard. The new status is worked
    // out here because refreshStatus leaves a live match as it is.
    if (m && m->status == StatusLive)
      m->status = std::string(!m->a.empty() && !m->b.empty() ? StatusReady : StatusPending);
    return {};
  });
}

}  // namespace quarro::tournament
