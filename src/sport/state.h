#pragma once
// The data model of the one live match: configuration, sides, the whole
// state with its clocks and log, and the one command shape for every change.
// Plain values; JSON lives in sport/json.h so this header stays light.
// Every member of the shapes built field by field (Config, Team, Event,
// Command) has a default, so a value names only the fields it uses:
// Command{.type = "rally", .team = 1}.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace quarro::sport {

// The two refusals every rule set uses; the command route answers both with 422.
inline constexpr base::Kind ErrInvalidCommand{"invalid command"};
inline constexpr base::Kind ErrMatchOver{"match is over"};

// A match's configuration. Each rule set normalises it; fields a sport does
// not use keep their value or are 0.
struct Config {
  std::string sport{};
  std::string format{};
  int64_t gameTo = 0;
  int64_t winBy = 0;
  int64_t cap = 0;
  int64_t bestOf = 0;
  std::string scoring{};
  int64_t decidingTo = 0;
  int64_t timeouts = 0;
  int64_t periodMin = 0;
  int64_t periods = 0;
  int64_t extraMin = 0;
  int64_t shotSec = 0;
  friend bool operator==(const Config&, const Config&) = default;
};

// A squad member. `captain` and `photo` are left out of JSON when unset.
struct Player {
  int64_t number = 0;
  std::string name{};
  std::string pos{};
  bool starter = false;
  bool captain = false;
  std::string photo{};
  friend bool operator==(const Player&, const Player&) = default;
};

// The squad of "set_squad" as sent; the store checks and normalises it.
struct Squad {
  std::string coach{};
  std::string formation{};
  std::vector<Player> players{};
};

// One side. `shortName` is the JSON key "short" (a C++ keyword).
// File-name fields (logo, avatars, photos) hold any text a command gave;
// whoever turns one into a path checks it with base::isStoredName first.
struct Team {
  std::string name{};
  std::vector<std::string> players{};
  std::vector<std::string> avatars{};
  std::string club{};
  std::string country{};
  std::string rating{};
  std::string color{};
  std::string shortName{};
  std::string logo{};
  std::string color2{};
  std::vector<Player> squad{};
  std::string coach{};
  std::string formation{};

  // The first squad member with that shirt number, or null.
  const Player* Find(int64_t number) const;
  friend bool operator==(const Team&, const Team&) = default;
};

using Teams = std::array<Team, 2>;
using Pair = std::array<int64_t, 2>;

struct Server {
  int64_t team = 0;
  int64_t number = 0;
  friend bool operator==(const Server&, const Server&) = default;
};

struct GameResult {
  Pair score{};
  int64_t winner = 0;
  friend bool operator==(const GameResult&, const GameResult&) = default;
};

struct Cards {
  int64_t yellow = 0;
  int64_t red = 0;
  friend bool operator==(const Cards&, const Cards&) = default;
};

// The current run of consecutive points; points 0 = none.
struct Streak {
  int64_t team = 0;
  int64_t points = 0;
  friend bool operator==(const Streak&, const Streak&) = default;
};

struct Stats {
  int64_t shots = 0;
  int64_t onTarget = 0;
  int64_t corners = 0;
  int64_t fouls = 0;
  int64_t offsides = 0;
  friend bool operator==(const Stats&, const Stats&) = default;
};

// The tournament match the live match is tied to.
struct Link {
  std::string tournament;
  std::string match;
  friend bool operator==(const Link&, const Link&) = default;
};

struct Choice {
  std::string id;
  std::string name;
  friend bool operator==(const Choice&, const Choice&) = default;
};

// A penalty shoot-out; an empty kick list is JSON null.
struct Shootout {
  int64_t first = 0;
  std::array<std::vector<bool>, 2> kicks;

  int64_t Goals(int side) const;
  // The side to kick next.
  int64_t Next() const;
  // -1 while undecided, else the winning side.
  int64_t Decided() const;
  friend bool operator==(const Shootout&, const Shootout&) = default;
};

// One match clock, in milliseconds; startedAt is Unix ms. Arithmetic
// saturates: values come from clients and files as any 64-bit number.
struct Clock {
  std::string id;
  std::string mode;  // "down" counts down from limitMs and stops at 0; anything else counts up
  int64_t baseMs = 0;
  bool running = false;
  int64_t startedAt = 0;
  int64_t limitMs = 0;

  bool down() const { return mode == "down"; }
  int64_t Value(int64_t now) const;
  void Reset();
  void Set(int64_t value);
  void Pause(int64_t now);
  void Start(int64_t now);
  void Add(int64_t now, int64_t delta);
  friend bool operator==(const Clock&, const Clock&) = default;
};

// One entry of the match log.
struct Event {
  std::string type{};
  int64_t team = 0;
  std::string player{};
  std::string kind{};
  int64_t minute = 0;
  int64_t extra = 0;
  int64_t number = 0;
  std::string reason{};
  std::string out{};
  int64_t outNumber = 0;
  int64_t period = 0;
  int64_t at = 0;
  friend bool operator==(const Event&, const Event&) = default;
};

// The whole live match. A default-made State is the template every
// NewState starts from: game 1, undecided, everything else empty.
struct State {
  Config config;
  Teams teams;
  Pair score{};
  Server server;
  int64_t gameNo = 1;
  std::vector<GameResult> games;
  Pair wins{};
  int64_t winner = -1;  // -1 undecided, 0 or 1, 2 a drawn football match
  int64_t period = 0;
  Pair timeouts{};
  std::array<Cards, 2> cards{};
  std::vector<Event> events;
  std::vector<Clock> clocks;
  std::string label;
  std::optional<Link> link;
  std::string callout;
  std::string notice;
  std::array<bool, 2> pointFor{};
  int64_t added = 0;
  Streak streak;
  std::array<Stats, 2> stats{};
  Pair possession{};
  std::optional<Shootout> shootout;
  bool serverNumbers = false;

  // The first clock with that id, or null; it is the state's own clock.
  Clock* FindClock(std::string_view id);
  const Clock* FindClock(std::string_view id) const;
  friend bool operator==(const State&, const State&) = default;
};

// Adds a point to the side and keeps the streak.
void addPoint(State& st, int side);
inline bool validSide(int64_t side) { return side == 0 || side == 1; }

// The one request shape for every match change. Optional texts tell absent
// (leave unchanged) from empty (clear). `At` and `ServeClock` never travel
// in JSON: the store stamps At, the command route sets ServeClock.
struct Command {
  std::string type{};
  int64_t team = 0;
  int64_t number = 0;
  std::string player{};
  std::string kind{};
  std::string label{};
  int64_t slot = 0;
  std::optional<std::string> avatar{};
  std::optional<std::string> club{};
  std::optional<std::string> country{};
  std::optional<std::string> rating{};
  std::optional<std::string> color{};
  std::optional<std::string> color2{};
  std::optional<std::string> logo{};
  std::optional<std::string> shortName{};  // JSON "short"
  std::string text{};
  std::string clock{};
  int64_t value = 0;
  std::optional<Link> link{};
  std::optional<Teams> teams{};
  // Per side: the team in `teams` carried an `avatars` list (even empty),
  // so "set_names" replaces the side whole instead of only names/players.
  std::array<bool, 2> teamsHaveAvatars{};
  // `teams` was given but is not exactly two objects; the store refuses the
  // command as invalid instead of guessing which side was meant.
  bool badTeams = false;
  std::optional<Config> config{};
  // `payload`, when it is an object whose squad keys have their types;
  // otherwise none, which "set_squad" refuses as invalid.
  std::optional<Squad> squad{};

  int64_t At = 0;
  bool ServeClock = false;
};

// A count kept per side: `id` is the "stat" command's kind, `field` its key
// among the state's stats, `label` what the console prints beside it and
// `onAirLabel` what the statistics panel on air prints, where a viewer has
// no "stat" button beside it to tell what the count is of.
struct StatKind {
  std::string id;
  std::string label;
  std::string field;
  int64_t Stats::*value = nullptr;  // not in JSON
  std::string onAirLabel;
  friend bool operator==(const StatKind&, const StatKind&) = default;
};

// What a sport offers the set-up forms, pages and docks.
struct Info {
  std::string id;
  std::string name;
  Config defaults;
  std::vector<int64_t> gameToOptions;
  std::vector<Choice> formats;
  std::vector<int64_t> bestOfOptions;
  std::vector<std::string> scoringModes;
  std::vector<int64_t> periodMinOptions;  // left out of JSON when empty
  std::string pointCommand;
  std::string pointLabel;
  std::vector<std::string> features;
  bool scoreIsResult = false;
  // The words the pages and docks print for this sport, so that they are
  // written once: the periods in play order (empty for a sport played in
  // games), what one game is called (empty for a sport played in periods)
  // and the counts kept per side.
  std::vector<std::string> periodNames;
  std::string gameName;
  std::vector<StatKind> stats;

  bool Has(std::string_view feature) const;
};

}  // namespace quarro::sport
