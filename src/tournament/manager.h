#pragma once
// The Manager owns every tournament: all of them in memory by id, one JSON
// file each in the tournaments folder, every change made on a copy under one
// lock and kept only once its file is written. It is also the match store's
// observer, so a tournament match on the scoreboard moves its status and gets
// or loses its result with the live match. Lock order: the store's lock is
// always taken first (the hooks run under it); the manager never calls the store.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "store/store.h"
#include "tournament/model.h"

namespace quarro::tournament {

// 1 to 32 lower-case ASCII letters or digits; checked before an id becomes a path.
bool validID(std::string_view id);
// 10 lower-case hexadecimal digits from 5 bytes of the cryptographic source.
std::string newID();

class Manager final : public store::Observer {
 public:
  // Where new ids come from; tests give a fixed sequence.
  using IDSource = std::function<std::string()>;

  // Creates the folder (0700) and loads every "*.json" in it; a file that
  // does not parse or does not match its name is logged and skipped, a file
  // that cannot be read at all is an error (start-up stops).
  static base::Result<std::unique_ptr<Manager>> Open(const std::filesystem::path& dir,
                                                     base::ClockFn now = base::wallClock(),
                                                     IDSource ids = newID);
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  base::Result<Tournament> Create(const Spec& spec);
  base::Result<Tournament> Get(std::string_view id) const;
  // Newest change first; equal times by id.
  std::vector<Summary> List() const;
  base::Status Delete(std::string_view id);

  base::Result<Tournament> SetResult(std::string_view id, std::string_view matchId, int64_t scoreA, int64_t scoreB,
                                     const std::vector<sport::GameResult>& games, std::string_view winner);
  base::Result<Tournament> ClearResult(std::string_view id, std::string_view matchId);
  base::Result<Tournament> SetSchedule(std::string_view id, std::string_view matchId, std::string_view court,
                                       int64_t startAt);
  base::Result<Tournament> UpdateEntrant(std::string_view id, std::string_view entrantId, std::string_view name,
                                         const std::vector<std::string>& players);
  base::Result<Tournament> AddMatch(std::string_view id, std::string_view a, std::string_view b,
                                    std::string_view court, int64_t startAt);
  base::Result<Tournament> DeleteMatch(std::string_view id, std::string_view matchId);
  base::Result<std::vector<StandingRow>> Standings(std::string_view id) const;
  // What the load route hands the match store; changes nothing.
  base::Result<Setup> MatchSetup(std::string_view id, std::string_view matchId) const;

  // store::Observer, called with the store's lock held.
  base::Status Finished(const sport::Link& link, const sport::State& st) override;
  void Released(const sport::Link& link) override;
  base::Status Reopened(const sport::Link& link) override;
  void Started(const sport::Link& link) override;

  const std::filesystem::path& dir() const { return dir_; }

 private:
  using Change = std::function<base::Status(Tournament&)>;
  Manager(std::filesystem::path dir, base::ClockFn now, IDSource ids);

  base::Result<Tournament*> getLocked(std::string_view id);
  base::Result<const Tournament*> getLocked(std::string_view id) const;
  std::filesystem::path fileOf(std::string_view id) const;
  base::Status saveLocked(Tournament& t);
  base::Result<Tournament> mutateLocked(std::string_view id, const Change& change);
  base::Result<Tournament> mutate(std::string_view id, const Change& change);
  void mutateQuiet(const sport::Link& link, const Change& change);
  std::string unusedIDLocked() const;

  mutable std::mutex mu_;
  std::filesystem::path dir_;
  std::map<std::string, Tournament, std::less<>> byID_;
  base::ClockFn now_;
  IDSource ids_;
  int64_t lastSave_ = 0;
};

}  // namespace quarro::tournament
