#pragma once
// Tournament records: entrants in one sport, their matches laid out as a
// knockout bracket, a round robin or a hand-kept list, and the operations that
// change one tournament in memory. Nothing here does input or output or takes
// a lock; the Manager runs every change on a copy and keeps it only on success.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "sport/state.h"

namespace quarro::tournament {

using base::ErrInvalid;
using base::ErrNotFound;

// Match statuses.
inline constexpr std::string_view StatusPending = "pending";
inline constexpr std::string_view StatusReady = "ready";
inline constexpr std::string_view StatusLive = "live";
inline constexpr std::string_view StatusDone = "done";
inline constexpr std::string_view StatusBye = "bye";

// Formats.
inline constexpr std::string_view FormatKnockout = "knockout";
inline constexpr std::string_view FormatRoundRobin = "roundrobin";
inline constexpr std::string_view FormatList = "list";

inline constexpr int64_t MaxKnockoutEntrants = 128;
inline constexpr int64_t MaxRoundRobinEntrants = 32;

struct Entrant {
  std::string id;  // "e1", "e2", ... by seed
  std::string name;
  std::vector<std::string> players;
  int64_t seed = 0;
};

struct Result {
  std::array<int64_t, 2> score{0, 0};
  std::vector<sport::GameResult> games;
};

struct Match {
  std::string id;
  int64_t round = 0;
  int64_t number = 0;
  std::string label;
  std::string a;
  std::string b;
  std::string court;
  int64_t startAt = 0;
  std::string status;
  Result result;
  std::string winner;
  bool draw = false;
  std::string next;
  int64_t nextSlot = 0;
  std::string loserTo;
  int64_t loserSlot = 0;

  // A bye, a finished and a live match keep their status; any other follows its slots.
  void refreshStatus();
  bool played() const { return status == StatusDone || status == StatusLive; }
};

// Slot 0 is A, any other value B.
void setSlot(Match& m, int64_t slot, const std::string& entrantId);

struct StandingRow {
  std::string entrant;  // the entrant's id
  int64_t played = 0;
  int64_t won = 0;
  int64_t drawn = 0;
  int64_t lost = 0;
  int64_t goalsFor = 0;  // "for"
  int64_t against = 0;
  int64_t diff = 0;
  int64_t points = 0;
  int64_t rank = 0;
};

struct Tournament {
  std::string id;
  std::string name;
  std::string sport;
  sport::Config config;
  std::string format;
  int64_t pointsWin = 0;
  int64_t pointsDraw = 0;
  std::vector<Entrant> entrants;
  std::vector<Match> matches;
  int64_t createdAt = 0;
  int64_t updatedAt = 0;

  Match* match(std::string_view id);
  const Match* match(std::string_view id) const;
  Entrant* entrant(std::string_view id);
  const Entrant* entrant(std::string_view id) const;
  // Every member is a value, so a copy shares nothing with the original.
  Tournament Clone() const { return *this; }
  std::string Champion() const;
  bool drawsAllowed() const { return format != FormatKnockout; }

  base::Status SetResult(std::string_view matchId, int64_t scoreA, int64_t scoreB,
                         const std::vector<sport::GameResult>& games, std::string_view winner);
  base::Status ClearResult(std::string_view matchId);
  base::Status downstreamPlayed(const Match& m) const;
  base::Status SetSchedule(std::string_view matchId, std::string_view court, int64_t startAt);
  base::Status UpdateEntrant(std::string_view entrantId, std::string_view name,
                             const std::vector<std::string>& players);
  base::Result<std::string> AddMatch(std::string_view a, std::string_view b, std::string_view court,
                                     int64_t startAt);
  int64_t nextMatchSeq() const;
  base::Status DeleteMatch(std::string_view matchId);
  std::vector<StandingRow> Standings() const;
};

// Puts the entrant into the slot of the match that m's winner goes to.
void advance(Tournament& t, const Match& m, const std::string& entrantId);

struct EntrantSpec {
  std::string name;
  std::vector<std::string> players;
};

// The body of a create request; absent members are zero.
struct Spec {
  std::string name;
  std::string sport;
  std::optional<sport::Config> config;
  std::string format;
  std::vector<EntrantSpec> entrants;
  bool shuffle = false;
  int64_t randSeed = 0;
  bool thirdPlace = false;
  int64_t legs = 0;
  int64_t pointsWin = 0;
  int64_t pointsDraw = 0;
};

// The body of a result request.
struct Outcome {
  std::array<int64_t, 2> score{0, 0};
  std::vector<sport::GameResult> games;
  std::string winner;
};

// One row of the tournament list.
struct Summary {
  std::string id;
  std::string name;
  std::string sport;
  std::string format;
  int64_t entrants = 0;
  int64_t matches = 0;
  int64_t done = 0;
  std::string champion;
  int64_t updatedAt = 0;
};

// What the load route gives the match store; never stored.
struct Setup {
  sport::Teams teams;
  sport::Config config;
  sport::Link link;
};

// Builds a tournament without id or times; pure.
base::Result<Tournament> New(const Spec& spec);
base::Result<std::vector<Entrant>> normalizeEntrants(const std::vector<EntrantSpec>& specs, bool shuffle,
                                                     int64_t seed);
base::Status buildKnockout(Tournament& t, bool thirdPlace);
base::Status buildRoundRobin(Tournament& t, int64_t legs);
std::string roundLabel(int64_t round, int64_t rounds);
std::vector<int64_t> seedOrder(int64_t bracketSize);

// The permutation a shuffle with this seed applies to n entrants: element k of
// the result is the index of the entrant that ends at position k. Identical on
// every platform and standard library.
std::vector<size_t> shuffleOrder(size_t n, int64_t seed);

// The package's errors: "invalid: <message>" and "not found: <detail>".
base::Error invalid(std::string message);
base::Error notFound(std::string detail);

}  // namespace quarro::tournament
