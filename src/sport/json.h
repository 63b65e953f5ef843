#pragma once
// JSON of the match records, keys in the order clients and files expect.
// Decoders are strict about types (a wrong type is an error) and give a
// missing key its zero value. Pairs read from files are lenient (extra
// elements ignored, missing ones zero); commands are strict about `teams`.
// Heavy header: include from .cpp files only.
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "sport/state.h"

namespace quarro::sport {

base::Json toJson(const Config& c);
base::Json toJson(const Player& p);
base::Json toJson(const Team& t);
base::Json toJson(const Link& l);
base::Json toJson(const Clock& c);
base::Json toJson(const Event& e);
base::Json toJson(const Shootout& s);
base::Json toJson(const State& s);
base::Json toJson(const Command& c);
base::Json toJson(const Info& i);
base::Json toJson(const Choice& c);
// Every registered sport's Info in id order: the words and choices the
// console, the phone pages and the on-air pages take from the program.
base::Json infoList();

// Each decoder fills out (starting from zero values) and fails with
// base::ErrJSON on a value of the wrong type.
base::Status fromJson(const base::Json& j, Config& out);
base::Status fromJson(const base::Json& j, Player& out);
base::Status fromJson(const base::Json& j, Team& out);
base::Status fromJson(const base::Json& j, Link& out);
base::Status fromJson(const base::Json& j, Clock& out);
base::Status fromJson(const base::Json& j, Event& out);
base::Status fromJson(const base::Json& j, Shootout& out);
// A state from a file or another stored record. It still may hold values
// that no rule can use (see usable()).
base::Status fromJson(const base::Json& j, State& out);
// A command from a client; type errors are base::ErrJSON. A `teams` that is
// not exactly two objects sets badTeams (the store refuses such a command
// as invalid, so the route answers 422 rather than "bad json").
base::Status fromJson(const base::Json& j, Command& out);

// False when a value that the rules use as a side or an index is out of
// range (a hand-edited or damaged file); such a state counts as unusable.
bool usable(const State& st);

// Text forms (compact JSON).
std::string encodeState(const State& st);
base::Result<State> parseState(std::string_view text);
base::Result<Command> parseCommand(std::string_view text);
std::string encodeCommand(const Command& c);

}  // namespace quarro::sport
